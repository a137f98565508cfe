// Operations of the cooker whose behaviour comes with later steps: exploded tiles and tile
// attributes, tile deletion. Until then each reports E_NOTIMPL and changes nothing.
#include "tessik/BasicMapCooker.h"

HRESULT BasicMapCooker::PutTile(ILayer*, LONG, LONG, LONG, SAFEARRAY**) { return E_NOTIMPL; }
HRESULT BasicMapCooker::PutTileData(ILayer*, LONG, LONG, LONG, SAFEARRAY**, double, kovoTileState, SAFEARRAY*) {
  return E_NOTIMPL;
}
HRESULT BasicMapCooker::ReadTileAttributes(LONG, LONG, LONG, double*, kovoTileState*, SAFEARRAY**) { return E_NOTIMPL; }
HRESULT BasicMapCooker::WriteTileAttributes(LONG, LONG, LONG, double, kovoTileState, SAFEARRAY*) { return E_NOTIMPL; }
HRESULT BasicMapCooker::Clear(ILayer*, IEnvelope*) { return E_NOTIMPL; }
HRESULT BasicMapCooker::ClearAll() { return E_NOTIMPL; }
HRESULT BasicMapCooker::CleanUPState(IUnknown*, IUnknown*, IGeometry*, ILongArray*, ITrackCancel*) { return E_NOTIMPL; }
