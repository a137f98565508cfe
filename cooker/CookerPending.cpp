// Operations of the cooker whose behaviour comes with later steps: connection and layer
// folders, scale updates, exploded tiles and tile attributes, tile deletion. Until then each
// reports E_NOTIMPL and changes nothing.
#include "tessik/BasicMapCooker.h"

HRESULT BasicMapCooker::Connect(const OLECHAR*, const OLECHAR*, IMap*) { return E_NOTIMPL; }
HRESULT BasicMapCooker::AddCachedLayers(IMap*) { return E_NOTIMPL; }
HRESULT BasicMapCooker::AddLayer(const OLECHAR*, ILayer*) { return E_NOTIMPL; }
HRESULT BasicMapCooker::HasLayerCache(ILayer*, VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT BasicMapCooker::GetCacheDirectory(ILayer*, BSTR*) { return E_NOTIMPL; }
HRESULT BasicMapCooker::UpdateMapServerCacheScales(IDoubleArray*) { return E_NOTIMPL; }
HRESULT BasicMapCooker::PutTile(ILayer*, LONG, LONG, LONG, SAFEARRAY**) { return E_NOTIMPL; }
HRESULT BasicMapCooker::PutTileData(ILayer*, LONG, LONG, LONG, SAFEARRAY**, double, kovoTileState, SAFEARRAY*) {
  return E_NOTIMPL;
}
HRESULT BasicMapCooker::ReadTileAttributes(LONG, LONG, LONG, double*, kovoTileState*, SAFEARRAY**) { return E_NOTIMPL; }
HRESULT BasicMapCooker::WriteTileAttributes(LONG, LONG, LONG, double, kovoTileState, SAFEARRAY*) { return E_NOTIMPL; }
HRESULT BasicMapCooker::Clear(ILayer*, IEnvelope*) { return E_NOTIMPL; }
HRESULT BasicMapCooker::ClearAll() { return E_NOTIMPL; }
HRESULT BasicMapCooker::CleanUPState(IUnknown*, IUnknown*, IGeometry*, ILongArray*, ITrackCancel*) { return E_NOTIMPL; }
