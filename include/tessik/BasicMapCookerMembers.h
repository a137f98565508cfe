#pragma once
// The data members of BasicMapCooker with their copy rules. Each member type copies itself the
// way a cooker copy needs, so a cooker copy is the members' copy:
//   - COM pointers are shared with a new reference;
//   - writers are remade with the same settings and bitmaps with the same pixels (a copy owns its
//     own, nothing is deleted twice);
//   - the registered folder texts are copied, the registered layers shared with a reference;
//   - held lock handles and the bundle table in use stay with their object (Unshared): a copy
//     holds none, an assignment keeps the target's, so a held lock is released once, by its owner.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/String.h"
#include "platform/encodekit/ImageIO.h"
#include "platform/model/cloud/CloudStorage.h"
#include "platform/model/http/MessageConnection.h"
#include "platform/model/stream/Stream.h"
#include "platform/paintkit/QzBitmap.h"
#include "platform/publishkit/SharingJob.h"
#include "tessik/BaseArray.h"
#include "tessik/MapCooker.h"

namespace CacheUtils {
class TilesTable;
}

namespace cooker_parts {

// A value that belongs to one object: a copy starts from T{}, an assignment keeps the target's.
template <class T>
class Unshared {
 public:
  Unshared() = default;
  Unshared(T value) : v_(value) {}
  Unshared(const Unshared&) {}
  Unshared& operator=(const Unshared&) { return *this; }
  Unshared& operator=(T value) {
    v_ = value;
    return *this;
  }
  operator T() const { return v_; }
  T operator->() const
    requires(std::is_pointer_v<T> && std::is_class_v<std::remove_pointer_t<T>>)
  {
    return v_;
  }

 private:
  T v_{};
};

// An owned object whose copy is a new object made by CopyOf (null for null).
template <class T, std::unique_ptr<T> (*CopyOf)(const T*)>
class OwnedCopy {
 public:
  OwnedCopy() = default;
  OwnedCopy(const OwnedCopy& o) : p_(CopyOf(o.p_.get())) {}
  OwnedCopy& operator=(const OwnedCopy& o) {
    if (this != &o) p_ = CopyOf(o.p_.get());
    return *this;
  }
  T* operator->() const { return p_.get(); }
  T* get() const { return p_.get(); }
  explicit operator bool() const { return p_ != nullptr; }
  void reset(std::unique_ptr<T> p = nullptr) { p_ = std::move(p); }

 private:
  std::unique_ptr<T> p_;
};

// A writer's copy is a new coder with the same settings and no surface (the cooker gives it its
// own bitmap).
inline std::unique_ptr<ImageIO> CloneWriter(const ImageIO* from) { return from ? from->Clone() : nullptr; }

// A bitmap's copy holds the same pixels in a block of its own (std::bad_alloc when that block
// cannot be had).
inline std::unique_ptr<QzBitmap> CopyBitmap(const QzBitmap* from) {
  if (!from) return nullptr;
  auto b = std::make_unique<QzBitmap>();
  if (from->IsEmpty()) return b;
  if (!b->Create(from->GetWidth(), from->GetHeight(), from->GetBitsPerPixel())) throw std::bad_alloc();
  const size_t rowBytes = static_cast<size_t>(std::min(b->GetStride(), from->GetStride()));
  for (LONG y = 0; y < from->GetHeight(); ++y)
    std::memcpy(b->GetBits() + static_cast<size_t>(y) * b->GetStride(),
                from->GetBits() + static_cast<size_t>(y) * from->GetStride(), rowBytes);
  return b;
}

using OwnedWriter = OwnedCopy<ImageIO, &CloneWriter>;
using OwnedBitmap = OwnedCopy<QzBitmap, &CopyBitmap>;

template <class T>
void SwapArrays(BaseArray<T>& a, BaseArray<T>& b) noexcept {
  std::swap(a.heap, b.heap);
  std::swap(a.elements, b.elements);
  std::swap(a.count, b.count);
  std::swap(a.capacity, b.capacity);
  std::swap(a.owns, b.owns);
}

// The registered layer folders: owned texts. A copy holds copies of the texts.
class FolderNames : public BaseArray<String*> {
 public:
  FolderNames() = default;
  FolderNames(const FolderNames& o) : BaseArray<String*>(o) {
    int32_t done = 0;
    try {
      for (; done < count; ++done) elements[done] = o.elements[done] ? new String(*o.elements[done]) : nullptr;
    } catch (...) {
      for (int32_t i = 0; i < done; ++i) delete elements[i];
      count = 0;
      throw;
    }
  }
  FolderNames& operator=(const FolderNames& o) {
    if (this != &o) {
      FolderNames copy(o);
      SwapArrays<String*>(*this, copy);
    }
    return *this;
  }
  ~FolderNames() { Clear(); }
  // Frees the last text and drops its entry.
  void DropLast() noexcept {
    if (count > 0) delete elements[--count];
  }
  // Frees every text; the block stays.
  void Clear() noexcept {
    for (int32_t i = 0; i < count; ++i) delete elements[i];
    count = 0;
  }
};

// Registered layers (or layer infos): each entry holds a reference; null entries stay null.
template <class I>
class HeldInterfaces : public BaseArray<I*> {
  using Base = BaseArray<I*>;

