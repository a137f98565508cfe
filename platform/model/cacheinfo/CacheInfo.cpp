// Tile cache definition objects: plain holders of their properties with the documented defaults
// (CacheInfo.h). Clones are deep: the parts and levels are cloned too, spatial references and
// points through their own clone interface.
#include "platform/model/cacheinfo/CacheInfo.h"

#include <cmath>
#include <string>
#include <vector>

#include "platform/basekit/Units.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ObjectHelpers.h"

namespace {

// ---- level of detail ------------------------------------------------------------------------

class LODInfo final : public Cloneable<LODInfo, ILODInfo> {
 public:
  HRESULT get_LevelID(LONG* id) override { return OutValue(id_, id); }
  HRESULT put_LevelID(LONG id) override { return PutValue(id_, id); }
  HRESULT get_Scale(double* scale) override { return OutValue(scale_, scale); }
  HRESULT put_Scale(double scale) override { return PutValue(scale_, scale); }
  HRESULT get_Resolution(double* r) override { return OutValue(resolution_, r); }
  HRESULT put_Resolution(double r) override { return PutValue(resolution_, r); }

  // CopyFrom and SameAs go over the same fields in each class of this file. A new field belongs in
  // both, or clones lose it and comparisons overlook it.
  HRESULT CopyFrom(const LODInfo& o) {
    id_ = o.id_;
    scale_ = o.scale_;
    resolution_ = o.resolution_;
    return S_OK;
  }
  // Scale and resolution are compared with no tolerance, so a scale that differs in its last digit
  // makes the levels unequal.
  bool SameAs(const LODInfo& o) const { return id_ == o.id_ && scale_ == o.scale_ && resolution_ == o.resolution_; }

 private:
  LONG id_ = 0;
  double scale_ = 0;
  double resolution_ = 0;
};

// Keeps the levels in the order they were added or inserted; nothing here sorts them or rejects a
// repeated level id or scale.
class LODInfos final : public Cloneable<LODInfos, ILODInfos> {
 public:
  HRESULT get_Count(LONG* count) override { return OutCount(items_, count); }
  HRESULT get_Element(LONG index, ILODInfo** out) override { return OutElement(items_, index, out); }
  HRESULT RemoveAll() override {
    items_.clear();
    return S_OK;
  }
  HRESULT Add(ILODInfo* lod) override {
    // Null is refused here and in Insert, so the loops that clone and compare the items never meet
    // an empty one.
    if (!lod) return E_POINTER;
    items_.emplace_back(lod);
    return S_OK;
  }
  HRESULT Insert(LONG index, ILODInfo* lod) override {
    if (!lod) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) > items_.size()) return E_INVALIDARG;
    items_.insert(items_.begin() + index, ComPtr<ILODInfo>(lod));
    return S_OK;
  }

  // Clones into a separate vector and swaps only when all have succeeded, so a failed clone leaves
  // the present levels as they were.
  HRESULT CopyFrom(const LODInfos& o) {
    std::vector<ComPtr<ILODInfo>> copy;
    for (const auto& item : o.items_) {
      ComPtr<ILODInfo> c = CloneOf(item.Get());
      if (!c) return E_OUTOFMEMORY;
      copy.push_back(c);
    }
    items_.swap(copy);
    return S_OK;
  }
  // Order counts: the same levels in another sequence are not the same.
  bool SameAs(const LODInfos& o) const {
    if (items_.size() != o.items_.size()) return false;
    for (size_t i = 0; i < items_.size(); ++i)
      if (!EqualObjects(items_[i].Get(), o.items_[i].Get())) return false;
    return true;
  }

 private:
  std::vector<ComPtr<ILODInfo>> items_;
};

// ---- tiling scheme -------------------------------------------------------------------------

class TileCacheInfo final : public Cloneable<TileCacheInfo, ITileCacheInfo, ITileCacheInfo2> {
 public:
  // A new scheme starts with an empty level list. Should its creation fail, lods_ stays null,
  // which RecalcLODs and CopyFrom allow for.
  TileCacheInfo() { CreateObject(kLODInfosClass, &lods_); }

