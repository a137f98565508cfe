#pragma once
// A cooker for the tile and lock tests, with the tile, attribute and lock operations reachable,
// and a small exploded cache around it: <temp>/cache/_alllayers registered as the default folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "cooker/support/TestCooker.h"
#include "platform/ole/SafeArray.h"
#include "platform/win/FileApi.h"
#include "support/TempFolder.h"

namespace cookertest {

class TileCooker : public TestCooker {
 public:
  using BasicMapCooker::AcquireSupertileLock;
  using BasicMapCooker::Canceled;
  using BasicMapCooker::CreateGoLock;
  using BasicMapCooker::CreateUpdateLock;
  using BasicMapCooker::CurrentVariantTime;
  using BasicMapCooker::GetCompactTileLock;
  using BasicMapCooker::GetTileFile;
  using BasicMapCooker::logError;
  using BasicMapCooker::Mask;
  using BasicMapCooker::MoveBundleFromLocalStagingToActiveCachePath;
  using BasicMapCooker::ReadAdjustedTileAttributes;
  using BasicMapCooker::ReadTile;
  using BasicMapCooker::ReadTileAttributes;
  using BasicMapCooker::ReleaseSupertileLock;
  using BasicMapCooker::RemoveGoLock;
  using BasicMapCooker::RemoveTileLock;
  using BasicMapCooker::RemoveUpdateLock;
  using BasicMapCooker::ResetStream;
  using BasicMapCooker::SupertileStateToStr;
  using BasicMapCooker::WriteTileAttributes;
  using BasicMapCooker::CreateCacheRasterDataset;
};

using TileCookerObject = MapCookerObject<TileCooker>;

// A cooker on an exploded cache below `dir`, its default folder registered and current.
inline ComPtr<TileCookerObject> ExplodedCooker(const tessiktest::TempFolder& dir, const OLECHAR* format = u"PNG8") {
  ComPtr<TileCookerObject> c = MakeMapCooker<TileCooker>();
  c->put_Path(dir.Path("cache").c_str());
  c->put_Format(format);
  c->M().m_storageFormat = kovoMapCacheStorageModeExploded;
  CreateDirectoryW(dir.Path("cache").c_str(), nullptr);
  CreateDirectoryW(dir.Path("cache/_alllayers").c_str(), nullptr);
  c->Register(dir.Path("cache/_alllayers").c_str());
  c->M().m_currentLayerFolder = c->M().m_layerCacheNames.elements[0]->c_str();
  return c;
}

// A one-dimensional array of bytes (or of another type of the same bytes), destroyed with it.
class Bytes {
 public:
  explicit Bytes(std::string_view bytes, VARTYPE vt = VT_UI1) {
    const ULONG count = vt == VT_UI1 ? static_cast<ULONG>(bytes.size()) : static_cast<ULONG>(bytes.size() / 4);
    array_ = SafeArrayCreateVector(vt, 0, count);
    void* data = nullptr;
    if (array_ && count && SUCCEEDED(SafeArrayAccessData(array_, &data))) {
      std::memcpy(data, bytes.data(), vt == VT_UI1 ? bytes.size() : count * 4);
      SafeArrayUnaccessData(array_);
    }
  }
  ~Bytes() { SafeArrayDestroy(array_); }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  SAFEARRAY* get() const { return array_; }
  SAFEARRAY** address() { return &array_; }

 private:
  SAFEARRAY* array_ = nullptr;
};

// The bytes of a byte array, which it destroys (empty for null).
inline std::string TakeBytes(SAFEARRAY* array) {
  std::string out;
  if (!array) return out;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  void* data = nullptr;
  if (upper >= lower && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    out.assign(static_cast<const char*>(data), static_cast<size_t>(upper - lower + 1));
    SafeArrayUnaccessData(array);
  }
  SafeArrayDestroy(array);
  return out;
}

}  // namespace cookertest