 public:
  HeldInterfaces() = default;
  HeldInterfaces(const HeldInterfaces& o) : Base(o) {
    for (int32_t i = 0; i < this->count; ++i)
      if (this->elements[i]) this->elements[i]->AddRef();
  }
  HeldInterfaces& operator=(const HeldInterfaces& o) {
    if (this != &o) {
      HeldInterfaces copy(o);
      SwapArrays<I*>(*this, copy);
    }
    return *this;
  }
  ~HeldInterfaces() { Clear(); }
  // Appends the item with a reference; false when the array cannot grow.
  bool AddHeld(I* item) {
    if (!Base::Add(item)) return false;
    if (item) item->AddRef();
    return true;
  }
  // Lets go of the last entry and drops it.
  void DropLast() noexcept {
    if (this->count > 0 && this->elements[--this->count]) this->elements[this->count]->Release();
  }
  void Clear() noexcept {
    for (int32_t i = 0; i < this->count; ++i)
      if (this->elements[i]) this->elements[i]->Release();
    this->count = 0;
  }
};

}  // namespace cooker_parts

// The members, in declaration order. Values the operations of a later step fill start at zero.
struct BasicMapCookerMembers {
  BasicMapCookerMembers() = default;
  BasicMapCookerMembers(const BasicMapCookerMembers&) = default;
  BasicMapCookerMembers& operator=(const BasicMapCookerMembers&) = default;

  ComPtr<ICloudStorage> m_cloudStorage;
  bool m_isUsingCloudStorage = false;
  String m_webTileServerTileURL;
  String m_webTileServerBundleURL;
  VARIANT_BOOL m_isUsingWebTileServer = 0;
  double m_originX = 0;
  double m_extentYMin = 0;
  double m_extentXMax = 0;
  double m_originY = 0;
  LONG m_firstTileColumn = 0;
  LONG m_firstTileRow = 0;
  ComPtr<IUnknown> m_cacheObject;
  LONG m_levelIds[40] = {};
  double m_resolutions[40] = {};
  ComPtr<ISpatialReference> m_spatialReference;
  bool m_localCaching = false;
  BString m_localStagingPath{u""};
  ComPtr<IUnknown> m_rasterCache;
  ComPtr<IUnknown> m_rasterDataset;
  cooker_parts::Unshared<HANDLE> m_supertileLock;
  cooker_parts::Unshared<HANDLE> m_goLock;
  // The file m_goLock holds, and whether the handle is closed already (a delete that failed
  // is retried without closing twice).
  String m_goLockPath;
  cooker_parts::Unshared<bool> m_goLockClosed;
  bool m_isJpeg = false;
  ComPtr<IMemoryBlobStream> m_blobStream;
  ComPtr<IEnvelope> m_scratchEnvelope;
  bool m_cacheOnDemand = false;
  bool m_supertileLockHeld = false;
  LONG m_maxTileCount = 0;
  bool m_isMixed = false;
  FileSystemPath m_supertileLockPath;
  LONG m_tileLevel = 0;
  LONG m_tileRow = 0;
  LONG m_tileColumn = 0;
  LONG m_statusTileCount = 0;
  // Bytes freed by the last deletion, negated; 64-bit so no count of bytes wraps.
  LONGLONG m_updatedCacheSize = 0;
  LONG m_supertileWidth = 4096;
  LONG m_supertileHeight = 4096;
  VARIANT_BOOL m_antialiasing = 0;
  cooker_parts::OwnedWriter m_writer;
  cooker_parts::OwnedWriter m_pngWriter;
  cooker_parts::OwnedWriter m_jpegWriter;
  DWORD m_backgroundColor = 0xFDFDFD;
  VARIANT_BOOL m_optionFlag = VARIANT_TRUE;
  kovoMapCacheStorageFormat m_storageFormat = kovoMapCacheStorageModeCompact;
  ComPtr<IPropertySet> m_cacheProperties;
  LONG m_packetSize = 0;
  cooker_parts::Unshared<CacheUtils::TilesTable*> m_tilesTable;
  cooker_parts::HeldInterfaces<IMapLayerInfo> m_layerInfos;
  String m_exportShapesWorkspace;
  ComPtr<IEnvelope> m_extent;
  ComPtr<ITileCacheInfo> m_tileCacheInfo;
  ComPtr<ITileImageInfo> m_tileImageInfo;
  ComPtr<ICacheStorageInfo> m_cacheStorageInfo;
  ComPtr<ICacheDatasetInfo> m_cacheDatasetInfo;
  kovoTilePackageVersion m_tilePackageVersion = kovoTilePackageVersionNone;
  String m_path;
  LONG m_tileWidth = 0;
  LONG m_tileHeight = 0;
  LONG m_numLevels = 0;
  LONG m_quality = 0;
  double m_lercTolerance = 0.0;
  bool m_optionByte = false;
  cooker_parts::HeldInterfaces<ILayer> m_layers;
  cooker_parts::FolderNames m_layerCacheNames;
  // The text of one entry of m_layerCacheNames (not owned), or null.
  const OLECHAR* m_currentLayerFolder = nullptr;
  SHORT m_optionShort = 0;
  cooker_parts::OwnedBitmap m_bitmap;
  cooker_parts::OwnedBitmap m_maskBitmap;
  LONGLONG m_reservedA = 0;
  LONGLONG m_reservedB = 0;
  IMap* m_map = nullptr;  // no reference held
  ComPtr<IUnknown> m_auxObject;
  BString m_format;
  String m_pathSeparator;
  String m_localStagedSchemaPath;
  ComPtr<IMessageConnection> m_messageConnection;
  String m_serverURL;
  bool m_tileIODisabled = false;
  ComPtr<IPropertySet> m_mapCookerProps;
  bool m_isSubService = false;
  bool m_sharingPropsRead = false;
  BString m_serviceName;
  CSharingLogger m_sharingLogger;
};