  HRESULT get_SpatialReference(ISpatialReference** out) override { return OutObject(sr_, out); }
  HRESULT put_SpatialReference(ISpatialReference* in) override { return PutValue(sr_, in); }
  HRESULT get_Origin(IPoint** out) override { return OutObject(origin_, out); }
  HRESULT put_Origin(IPoint* in) override { return PutValue(origin_, in); }
  HRESULT get_TileCols(LONG* w) override { return OutValue(cols_, w); }
  HRESULT put_TileCols(LONG w) override {
    if (w < 1) return E_INVALIDARG;
    cols_ = w;
    return S_OK;
  }
  HRESULT get_TileRows(LONG* h) override { return OutValue(rows_, h); }
  HRESULT put_TileRows(LONG h) override {
    if (h < 1) return E_INVALIDARG;
    rows_ = h;
    return S_OK;
  }
  // The DPI is kept as a double; this form rounds it, so 95.5 reads as 96 here and as 95.5 through
  // the overload below.
  HRESULT get_Dpi(LONG* dpi) override { return OutValue(static_cast<LONG>(std::lround(dpi_)), dpi); }
  HRESULT put_Dpi(LONG dpi) override {
    if (dpi < 1) return E_INVALIDARG;
    dpi_ = dpi;
    return S_OK;
  }
  HRESULT get_Dpi(double* dpi) override { return OutValue(dpi_, dpi); }
  // 0.5 is the least value that rounds to 1, and 2147483647.5 would round to 2147483648, one
  // beyond LONG. A refused value leaves the old one in place.
  HRESULT put_Dpi(double dpi) override {
    // The whole DPI is this one rounded, and must be a positive 32-bit value that reads back.
    if (!std::isfinite(dpi) || dpi < 0.5 || dpi >= 2147483647.5) return E_INVALIDARG;
    dpi_ = dpi;
    return S_OK;
  }
  HRESULT get_LODInfos(ILODInfos** out) override { return OutObject(lods_, out); }
  HRESULT put_LODInfos(ILODInfos* in) override { return PutValue(lods_, in); }

  // Fills in the scale of each level that has a resolution but no scale; 0 counts as none, and
  // scales already given are kept. For that reason a second call after a change of DPI or spatial
  // reference does not update the scales the first one set, so both have to be in place before the
  // call. The level objects are changed in place.
  HRESULT RecalcLODs() override {
    double metersPerUnit = 0;
    // Without a level list, or with a reference that is neither projected nor geographic, there is
    // nothing to compute, and that is no error.
    if (!lods_ || !MetersPerUnit(&metersPerUnit)) return S_OK;
    LONG n = 0;
    lods_->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<ILODInfo> lod;
      if (FAILED(lods_->get_Element(i, &lod)) || !lod) continue;
      double scale = 0, r = 0;
      lod->get_Scale(&scale);
      lod->get_Resolution(&r);
      // Ground metres per pixel, turned into inches, times pixels per inch: a resolution of 254
      // with units of 1 m at 96 DPI gives 254 / 0.0254 * 96 = 960000.
      if (scale == 0 && r > 0) lod->put_Scale(r * metersPerUnit / kMetersPerInch * dpi_);
    }
    return S_OK;
  }

  HRESULT CopyFrom(const TileCacheInfo& o) {
    sr_ = CloneOf(o.sr_.Get());
    origin_ = CloneOf(o.origin_.Get());
    lods_ = CloneOf(o.lods_.Get());
    // A null clone is a failure only where the source has that part; a part missing in the source
    // is missing in the copy.
    if ((o.sr_ && !sr_) || (o.origin_ && !origin_) || (o.lods_ && !lods_)) return E_OUTOFMEMORY;
    cols_ = o.cols_;
    rows_ = o.rows_;
    dpi_ = o.dpi_;
    return S_OK;
  }
  bool SameAs(const TileCacheInfo& o) const {
    return cols_ == o.cols_ && rows_ == o.rows_ && dpi_ == o.dpi_ && EqualObjects(sr_.Get(), o.sr_.Get()) &&
           EqualObjects(origin_.Get(), o.origin_.Get()) && EqualObjects(lods_.Get(), o.lods_.Get());
  }

 private:
  // Meters per map unit: the linear unit of a projected reference, the length of one unit of
  // arc on the equator of a geographic one.
  bool MetersPerUnit(double* out) const {
    if (auto pcs = ComPtr<IProjectedCoordinateSystem>::QueryFrom(sr_)) {
      ComPtr<ILinearUnit> unit;
      *out = 1.0;
      // If the unit cannot be had, the coordinates are taken as metres.
      if (SUCCEEDED(pcs->get_CoordinateUnit(&unit)) && unit) unit->get_MetersPerUnit(out);
      return true;
    }
    if (auto gcs = ComPtr<IGeographicCoordinateSystem>::QueryFrom(sr_)) {
      // Fallbacks for when the datum, spheroid or unit cannot be had: the WGS84 equatorial radius
      // and degrees, which give 6378137 * pi / 180, about 111319.49 m per unit. Radius and unit
      // are replaced independently, as far as the reference supplies them.
      double a = 6378137.0, radians = 3.14159265358979323846 / 180.0;
      ComPtr<IDatum> datum;
      ComPtr<ISpheroid> spheroid;
      if (SUCCEEDED(gcs->get_Datum(&datum)) && datum && SUCCEEDED(datum->get_Spheroid(&spheroid)) && spheroid)
        spheroid->get_SemiMajorAxis(&a);
      ComPtr<IAngularUnit> unit;
      if (SUCCEEDED(gcs->get_CoordinateUnit(&unit)) && unit) unit->get_RadiansPerUnit(&radians);
      *out = a * radians;
      return true;
    }
    return false;
  }

  // Reference and origin stay null until they are put; the constructor fills the level list.
  ComPtr<ISpatialReference> sr_;
  ComPtr<IPoint> origin_;
  ComPtr<ILODInfos> lods_;
  LONG cols_ = 256;
  LONG rows_ = 256;
  double dpi_ = 96.0;
};

