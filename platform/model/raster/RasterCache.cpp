/*
 * Holds the definition of a tile cache and turns it into a dataset once a cache folder is opened.
 * The put and putref calls fill the members of RasterCache; Open checks the folder and builds a
 * CacheRasterDataset from the tile size, extent and spatial reference held at that moment;
 * get_Dataset then hands it out. Whatever the dataset is to report must therefore be set before
 * Open. Only the folder's existence is tested, and nothing inside it is read.
 */
#include "platform/model/raster/RasterCache.h"

#include "platform/basekit/File.h"
#include "platform/basekit/String.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/win/LastError.h"

namespace {

class RasterCacheHelper final : public ComObject<IRasterCacheHelper> {};

class RasterCacheProperties final : public ComObject<IRasterCacheProperties> {
 public:
  HRESULT putref_Helper(IUnknown* helper) override { return PutValue(helper_, helper); }
  HRESULT get_Helper(IUnknown** helper) override { return OutObject(helper_, helper); }

 private:
  ComPtr<IUnknown> helper_;
};

// What the cache held when it was opened.
class CacheRasterDataset final : public ComObject<ICacheRasterDataset> {
 public:
  // The tile size is copied, but the extent and spatial reference objects are shared with the
  // cache. A later putref_Extent on the cache does not reach this dataset, while a change made
  // inside the same envelope object does.
  CacheRasterDataset(String path, LONG width, LONG height, ComPtr<IEnvelope> extent, ComPtr<ISpatialReference> sr)
      : path_(std::move(path)), width_(width), height_(height), extent_(std::move(extent)), sr_(std::move(sr)),
        properties_(new RasterCacheProperties) {}
  HRESULT get_Path(BSTR* path) override { return OutText(path_.view(), path); }
  HRESULT get_TileWidth(LONG* width) override { return OutValue(width_, width); }
  HRESULT get_TileHeight(LONG* height) override { return OutValue(height_, height); }
  HRESULT get_Extent(IEnvelope** extent) override { return OutObject(extent_, extent); }
  HRESULT get_SpatialReference(ISpatialReference** sr) override { return OutObject(sr_, sr); }
  // The properties object is made once with the dataset, so a helper put through one pointer is
  // found through the next.
  HRESULT get_Properties(IRasterCacheProperties** properties) override { return OutObject(properties_, properties); }

 private:
  String path_;
  LONG width_, height_;
  ComPtr<IEnvelope> extent_;
  ComPtr<ISpatialReference> sr_;
  ComPtr<IRasterCacheProperties> properties_;
};

class RasterCache final : public ComObject<IRasterCache, IRasterCacheOpen> {
 public:
  // VariantCopy clears its destination before writing to it, so noData_ needs a valid type before
  // put_NoDataValue first runs. A random type could make that clearing free a stray pointer.
  RasterCache() { VariantInit(&noData_); }
  ~RasterCache() override { VariantClear(&noData_); }

  HRESULT putref_SpatialReference(ISpatialReference* sr) override { return PutValue(sr_, sr); }
  HRESULT get_SpatialReference(ISpatialReference** sr) override { return OutObject(sr_, sr); }
  HRESULT putref_Origin(IPoint* origin) override { return PutValue(origin_, origin); }
  HRESULT get_Origin(IPoint** origin) override { return OutObject(origin_, origin); }
  // A width below 1 is refused before anything is stored: after 512 and then 0, the width is still
  // 512.
  HRESULT put_TileWidth(LONG width) override { return width < 1 ? E_INVALIDARG : PutValue(width_, width); }
  HRESULT get_TileWidth(LONG* width) override { return OutValue(width_, width); }
  HRESULT put_TileHeight(LONG height) override { return height < 1 ? E_INVALIDARG : PutValue(height_, height); }
  HRESULT get_TileHeight(LONG* height) override { return OutValue(height_, height); }
  HRESULT putref_Extent(IEnvelope* extent) override { return PutValue(extent_, extent); }
  HRESULT get_Extent(IEnvelope** extent) override { return OutObject(extent_, extent); }
  HRESULT putref_TileReader(IUnknown* reader) override {
    reader_ = reader;
    return S_OK;
  }
  HRESULT get_TileReader(IUnknown** reader) override { return OutObject(reader_, reader); }
  HRESULT put_Key(BYTE* key) override { return PutValue(key_, key); }
  HRESULT get_Key(BYTE** key) override { return OutValue(key_, key); }
  HRESULT put_NoDataValue(VARIANT value) override { return VariantCopy(&noData_, &value); }
  HRESULT get_NoDataValue(VARIANT* value) override { return OutVariant(noData_, value); }
  HRESULT put_SettingA(LONG value) override { return PutValue(settingA_, value); }
  HRESULT get_SettingA(LONG* value) override { return OutValue(settingA_, value); }
  HRESULT put_SettingB(LONG value) override { return PutValue(settingB_, value); }
  HRESULT get_SettingB(LONG* value) override { return OutValue(settingB_, value); }

  HRESULT Open(const OLECHAR* path) override {
    if (!path || !*path) return E_INVALIDARG;
    if (!File::IsDirectory(path)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    // Both checks come first, so a failed Open leaves an earlier dataset available. With width 512
    // at Open and 128 put afterwards, the dataset reports 512 until the next Open. That one brings
    // new properties too, so a helper has to be put again.
    dataset_ = ComPtr<ICacheRasterDataset>(new CacheRasterDataset(String(path), width_, height_, extent_, sr_));
    return S_OK;
  }
  HRESULT get_Dataset(IUnknown** dataset) override {
    if (!dataset) return E_POINTER;
    if (!dataset_) {
      *dataset = nullptr;
      return E_FAIL;
    }
    return OutObject(dataset_, dataset);
  }

 private:
  ComPtr<ISpatialReference> sr_;
  ComPtr<IPoint> origin_;
  LONG width_ = 256, height_ = 256;
  ComPtr<IEnvelope> extent_;
  IUnknown* reader_ = nullptr;  // no reference: the reader owns this cache
  BYTE* key_ = nullptr;
  VARIANT noData_;
  LONG settingA_ = 0, settingB_ = 0;
  ComPtr<ICacheRasterDataset> dataset_;
};

}  // namespace

QZ_REGISTER_CLASS(RasterCache, kRasterCacheClass, u"kovoRaster.RasterCache");
QZ_REGISTER_CLASS(RasterCacheHelper, kRasterCacheHelperClass, u"kovoRaster.RasterCacheHelper");
