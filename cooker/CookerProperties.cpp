// The cooker's plain properties, tile position and counters, Exit and Delete.
#include "platform/basekit/File.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/win/FileApi.h"
#include "platform/win/Process.h"
#include "tessik/BasicMapCooker.h"

// Just the exact VARIANT_TRUE (-1) turns this on; a caller that passes 1 turns it off. GetTileFile
// reads the flag before it will use the staging folder.
HRESULT BasicMapCooker::EnableLocalCaching(VARIANT_BOOL on) {
  m_localCaching = on == VARIANT_TRUE;
  return S_OK;
}
HRESULT BasicMapCooker::PutLocalStagingPath(const OLECHAR* path) { return PutValue(m_localStagingPath, path); }
HRESULT BasicMapCooker::GetUpdatedCacheSize(double* bytes) { return OutValue(static_cast<double>(m_updatedCacheSize), bytes); }

HRESULT BasicMapCooker::put_MapCookerProps(IPropertySet* properties) { return PutValue(m_mapCookerProps, properties); }
// S_FALSE marks a call that worked while no property set is held; a failure from OutObject passes
// through unchanged.
HRESULT BasicMapCooker::get_MapCookerProps(IPropertySet** properties) {
  HRESULT hr = OutObject(m_mapCookerProps, properties);
  return SUCCEEDED(hr) && !m_mapCookerProps ? S_FALSE : hr;
}

// Any nonzero value counts as on here, so 1 and VARIANT_TRUE (-1) both work, unlike in
// EnableLocalCaching.
HRESULT BasicMapCooker::put_IsUsingCloudStorage(VARIANT_BOOL on) {
  m_isUsingCloudStorage = on != 0;
  return S_OK;
}
HRESULT BasicMapCooker::get_IsUsingCloudStorage(VARIANT_BOOL* on) {
  // On goes out as 1, not as VARIANT_TRUE (-1), so a caller has to test for nonzero.
  return OutValue<VARIANT_BOOL>(m_isUsingCloudStorage ? 1 : 0, on);
}

HRESULT BasicMapCooker::put_CloudStorage(IUnknown* storage) {
  // An object without ICloudStorage leaves the member empty while the call still returns S_OK, so
  // success does not prove that a storage is held.
  m_cloudStorage = ComPtr<ICloudStorage>::QueryFrom(storage);
  return S_OK;
}
HRESULT BasicMapCooker::get_CloudStorage(IUnknown** storage) {
  return OutValue<IUnknown*>(m_cloudStorage ? static_cast<IUnknown*>(m_cloudStorage.Get()) : nullptr, storage);
}

HRESULT BasicMapCooker::put_PathSeparator(const OLECHAR* separator) { return PutValue(m_pathSeparator, separator); }
HRESULT BasicMapCooker::get_PathSeparator(BSTR* separator) { return OutText(m_pathSeparator.view(), separator); }

HRESULT BasicMapCooker::InstallInServerURLAndMessageConnection(const OLECHAR* url, IUnknown* connection) {
  m_serverURL = url;
  m_messageConnection = ComPtr<IMessageConnection>::QueryFrom(connection);
  return S_OK;
}

HRESULT BasicMapCooker::put_LocalStagedSchemaPath(const OLECHAR* path) { return PutValue(m_localStagedSchemaPath, path); }
HRESULT BasicMapCooker::get_LocalStagedSchemaPath(BSTR* path) { return OutText(m_localStagedSchemaPath.view(), path); }

HRESULT BasicMapCooker::put_TilePackageVersion(kovoTilePackageVersion version) { return PutValue(m_tilePackageVersion, version); }
HRESULT BasicMapCooker::get_TilePackageVersion(kovoTilePackageVersion* version) {
  return OutValue(m_tilePackageVersion, version);
}

HRESULT BasicMapCooker::put_IsUsingWebTileServer(VARIANT_BOOL on) { return PutValue(m_isUsingWebTileServer, on); }
HRESULT BasicMapCooker::get_IsUsingWebTileServer(VARIANT_BOOL* on) { return OutValue(m_isUsingWebTileServer, on); }
HRESULT BasicMapCooker::put_WebTileServerBundleURL(const OLECHAR* url) { return PutValue(m_webTileServerBundleURL, url); }
HRESULT BasicMapCooker::get_WebTileServerBundleURL(BSTR* url) { return OutText(m_webTileServerBundleURL.view(), url); }
HRESULT BasicMapCooker::put_WebTileServerTileURL(const OLECHAR* url) { return PutValue(m_webTileServerTileURL, url); }
HRESULT BasicMapCooker::get_WebTileServerTileURL(BSTR* url) { return OutText(m_webTileServerTileURL.view(), url); }

HRESULT BasicMapCooker::get_Path(BSTR* path) { return OutText(m_path.view(), path); }
HRESULT BasicMapCooker::put_Path(const OLECHAR* path) {
  // The layer cache names are dropped when a path already set changes or is nulled; a first path,
  // or the same one again, keeps them. The test must run before the assignment below, and its null
  // check comes before a String is built from the pointer.
  if (!m_path.IsEmpty() && (!path || m_path != String(path))) ClearLayerCacheNames();
  m_path = path;
  return S_OK;
}

