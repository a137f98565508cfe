// Operations of the cooker whose behaviour comes with a later step (tile deletion). Until then
// each reports E_NOTIMPL and changes nothing.
#include "tessik/BasicMapCooker.h"

HRESULT BasicMapCooker::Clear(ILayer*, IEnvelope*) { return E_NOTIMPL; }
HRESULT BasicMapCooker::ClearAll() { return E_NOTIMPL; }
HRESULT BasicMapCooker::CleanUPState(IUnknown*, IUnknown*, IGeometry*, ILongArray*, ITrackCancel*) { return E_NOTIMPL; }