// ---- tile image ----------------------------------------------------------------------------

class TileImageInfo final : public Cloneable<TileImageInfo, ITileImageInfo2, ITileImageInfo3> {
 public:
  HRESULT get_Format(BSTR* format) override { return OutText(format_, format); }
  HRESULT put_Format(const OLECHAR* format) override {
    if (!format) return E_POINTER;
    // Copies the text up to its terminating zero. The name is not checked against a list of
    // formats.
    format_ = format;
    return S_OK;
  }
  HRESULT get_CompressionQuality(LONG* q) override { return OutValue(quality_, q); }
  // Quality, band count and LERC error have no range check in this class, unlike the tile size and
  // DPI above.
  HRESULT put_CompressionQuality(LONG q) override { return PutValue(quality_, q); }
  HRESULT get_BandCount(LONG* n) override { return OutValue(bands_, n); }
  HRESULT put_BandCount(LONG n) override { return PutValue(bands_, n); }
  HRESULT get_LERCError(double* e) override { return OutValue(lercError_, e); }
  HRESULT put_LERCError(double e) override { return PutValue(lercError_, e); }
  HRESULT get_Antialiasing(VARIANT_BOOL* on) override { return OutValue(antialiasing_, on); }
  HRESULT put_Antialiasing(VARIANT_BOOL on) override { return PutBool(antialiasing_, on); }

  HRESULT CopyFrom(const TileImageInfo& o) {
    format_ = o.format_;
    quality_ = o.quality_;
    bands_ = o.bands_;
    lercError_ = o.lercError_;
    antialiasing_ = o.antialiasing_;
    return S_OK;
  }
  bool SameAs(const TileImageInfo& o) const {
    // The format name is compared with case, so PNG8 and png8 differ.
    return format_ == o.format_ && quality_ == o.quality_ && bands_ == o.bands_ && lercError_ == o.lercError_ &&
           antialiasing_ == o.antialiasing_;
  }

 private:
  std::u16string format_ = u"PNG8";
  LONG quality_ = 75;
  LONG bands_ = 1;
  double lercError_ = 0;
  VARIANT_BOOL antialiasing_ = VARIANT_FALSE;
};

// ---- storage and dataset -------------------------------------------------------------------

class CacheStorageInfo final : public Cloneable<CacheStorageInfo, ICacheStorageInfo> {
 public:
  HRESULT get_StorageFormat(kovoMapCacheStorageFormat* f) override { return OutValue(format_, f); }
  HRESULT put_StorageFormat(kovoMapCacheStorageFormat f) override { return PutValue(format_, f); }
  HRESULT get_PacketSize(LONG* n) override { return OutValue(packet_, n); }
  HRESULT put_PacketSize(LONG n) override { return PutValue(packet_, n); }

  HRESULT CopyFrom(const CacheStorageInfo& o) {
    format_ = o.format_;
    packet_ = o.packet_;
    return S_OK;
  }
  bool SameAs(const CacheStorageInfo& o) const { return format_ == o.format_ && packet_ == o.packet_; }