HRESULT BasicMapCooker::get_Extent(IEnvelope** extent) { return OutObject(m_extent, extent); }
HRESULT BasicMapCooker::get_Format(BSTR* format) { return OutText(m_format.view(), format); }
HRESULT BasicMapCooker::get_Antialiasing(VARIANT_BOOL* on) { return OutValue(m_antialiasing, on); }
HRESULT BasicMapCooker::get_TileCacheInfo(ITileCacheInfo** info) { return OutObject(m_tileCacheInfo, info); }
HRESULT BasicMapCooker::get_TileImageInfo(ITileImageInfo** info) { return OutObject(m_tileImageInfo, info); }
HRESULT BasicMapCooker::get_NumLevels(LONG* levels) { return OutValue(m_numLevels, levels); }
HRESULT BasicMapCooker::get_CacheStorageInfo(ICacheStorageInfo** info) { return OutObject(m_cacheStorageInfo, info); }
HRESULT BasicMapCooker::get_CacheDatasetInfo(ICacheDatasetInfo** info) { return OutObject(m_cacheDatasetInfo, info); }

HRESULT BasicMapCooker::QueryTilePosition(LONG* level, LONG* row, LONG* column) {
  // All three pointers are checked before the first write, so a refused call leaves every output
  // untouched.
  if (!level || !row || !column) return E_POINTER;
  *level = m_tileLevel;
  *row = m_tileRow;
  *column = m_tileColumn;
  return S_OK;
}
// Stored as given, with no check against the levels; QueryTilePosition hands the same numbers
// back.
HRESULT BasicMapCooker::PutTilePosition(LONG level, LONG row, LONG column) {
  m_tileLevel = level;
  m_tileRow = row;
  m_tileColumn = column;
  return S_OK;
}

HRESULT BasicMapCooker::get_MaxTileCount(LONG* count) { return OutValue(m_maxTileCount, count); }
HRESULT BasicMapCooker::put_MaxTileCount(LONG count) {
  // Zero and negative counts are refused and the earlier limit stays.
  if (count < 1) return E_INVALIDARG;
  m_maxTileCount = count;
  return S_OK;
}

HRESULT BasicMapCooker::put_CacheOnDemand(VARIANT_BOOL on) {
  m_cacheOnDemand = on == VARIANT_TRUE;
  return S_OK;
}
HRESULT BasicMapCooker::get_CacheOnDemand(VARIANT_BOOL* on) {
  return OutValue<VARIANT_BOOL>(m_cacheOnDemand ? VARIANT_TRUE : 0, on);
}
HRESULT BasicMapCooker::GetStatusTileCount(LONG* count) { return OutValue(m_statusTileCount, count); }

HRESULT BasicMapCooker::get_CacheProperties(IPropertySet** properties) {
  if (!properties) return E_INVALIDARG;
  return OutObject(m_cacheProperties, properties);
}
HRESULT BasicMapCooker::putref_CacheProperties(IPropertySet* properties) {
  // Null is refused, so this setter can replace the held set but not clear it.
  if (!properties) return E_INVALIDARG;
  return PutValue(m_cacheProperties, properties);
}

// ExitProcess ends the whole host process with code 0 and does not come back, which is why no
// value is returned. Destructors of objects on the stack do not run.
HRESULT BasicMapCooker::Exit() { ExitProcess(0); }

HRESULT BasicMapCooker::Delete() {
  // Released ahead of the path test, so the reference goes even when there is no folder to delete.
  m_cacheObject = nullptr;
  if (m_path.IsEmpty()) return S_OK;
  // The cache folder with everything in it, then its parent when that is left empty. A path of
  // nothing but separators names the root, which is no cache.
  String folder = m_path;
  // A path ending in two separators loses both, so that RemoveFileName below takes off the
  // folder's own name and not an empty last part. The length is tested first, so a path of
  // separators ends the loop empty instead of being indexed at -1.
  while (folder.GetLength() > 0 && folder[folder.GetLength() - 1] == FileSystemPath::kSeparator)
    folder = folder.Left(folder.GetLength() - 1);
  if (folder.IsEmpty()) return E_INVALIDARG;
  File::DeleteDirectory(folder);
  FileSystemPath parent(folder);
  parent.RemoveFileName();
  // RemoveDirectoryW refuses a folder that still has content, so other data beside the cache
  // survives without a test here. The comparison with the folder covers a path from which no name
  // could be removed.
  if (!parent.IsEmpty() && parent.GetPath() != folder) RemoveDirectoryW(parent.c_str());
  return S_OK;
}

// Operations a deriving cooker supplies when it has them.
HRESULT BasicMapCooker::Draw(ILayer*, IDisplay*, ITrackCancel*) { return E_NOTIMPL; }
HRESULT BasicMapCooker::Snap(IDisplay*, IEnvelope*) { return E_NOTIMPL; }
HRESULT BasicMapCooker::RetrieveTile(unsigned char*, LONG, LONG, LONG, SAFEARRAY**, LONG*, double*, kovoTileState*) {
  return E_NOTIMPL;
}
HRESULT BasicMapCooker::GetTileDataFromBundleFile(const OLECHAR*, LONG, LONG, LONG, SAFEARRAY**, double*,
                                                  kovoTileState*, SAFEARRAY**) {
  return E_NOTIMPL;
}
