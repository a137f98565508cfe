// Construction, copies and destruction of the cooker base class.
#include "tessik/BasicMapCooker.h"

#include "platform/drawkit/CacheUtils.h"
#include "platform/model/environment/DirectorySettings.h"
#include "platform/publishkit/ServiceUtilities.h"
#include "platform/win/Registry.h"

namespace {

template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> p;
  if (FAILED(CreateObject(clsid, &p))) p = nullptr;
  return p;
}

String ExportShapesWorkspace() {
  CRegKey key;
  if (key.Open(HKEY_CURRENT_USER, u"SOFTWARE\\KOVO\\UlmToolbox\\Settings", KEY_READ) != ERROR_SUCCESS) return {};
  OLECHAR buffer[260];
  ULONG chars = 260;
  if (key.QueryStringValue(u"ExportShapesWorkspace", buffer, &chars) != ERROR_SUCCESS) return {};
  return String(buffer);
}

// Where a copy's writer draws: the copy's own bitmap for the original's, else where it drew.
QzBitmap* Counterpart(QzBitmap* surface, const BasicMapCookerMembers& from, const BasicMapCookerMembers& to) {
  if (surface && surface == from.m_bitmap.get()) return to.m_bitmap.get();
  if (surface && surface == from.m_maskBitmap.get()) return to.m_maskBitmap.get();
  return surface;
}

}  // namespace

BasicMapCooker::BasicMapCooker() {
  m_blobStream = Create<IMemoryBlobStream>(CLSID_MemoryBlobStream);
  m_scratchEnvelope = Create<IEnvelope>(kEnvelopeClass);
  m_cacheProperties = Create<IPropertySet>(CLSID_PropertySet);
  m_tileCacheInfo = Create<ITileCacheInfo>(kTileCacheInfoClass);
  m_tileImageInfo = Create<ITileImageInfo>(kTileImageInfoClass);
  m_cacheStorageInfo = Create<ICacheStorageInfo>(kCacheStorageInfoClass);
  m_bitmap.reset(std::make_unique<QzBitmap>());
  m_maskBitmap.reset(std::make_unique<QzBitmap>());
  if (auto buffer = ComPtr<IMemoryBlobStream2>::QueryFrom(m_blobStream)) buffer->put_BufferSize(0x100000);
  m_backgroundColor = 0xFDFDFD;
  BasicMapCooker::put_Format(u"PNG8");
  m_reservedA = m_reservedB = 0;
  m_exportShapesWorkspace = ExportShapesWorkspace();
  m_tilePackageVersion = kovoTilePackageVersionNone;
  UpdateInfo();
  WGX::InitCacheUtils();
  m_tileIODisabled = ServiceUtilities::GetSharingFlag(0) ? false : QueryTileIODisabled();
}

BasicMapCooker::BasicMapCooker(const BasicMapCooker& o)
    : ITileReader(o),
      IMapCooker2(o),
      IMapCooker3(o),
      IMapCooker4(o),
      IMapCookerImpl(o),
      ITileAttributeInfo(o),
      BasicMapCookerMembers(o) {
  TakeOwnParts(o);
  // Every cooker stops the cache utilities once when it goes, so every cooker starts them.
  WGX::InitCacheUtils();
}

BasicMapCooker& BasicMapCooker::operator=(const BasicMapCooker& o) {
  if (this == &o) return *this;
  // The target keeps its lock handles, so it keeps the files they hold: released with the
  // source's names, they would stay behind.
  String goLockPath = m_goLockPath;
  FileSystemPath supertileLockPath = m_supertileLockPath;
  auto keepLockPaths = [&] {
    m_goLockPath = std::move(goLockPath);
    m_supertileLockPath = std::move(supertileLockPath);
  };
  try {
    BasicMapCookerMembers::operator=(o);
  } catch (...) {
    // Members copied so far may point into the source; keep none of its parts.
    m_currentLayerFolder = nullptr;
    for (auto* w : {&m_writer, &m_pngWriter, &m_jpegWriter})
      if (*w) (*w)->SetSurface(m_bitmap.get());
    keepLockPaths();
    throw;
  }
  keepLockPaths();
  TakeOwnParts(o);
  return *this;
}

BasicMapCooker::~BasicMapCooker() {
  // A handle left open would keep every other writer off that supertile, and the go lock taken,
  // until the process ends.
  ReleaseSupertileLock();
  RemoveGoLock();
  WGX::FinalizeCacheUtils();
  ClearLayerCacheNames();
  m_writer.reset();
  m_pngWriter.reset();
  m_jpegWriter.reset();
  m_bitmap.reset();
  m_maskBitmap.reset();
}

void BasicMapCooker::TakeOwnParts(const BasicMapCooker& from) {
  const cooker_parts::OwnedWriter* sources[] = {&from.m_writer, &from.m_pngWriter, &from.m_jpegWriter};
  cooker_parts::OwnedWriter* targets[] = {&m_writer, &m_pngWriter, &m_jpegWriter};
  for (int i = 0; i < 3; ++i) {
    if (*targets[i]) (*targets[i])->SetSurface(*sources[i] ? Counterpart((*sources[i])->GetSurface(), from, *this) : nullptr);
  }
  const OLECHAR* current = nullptr;
  for (int32_t i = 0; i < from.m_layerCacheNames.count && i < m_layerCacheNames.count; ++i) {
    const String* text = from.m_layerCacheNames.elements[i];
    if (text && from.m_currentLayerFolder == text->c_str() && m_layerCacheNames.elements[i])
      current = m_layerCacheNames.elements[i]->c_str();
  }
  m_currentLayerFolder = current;
}

bool BasicMapCooker::QueryTileIODisabled() {
  ComPtr<IDirectorySettings> settings = Create<IDirectorySettings>(kDirectorySettingsClass);
  return settings && settings->IsOutputDisabled(kovoDirectoryCaches, 0) == S_OK;
}

void BasicMapCooker::ClearLayerCacheNames() {
  m_currentLayerFolder = nullptr;
  m_layerCacheNames.Clear();
  m_layers.Clear();
  m_layerInfos.Clear();
}