 private:
  kovoMapCacheStorageFormat format_ = kovoMapCacheStorageModeCompactV2;
  LONG packet_ = 128;
};

class CacheDatasetInfo final : public Cloneable<CacheDatasetInfo, ICacheDatasetInfo> {
 public:
  HRESULT get_Extent(IEnvelope** out) override { return OutObject(extent_, out); }
  HRESULT put_Extent(IEnvelope* in) override { return PutValue(extent_, in); }

  HRESULT CopyFrom(const CacheDatasetInfo& o) {
    extent_ = CloneOf(o.extent_.Get());
    // No extent is a valid state and copies as such; only a clone that fails for a present extent
    // is an error.
    return o.extent_ && !extent_ ? E_OUTOFMEMORY : S_OK;
  }
  bool SameAs(const CacheDatasetInfo& o) const { return EqualObjects(extent_.Get(), o.extent_.Get()); }

 private:
  ComPtr<IEnvelope> extent_;
};

// ---- the whole definition ------------------------------------------------------------------

class CacheInfo final : public Cloneable<CacheInfo, ICacheInfo2> {
 public:
  // Creates the three parts by class id, so a new definition can be filled in at once; the tile
  // scheme makes its own level list in turn. A part that cannot be created stays null, which
  // CopyFrom accepts.
  CacheInfo() {
    CreateObject(kTileCacheInfoClass, &tiles_);
    CreateObject(kTileImageInfoClass, &image_);
    CreateObject(kCacheStorageInfoClass, &storage_);
  }

  HRESULT get_TileCacheInfo(ITileCacheInfo** out) override { return OutObject(tiles_, out); }
  HRESULT put_TileCacheInfo(ITileCacheInfo* in) override { return PutValue(tiles_, in); }
  HRESULT get_TileImageInfo(ITileImageInfo** out) override { return OutObject(image_, out); }
  HRESULT put_TileImageInfo(ITileImageInfo* in) override { return PutValue(image_, in); }
  HRESULT get_CacheStorageInfo(ICacheStorageInfo** out) override { return OutObject(storage_, out); }
  HRESULT put_CacheStorageInfo(ICacheStorageInfo* in) override { return PutValue(storage_, in); }

  HRESULT CopyFrom(const CacheInfo& o) {
    // All clones are made before the first assignment, so a failed one leaves this definition
    // whole and not a mix of old and new parts.
    auto tiles = CloneOf(o.tiles_.Get());
    auto image = CloneOf(o.image_.Get());
    auto storage = CloneOf(o.storage_.Get());
    if ((o.tiles_ && !tiles) || (o.image_ && !image) || (o.storage_ && !storage)) return E_OUTOFMEMORY;
    tiles_ = tiles;
    image_ = image;
    storage_ = storage;
    return S_OK;
  }
  bool SameAs(const CacheInfo& o) const {
    return EqualObjects(tiles_.Get(), o.tiles_.Get()) && EqualObjects(image_.Get(), o.image_.Get()) &&
           EqualObjects(storage_.Get(), o.storage_.Get());
  }

 private:
  // Held by interface, so a part need not be one of the classes in this file; cloning and
  // comparing go through CloneOf and EqualObjects and do not touch its fields.
  ComPtr<ITileCacheInfo> tiles_;
  ComPtr<ITileImageInfo> image_;
  ComPtr<ICacheStorageInfo> storage_;
};

// The constructors above create their parts by these class ids, so dropping the entry of the level
// list, tile scheme, tile image or storage would leave those parts null.
QZ_REGISTER_CLASS(CacheInfo, kCacheInfoClass, u"kovoCarto.CacheInfo");
QZ_REGISTER_CLASS(TileCacheInfo, kTileCacheInfoClass, u"kovoCarto.TileCacheInfo");
QZ_REGISTER_CLASS(TileImageInfo, kTileImageInfoClass, u"kovoCarto.TileImageInfo");
QZ_REGISTER_CLASS(CacheStorageInfo, kCacheStorageInfoClass, u"kovoCarto.CacheStorageInfo");
QZ_REGISTER_CLASS(CacheDatasetInfo, kCacheDatasetInfoClass, u"kovoCarto.CacheDatasetInfo");
QZ_REGISTER_CLASS(LODInfos, kLODInfosClass, u"kovoCarto.LODInfos");
QZ_REGISTER_CLASS(LODInfo, kLODInfoClass, u"kovoCarto.LODInfo");

}  // namespace
