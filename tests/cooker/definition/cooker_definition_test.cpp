// The cooker's cache definition: definition objects, the format and its writers, the squared
// extent, default levels, the tiling scheme hand-over and snapping.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "cooker/support/TestCooker.h"
#include "platform/encodekit/JpgIO.h"
#include "platform/encodekit/PngIO.h"
#include "support/ModelObjects.h"

using cookertest::Cooker;
using cookertest::NewCooker;
using cookertest::Take;
using modeltest::New;

namespace {

// A tile cache info with levels (id, resolution) and, unless NaN, an origin.
ComPtr<ITileCacheInfo> Scheme(const std::vector<std::pair<LONG, double>>& levels, double ox = NAN, double oy = NAN) {
  // The levels keep the order given and nothing is sorted, so a level's index is its position in
  // the argument, whatever its id. Tests use this to tell index and id apart.
  auto info = New<ITileCacheInfo>(kTileCacheInfoClass);
  ComPtr<ILODInfos> lods;
  // The list handed out is the info's own, not a copy: levels added through this pointer end up in
  // the info that is returned.
  info->get_LODInfos(&lods);
  for (const auto& [id, resolution] : levels) {
    auto lod = New<ILODInfo>(kLODInfoClass);
    lod->put_LevelID(id);
    lod->put_Resolution(resolution);
    lods->Add(lod);
  }
  // Only ox decides whether an origin is set. Without one no point is created here, which lets the
  // helper work while point creation is made to fail.
  if (!std::isnan(ox)) {
    auto origin = New<IPoint>(kPointClass);
    origin->PutCoords(ox, oy);
    info->put_Origin(origin);
  }
  return info;
}

ComPtr<IEnvelope> Envelope(double xmin, double ymin, double xmax, double ymax) {
  auto e = New<IEnvelope>(kEnvelopeClass);
  e->PutCoords(xmin, ymin, xmax, ymax);
  return e;
}

// Records what the base calls through the interface table.
class RecordingCooker : public cookertest::TestCooker {
 public:
  HRESULT put_Format(const OLECHAR* format) override {
    // The null check is needed because a string cannot be built from a null pointer; null is
    // recorded as a visible word instead.
    formats.push_back(format ? format : u"(null)");
    // The call is passed on after recording, so the cooker still parses the format and makes its
    // writers as usual.
    return TestCooker::put_Format(format);
  }
  HRESULT Snap2(double resolution, kovoRasterResamplingHint hint, LONG* level) override {
    hints.push_back(hint);
    return TestCooker::Snap2(resolution, hint, level);
  }
  std::vector<std::u16string> formats;
  std::vector<kovoRasterResamplingHint> hints;
};

// A storage info whose reads fail.
class BrokenStorage final : public ComObject<ICacheStorageInfo> {
 public:
  // Only the two reads fail, with a code that the cooker has to hand back unchanged from
  // putref_CacheStorageInfo.
  HRESULT get_StorageFormat(kovoMapCacheStorageFormat*) override { return E_UNEXPECTED; }
  HRESULT put_StorageFormat(kovoMapCacheStorageFormat) override { return S_OK; }
  HRESULT get_PacketSize(LONG*) override { return E_UNEXPECTED; }
  HRESULT put_PacketSize(LONG) override { return S_OK; }
};

// An envelope without the clone interface, so a copy of it cannot be made.
class UnclonableEnvelope final : public ComObject<IEnvelope> {
 public:
  // Each method answers E_NOTIMPL, so the E_NOINTERFACE expected from put_Extent can only come
  // from asking for the clone interface, not from a call on the envelope.
  HRESULT get_GeometryType(kovoGeometryType*) override { return E_NOTIMPL; }
  HRESULT get_Dimension(LONG*) override { return E_NOTIMPL; }
  HRESULT get_SpatialReference(ISpatialReference**) override { return E_NOTIMPL; }
  HRESULT putref_SpatialReference(ISpatialReference*) override { return E_NOTIMPL; }
  HRESULT get_IsEmpty(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT SetEmpty() override { return E_NOTIMPL; }
  HRESULT QueryEnvelope(IEnvelope*) override { return E_NOTIMPL; }
  HRESULT get_Envelope(IEnvelope**) override { return E_NOTIMPL; }
  HRESULT Project(ISpatialReference*) override { return E_NOTIMPL; }
  HRESULT get_XMin(double*) override { return E_NOTIMPL; }
  HRESULT put_XMin(double) override { return E_NOTIMPL; }
  HRESULT get_YMin(double*) override { return E_NOTIMPL; }
  HRESULT put_YMin(double) override { return E_NOTIMPL; }
  HRESULT get_XMax(double*) override { return E_NOTIMPL; }
  HRESULT put_XMax(double) override { return E_NOTIMPL; }
  HRESULT get_YMax(double*) override { return E_NOTIMPL; }
  HRESULT put_YMax(double) override { return E_NOTIMPL; }
  HRESULT get_Width(double*) override { return E_NOTIMPL; }
  HRESULT put_Width(double) override { return E_NOTIMPL; }
  HRESULT get_Height(double*) override { return E_NOTIMPL; }
  HRESULT put_Height(double) override { return E_NOTIMPL; }
  HRESULT get_UpperLeft(IPoint**) override { return E_NOTIMPL; }
  HRESULT get_LowerRight(IPoint**) override { return E_NOTIMPL; }
  HRESULT PutCoords(double, double, double, double) override { return E_NOTIMPL; }
  HRESULT QueryCoords(double*, double*, double*, double*) override { return E_NOTIMPL; }
  HRESULT PutWKSCoords(const WKSEnvelope*) override { return E_NOTIMPL; }
  HRESULT QueryWKSCoords(WKSEnvelope*) override { return E_NOTIMPL; }
  HRESULT Union(IEnvelope*) override { return E_NOTIMPL; }
  HRESULT Intersect(IEnvelope*) override { return E_NOTIMPL; }
  HRESULT Expand(double, double, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT Offset(double, double) override { return E_NOTIMPL; }
  HRESULT CenterAt(IPoint*) override { return E_NOTIMPL; }
};

enum class Writer { kNone, kPng8, kPng24, kPng32, kJpeg, kJpegAlpha };

// Sorts a writer by its dynamic type and settings. Null is a valid input and means that the format
// has no writer.
Writer KindOf(ImageIO* w) {
  if (!w) return Writer::kNone;
  if (auto* p = dynamic_cast<PngIO*>(w)) {
    // The 8-bit mode is tested first; true alpha only separates the 32-bit writer from the 24-bit
    // one.
    if (p->GetImageMode() == 8) return Writer::kPng8;
    return p->GetTrueAlpha() ? Writer::kPng32 : Writer::kPng24;
  }
  // Whatever is not PNG is taken for JPEG and used without a null check, so a third kind of writer
  // needs a branch of its own before this line.
  auto* j = dynamic_cast<JpgIO*>(w);
  return j->GetEncodeAlphaChannel() ? Writer::kJpegAlpha : Writer::kJpeg;
}

}  // namespace

TEST(CookerFormat, WordsValuesAndWriters) {
  // For JPEG one character after the word is skipped as a separator, whatever it is, and the rest
  // is read as the number. "JPEG_80" therefore gives 80, while "JPEG75" loses its 7 and gives 5.
  // "JPEG32" is a word of its own with quality 75. The PNG rows set the quality to 0, and the LERC
  // rows put their number in the tolerance and leave the quality at 33.
  struct Case {
    const char16_t* text;
    // JPEG and LERC words are stored in upper case without their number, but the PNG texts are
    // stored exactly as given: "png24" stays in lower case and "PNG8 junk" keeps its tail,
    // matching no writer.
    std::u16string stored;
    LONG quality;      // after; the cooker held 33 before
    double tolerance;  // after; 0.75 before
    Writer writer;
    bool jpeg;
  } cases[] = {
      {u"jpeg 90", u"JPEG", 90, 0.75, Writer::kJpeg, true},
      {u"JPEG_80", u"JPEG", 80, 0.75, Writer::kJpeg, true},
      {u"JPEG75", u"JPEG", 5, 0.75, Writer::kJpeg, true},
      {u"JPEG", u"JPEG", 33, 0.75, Writer::kJpeg, true},     // nothing after the word: no value
      {u"JPEG ", u"JPEG", 33, 0.75, Writer::kJpeg, true},
      {u"JPEG x", u"JPEG", 33, 0.75, Writer::kJpeg, true},
      {u"JPEG 99999999999", u"JPEG", 33, 0.75, Writer::kJpeg, true},  // beyond 32 bits
      {u"JPEG -5", u"JPEG", -5, 0.75, Writer::kJpeg, true},
      {u"JPEG32", u"JPEG", 75, 0.75, Writer::kJpegAlpha, true},
      {u"jpeg32", u"JPEG", 75, 0.75, Writer::kJpegAlpha, true},
      {u"JPEG32 80", u"JPEG", 75, 0.75, Writer::kJpeg, true},  // alpha only for the word alone
      {u"JPEGPNG 70", u"JPEGPNG", 70, 0.75, Writer::kNone, false},
      {u"LERC 0.5", u"LERC", 33, 0.5, Writer::kNone, false},
      {u"lerc2d 1e-3", u"LERC2D", 33, 0.001, Writer::kNone, false},
      {u"LERC", u"LERC", 33, 0.75, Writer::kNone, false},
      {u"PNG", u"PNG", 0, 0.75, Writer::kNone, false},
      {u"png24", u"png24", 0, 0.75, Writer::kPng24, false},
      {u"PNG32", u"PNG32", 0, 0.75, Writer::kPng32, false},
      {u"PNG8", u"PNG8", 0, 0.75, Writer::kPng8, false},
      {u"PNG8 junk", u"PNG8 junk", 0, 0.75, Writer::kNone, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Utf16ToUtf8(k.text));
    // Each row needs a new cooker, because the JPEG flag stays set once a JPEG format was put and
    // would leak into the PNG and LERC rows.
    auto c = NewCooker();
    auto& m = c->M();
    // These start values differ from what the rows parse, so 33 or 0.75 afterwards shows that the
    // format left the member alone.
    m.m_quality = 33;
    m.m_lercTolerance = 0.75;
    m.m_backgroundColor = 0x123456;
    ASSERT_EQ(S_OK, c->put_Format(k.text));
    EXPECT_EQ(k.stored, m.m_format.view());
    EXPECT_EQ(k.quality, m.m_quality);
    EXPECT_DOUBLE_EQ(k.tolerance, m.m_lercTolerance);
    EXPECT_EQ(k.jpeg, m.m_isJpeg);
    EXPECT_FALSE(m.m_isMixed);
    EXPECT_EQ(k.writer, KindOf(m.m_writer.get()));
    if (m.m_writer) {
      // A new writer has to take over the cooker's background colour as its transparent key and
      // draw from the cooker's own bitmap, which is compared by address.
      EXPECT_EQ(0x123456u, m.m_writer->GetColorKeyTransparency());
      EXPECT_EQ(m.m_bitmap.get(), m.m_writer->GetSurface());
      // The quality is compared for JPEG writers only; for PNG formats the cooker's value is just
      // 0.
      if (k.writer == Writer::kJpeg || k.writer == Writer::kJpegAlpha) {
        EXPECT_EQ(k.quality, m.m_writer->GetQuality());
      }
    }
  }
}

TEST(CookerFormat, MixedMakesTwoWritersAndItsFlagStays) {
  auto c = NewCooker();
  auto& m = c->M();
  // The mixed format fills the PNG and JPEG pair and leaves the single writer empty. The number
  // after the word goes to the JPEG half.
  ASSERT_EQ(S_OK, c->put_Format(u"mixed 60"));
  EXPECT_EQ(u"Mixed", m.m_format.view());
  EXPECT_EQ(60, m.m_quality);
  EXPECT_TRUE(m.m_isMixed);
  EXPECT_FALSE(m.m_writer);
  EXPECT_EQ(Writer::kPng32, KindOf(m.m_pngWriter.get()));
  EXPECT_EQ(Writer::kJpeg, KindOf(m.m_jpegWriter.get()));
  EXPECT_EQ(60, m.m_jpegWriter->GetQuality());

  // A format with a single writer drops the pair, so the mixed flag alone does not tell that the
  // two writers exist.
  ASSERT_EQ(S_OK, c->put_Format(u"PNG8"));
  EXPECT_FALSE(m.m_pngWriter);
  EXPECT_FALSE(m.m_jpegWriter);
  EXPECT_TRUE(m.m_isMixed) << "set, never cleared";
  ASSERT_EQ(S_OK, c->put_Format(u"JPEG 50"));
  ASSERT_EQ(S_OK, c->put_Format(u"PNG24"));
  EXPECT_TRUE(m.m_isJpeg) << "set, never cleared";

  // Empty and null texts are refused before anything is changed. Comparing the writer's address
  // also rules out that an equal one was made anew.
  for (const OLECHAR* bad : {u"", static_cast<const OLECHAR*>(nullptr)}) {
    ImageIO* before = m.m_writer.get();
    EXPECT_EQ(E_INVALIDARG, c->put_Format(bad));
    EXPECT_EQ(u"PNG24", m.m_format.view());
    EXPECT_EQ(before, m.m_writer.get()) << "the writer is kept";
  }
}

TEST(CookerDefinition, UpdateInfoCopiesTheDefinitionAndReappliesTheFormat) {
  // The word and its number are joined into one text for put_Format. JPEG and mixed take the
  // compression quality, the LERC words take the error, and PNG32 takes nothing although its
  // quality is 90.
  struct Case {
    const char16_t* word;
    LONG quality;
    // The error is written with 17 significant digits, enough to read any double back exactly.
    // 1e-7 becomes 9.9999999999999995e-08, whereas six fixed decimals would give 0.000000.
    double lercError;
    std::u16string applied;
  } cases[] = {
      {u"JPEG", 80, 0, u"JPEG 80"},
      {u"mixed", 55, 0, u"mixed 55"},
      {u"LERC", 10, 0.125, u"LERC 0.125"},
      {u"LERC2D", 10, 1e-7, u"LERC2D 9.9999999999999995e-08"},  // every digit: no tolerance becomes 0
      {u"PNG32", 90, 0, u"PNG32"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Utf16ToUtf8(k.word));
    auto c = MakeMapCooker<RecordingCooker>();
    auto images = New<ITileImageInfo>(kTileImageInfoClass);
    images->put_Format(k.word);
    images->put_CompressionQuality(k.quality);
    images.As<ITileImageInfo2>()->put_LERCError(k.lercError);
    images.As<ITileImageInfo3>()->put_Antialiasing(VARIANT_TRUE);
    // Drops whatever was recorded while the cooker was set up, so the count below belongs to the
    // one putref call.
    c->formats.clear();
    ASSERT_EQ(S_OK, c->putref_TileImageInfo(images));
    ASSERT_EQ(1u, c->formats.size()) << "through the interface table";
    EXPECT_EQ(k.applied, c->formats[0]);
    EXPECT_EQ(VARIANT_TRUE, c->M().m_antialiasing);
    EXPECT_DOUBLE_EQ(k.lercError ? k.lercError : 0.0, c->M().m_lercTolerance);
  }

  auto c = NewCooker();
  // Ids start at 5 so that index and id cannot be mixed up: index 2 has to give id 7 and
  // resolution 25.
  auto tiles = Scheme({{5, 100}, {6, 50}, {7, 25}});
  tiles->put_TileCols(512);
  tiles->put_TileRows(128);
  ASSERT_EQ(S_OK, c->putref_TileCacheInfo(tiles));
  const auto& m = c->M();
  EXPECT_EQ(512, m.m_tileWidth);
  EXPECT_EQ(128, m.m_tileHeight);
  EXPECT_EQ(3, m.m_numLevels);
  EXPECT_EQ(7, m.m_levelIds[2]);
  EXPECT_EQ(25, m.m_resolutions[2]);

  auto storage = New<ICacheStorageInfo>(kCacheStorageInfoClass);
  storage->put_StorageFormat(kovoMapCacheStorageModeExploded);
  storage->put_PacketSize(64);
  ASSERT_EQ(S_OK, c->putref_CacheStorageInfo(storage));
  EXPECT_EQ(kovoMapCacheStorageModeExploded, m.m_storageFormat);
  EXPECT_EQ(64, m.m_packetSize);
  // The new storage info is held even though reading it fails. That differs from
  // putref_TileCacheInfo, which keeps the old definition when it refuses the new one.
  auto broken = MakeComObject<BrokenStorage, ICacheStorageInfo>();
  EXPECT_EQ(E_UNEXPECTED, c->putref_CacheStorageInfo(broken)) << "a failed storage read is the result";
  EXPECT_EQ(broken.Get(), m.m_cacheStorageInfo.Get());
}

TEST(CookerDefinition, PutrefsRefuseNullAndTooManyLevels) {
  auto c = NewCooker();
  const auto& m = c->M();
  // Holding a reference keeps the object alive, so the address comparison after the refused calls
  // is meaningful.
  ComPtr<ITileCacheInfo> tiles = m.m_tileCacheInfo;
  EXPECT_EQ(E_INVALIDARG, c->putref_TileCacheInfo(nullptr));
  EXPECT_EQ(E_INVALIDARG, c->putref_TileImageInfo(nullptr));
  EXPECT_EQ(E_INVALIDARG, c->putref_CacheStorageInfo(nullptr));
  EXPECT_EQ(E_INVALIDARG, c->putref_CacheDatasetInfo(nullptr));
  EXPECT_EQ(tiles.Get(), m.m_tileCacheInfo.Get());
  EXPECT_EQ(S_OK, c->putref_TileCacheInfo(tiles)) << "the same object: nothing changes";

  auto dataset = New<ICacheDatasetInfo>(kCacheDatasetInfoClass);
  EXPECT_EQ(S_OK, c->putref_CacheDatasetInfo(dataset));
  ComPtr<ICacheDatasetInfo> held;
  c->get_CacheDatasetInfo(&held);
  EXPECT_EQ(dataset.Get(), held.Get());

  // Two known levels are put in place first, so that a refused definition can be seen to leave the
  // count at 2.
  ASSERT_EQ(S_OK, c->putref_TileCacheInfo(Scheme({{0, 8}, {1, 4}})));
  std::vector<std::pair<LONG, double>> many, forty;
  // The resolutions run from 1000 down to 1000/41, about 24.4, all different. The list of 41 is
  // one over the limit, and its first 40 are the largest list accepted.
  for (LONG i = 0; i < 41; ++i) many.push_back({i, 1000.0 / (i + 1)});
  forty.assign(many.begin(), many.begin() + 40);
  auto tooMany = Scheme(many);
  EXPECT_EQ(E_INVALIDARG, c->putref_TileCacheInfo(tooMany));
  EXPECT_NE(tooMany.Get(), m.m_tileCacheInfo.Get()) << "the old definition is kept";
  EXPECT_EQ(2, m.m_numLevels);

  // A held list that grows beyond 40 later is refused by the next UpdateInfo, members unchanged.
  ComPtr<ILODInfos> lods;
  // This is the held definition's live list. Adding to it bypasses the check in
  // putref_TileCacheInfo, so UpdateInfo has to check the count again.
  m.m_tileCacheInfo->get_LODInfos(&lods);
  // The 2 levels already present and these 40 make 42. The members keep their 2, so the held list
  // and the copied levels differ until a new definition is put.
  for (LONG i = 0; i < 40; ++i) lods->Add(New<ILODInfo>(kLODInfoClass));
  EXPECT_EQ(E_INVALIDARG, c->UpdateInfo());
  EXPECT_EQ(2, m.m_numLevels);
  EXPECT_EQ(S_OK, c->putref_TileCacheInfo(Scheme(forty)));
  EXPECT_EQ(40, m.m_numLevels);
}

TEST(CookerDefinition, AntialiasingGoesToTheTileImageInfo) {
  auto c = NewCooker();
  EXPECT_EQ(S_OK, c->put_Antialiasing(VARIANT_TRUE));
  VARIANT_BOOL on = 0;
  c->get_Antialiasing(&on);
  EXPECT_EQ(VARIANT_TRUE, on);
  // The setting has to reach the held image info as well as the cooker's member, because
  // UpdateInfo copies the member from that object.
  c->M().m_tileImageInfo.As<ITileImageInfo3>()->get_Antialiasing(&on);
  EXPECT_EQ(VARIANT_TRUE, on);
}

TEST(CookerExtent, PutExtentKeepsACopyAndGivesTheSchemeAnOrigin) {
  auto c = NewCooker();
  // The scheme has no origin yet, which is the condition under which put_Extent supplies one.
  ASSERT_EQ(S_OK, c->putref_TileCacheInfo(Scheme({{0, 10}})));
  EXPECT_EQ(E_INVALIDARG, c->put_Extent(nullptr));
  auto e = Envelope(100, 200, 300, 400);
  ASSERT_EQ(S_OK, c->put_Extent(e));
  // Changing the caller's envelope afterwards must not move the cooker's extent; xmin stays 100
  // instead of becoming 0.
  e->PutCoords(0, 0, 1, 1);
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  c->M().m_extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  EXPECT_EQ(100, xmin) << "a private copy";
  ComPtr<IPoint> origin;
  c->M().m_tileCacheInfo->get_Origin(&origin);
  ASSERT_TRUE(origin);
  double ox = 0, oy = 0;
  origin->QueryCoords(&ox, &oy);
  // The origin is the upper left corner of the extent, xmin 100 and ymax 400, since rows are
  // counted downwards.
  EXPECT_EQ(100, ox);
  EXPECT_EQ(400, oy);

  // The copy is made before the held extent is replaced, so a failed copy leaves the old one in
  // place.
  ComPtr<IEnvelope> held = c->M().m_extent;
  auto unclonable = MakeComObject<UnclonableEnvelope, IEnvelope>();
  EXPECT_EQ(E_NOINTERFACE, c->put_Extent(unclonable)) << "the failed copy's failure";
  EXPECT_EQ(held.Get(), c->M().m_extent.Get()) << "the extent held before stays";
}

TEST(CookerExtent, AdjustExtentSquaresToWholePixelsOfTheFinestLevel) {
  // The side is the larger of the column and row counts at the finest resolution, measured from
  // the upper left corner. With resolution 10, an extent of 2500 by 1000 has 250 columns and 100
  // rows; 250 pixels a side put xmax at 2500 and ymin at 1000 - 2500 = -1500. In "rows win", 100.4
  // rows become 100 whole pixels, so xmax is 100 and ymin 0.4.
  struct Case {
    const char* name;
    std::vector<std::pair<LONG, double>> levels;
    // The last row has 10000 / 1e-6 = 1e10 columns, far more than a 32-bit integer holds, so the
    // pixel counts must not pass through a LONG.
    double ox, oy;  // origin of the scheme (NaN: none)
    double xmin, ymin, xmax, ymax;
    double wantXMax, wantYMin, wantOx, wantOy;
  } cases[] = {
      {"Part's example", {{0, 40}, {1, 20}, {2, 10}}, 0, 1000, 0, 0, 2500, 1000, 2500, -1500, 0, 1000},
      {"origin from the extent", {{0, 10}}, NAN, NAN, 0, 0, 2500, 1000, 2500, -1500, 0, 1000},
      {"rows win", {{0, 1}}, NAN, NAN, 0, 0, 10, 100.4, 100, 0.4, 0, 100.4},
      {"beyond 2^31 pixels", {{0, 1e-6}}, NAN, NAN, 0, 0, 10000, 1, 10000, -9999, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = NewCooker();
    ASSERT_EQ(S_OK, c->putref_TileCacheInfo(Scheme(k.levels, k.ox, k.oy)));
    ASSERT_EQ(S_OK, c->put_Extent(Envelope(k.xmin, k.ymin, k.xmax, k.ymax)));
    const auto& m = c->M();
    EXPECT_DOUBLE_EQ(k.wantXMax, m.m_extentXMax);
    // 100.4 - 100 in doubles misses 0.4 by about 1e-14, too much for a comparison in units of the
    // last place, hence the fixed tolerance.
    EXPECT_NEAR(k.wantYMin, m.m_extentYMin, 1e-9);
    EXPECT_DOUBLE_EQ(k.wantOx, m.m_originX);
    EXPECT_DOUBLE_EQ(k.wantOy, m.m_originY);
    EXPECT_EQ(0, m.m_firstTileColumn + m.m_firstTileRow);
  }

  // Dividing the extent by these values gives no usable pixel count, so squaring is skipped.
  // put_Extent still succeeds, and the marker 77 shows that the member was not written.
  for (double bad : {0.0, -10.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    auto c = NewCooker();
    ASSERT_EQ(S_OK, c->putref_TileCacheInfo(Scheme({{0, bad}})));
    c->M().m_extentXMax = 77;
    EXPECT_EQ(S_OK, c->put_Extent(Envelope(0, 0, 10, 10)));
    EXPECT_EQ(77, c->M().m_extentXMax) << "a finest resolution of " << bad << " squares nothing";
  }
  auto c = NewCooker();
  c->M().m_extentXMax = 77;
  EXPECT_EQ(S_OK, c->put_Extent(Envelope(0, 0, 10, 10)));
  EXPECT_EQ(77, c->M().m_extentXMax) << "no levels: nothing happens";
}

// Default levels are derived from the extent, so put_Extent has to come first; without it the
// result is E_PENDING. Each level halves the resolution of the one before: 2, 1, 0.5.
TEST(CookerLevels, SetDefaultLODInfos) {
  auto c = NewCooker();
  EXPECT_EQ(E_PENDING, c->SetDefaultLODInfos(3)) << "no extent";
  ASSERT_EQ(S_OK, c->put_Extent(Envelope(0, 0, 1024, 2048)));
  // 0 and 41 lie just outside the accepted range of 1 to 40. A refused count adds no level.
  for (LONG bad : {0, -1, 41}) {
    EXPECT_EQ(E_INVALIDARG, c->SetDefaultLODInfos(bad)) << bad;
    EXPECT_EQ(0, c->M().m_numLevels);
  }
  ASSERT_EQ(S_OK, c->SetDefaultLODInfos(3));
  const auto& m = c->M();
  ASSERT_EQ(3, m.m_numLevels);
  const double want[] = {2, 1, 0.5};
  ComPtr<ILODInfos> lods;
  m.m_tileCacheInfo->get_LODInfos(&lods);
  LONG count = 0;
  lods->get_Count(&count);
  ASSERT_EQ(3, count);
  // The levels must agree in both places, the cooker's arrays and the list in the tile cache info,
  // with ids counted from 0.
  for (LONG i = 0; i < 3; ++i) {
    EXPECT_EQ(i, m.m_levelIds[i]);
    EXPECT_EQ(want[i], m.m_resolutions[i]);
    ComPtr<ILODInfo> lod;
    lods->get_Element(i, &lod);
    LONG id = -1;
    // The scale starts at -1 so that the 0 expected below has to come from the level itself.
    double r = 0, scale = -1;
    lod->get_LevelID(&id);
    lod->get_Resolution(&r);
    lod->get_Scale(&scale);
    EXPECT_EQ(i, id);
    EXPECT_EQ(want[i], r);
    EXPECT_EQ(0, scale) << "no spatial reference: no scale";
  }
  // The height of 2048 at 0.5 gives 4096 rows against 2048 columns, so the width grows from 1024
  // to 2048 and ymin stays 0.
  EXPECT_DOUBLE_EQ(2048, m.m_extentXMax) << "squared on the finest level: 4096 pixels a side";
  EXPECT_DOUBLE_EQ(0, m.m_extentYMin);
  // A second call replaces the earlier levels; appending would have given 43.
  EXPECT_EQ(S_OK, c->SetDefaultLODInfos(40));
  EXPECT_EQ(40, m.m_numLevels);
}

TEST(CookerScheme, WriteTilingSchemeExHoldsStorageAndDatasetThenCallsTheHost) {
  auto c = NewCooker();
  auto tiles = Scheme({{0, 1}});
  auto images = New<ITileImageInfo>(kTileImageInfoClass);
  auto storage = New<ICacheStorageInfo>(kCacheStorageInfoClass);
  storage->put_PacketSize(16);
  auto dataset = New<ICacheDatasetInfo>(kCacheDatasetInfoClass);
  ComPtr<ICacheStorageInfo> before = c->M().m_cacheStorageInfo;

  // Storage is checked and taken first, then the dataset, then the host is called. A null storage
  // therefore changes nothing, while a null dataset is only noticed once the storage has been
  // swapped. Neither call reaches the host.
  EXPECT_EQ(E_INVALIDARG, c->WriteTilingSchemeEx(tiles, images, nullptr, dataset, u"a", u"b"));
  EXPECT_EQ(before.Get(), c->M().m_cacheStorageInfo.Get());
  EXPECT_EQ(E_INVALIDARG, c->WriteTilingSchemeEx(tiles, images, storage, nullptr, u"a", u"b"));
  EXPECT_EQ(storage.Get(), c->M().m_cacheStorageInfo.Get()) << "the storage info stays replaced";
  EXPECT_EQ(16, c->M().m_packetSize);
  EXPECT_TRUE(c->schemeCalls.empty());

  // S_FALSE is a success code other than S_OK, so getting it back shows that the host's result is
  // passed on unchanged.
  c->schemeResult = S_FALSE;
  EXPECT_EQ(S_FALSE, c->WriteTilingSchemeEx(tiles, images, storage, dataset, u"a", u"b"));
  ASSERT_EQ(1u, c->schemeCalls.size());
  EXPECT_EQ(tiles.Get(), c->schemeCalls[0].tiles);
  EXPECT_EQ(images.Get(), c->schemeCalls[0].images);
  EXPECT_EQ(u"a", c->schemeCalls[0].text1);
  EXPECT_EQ(u"b", c->schemeCalls[0].text2);
  EXPECT_EQ(dataset.Get(), c->M().m_cacheDatasetInfo.Get());
  EXPECT_NE(tiles.Get(), c->M().m_tileCacheInfo.Get()) << "the scheme handed over is not stored";
}

TEST(CookerSnap, ResolutionsSnapToLevels) {
  auto c = NewCooker();
  ASSERT_EQ(S_OK, c->putref_TileCacheInfo(Scheme({{10, 100}, {11, 50}, {12, 25}})));
  // Between two levels the hint sets the point where the coarser one takes over. Between 100 and
  // 50, hint 0 switches between 99.4 and 99.6, hint 4 between 74 and 76, and hint 3 between 50.4
  // and 51. Hint 1 sends 60 to the finer level and 80 to the coarser. Beyond the list the end
  // level is used: 200 gives index 0 and 10 gives index 2.
  struct Case {
    double resolution;
    LONG hint;
    LONG index;
  } cases[] = {
      {50, 0, 1},     {50, 3, 1},  {60, 1, 1},    {80, 1, 0},   {99.6, 0, 0},  {99.4, 0, 1}, {200, 1, 0},
      {10, 1, 2},     {51, 3, 0},  {50.4, 3, 1},  {74, 4, 1},   {76, 4, 0},    {25, 2, 2},
      {0, 1, -1},     {-5, 1, -1}, {NAN, 1, -1},  {INFINITY, 1, -1},  // not positive and finite
      {60, 5, -1},    {60, -1, -1},                                     // no threshold for the hint
  };
  for (const auto& k : cases) {
    // This overload returns an index into the level list, or -1 when nothing fits; Snap2 below
    // returns the level's id.
    EXPECT_EQ(k.index, c->Snap(k.resolution, static_cast<kovoRasterResamplingHint>(k.hint)))
        << k.resolution << " hint " << k.hint;
  }
  LONG level = -1;
  // 60 snaps to index 1, which is reported as id 11.
  EXPECT_EQ(S_OK, c->Snap2(60, kovoRasterResamplingBilinear, &level));
  EXPECT_EQ(11, level) << "the level id of the level list";
  // Snap2 keeps its failures apart: an unknown hint is E_INVALIDARG, a null result pointer
  // E_POINTER, and a resolution that snaps to nothing E_FAIL.
  EXPECT_EQ(E_INVALIDARG, c->Snap2(60, static_cast<kovoRasterResamplingHint>(7), &level));
  EXPECT_EQ(E_POINTER, c->Snap2(60, kovoRasterResamplingBilinear, nullptr));
  EXPECT_EQ(E_FAIL, c->Snap2(-1, kovoRasterResamplingBilinear, &level));

  double r = 0;
  // The lookup goes by level id, not by index: 12 finds the third level, and 13 is in no level.
  EXPECT_EQ(S_OK, c->GetResolution(12, &r));
  EXPECT_EQ(25, r);
  EXPECT_EQ(E_FAIL, c->GetResolution(13, &r));
  EXPECT_EQ(E_POINTER, c->GetResolution(12, nullptr));
  EXPECT_EQ(E_FAIL, NewCooker()->GetResolution(0, &r)) << "no levels";
  EXPECT_EQ(-1, NewCooker()->Snap(10, kovoRasterResamplingNearest)) << "no levels";

  // The public Snap goes through Snap2 with hint 0, so an override is used.
  auto recording = MakeMapCooker<RecordingCooker>();
  ASSERT_EQ(S_OK, recording->putref_TileCacheInfo(Scheme({{10, 100}, {11, 50}})));
  // Calling through the base interface uses virtual dispatch, as a client would. 99.4 lies just
  // below hint 0's switch point and goes to the finer level, id 11.
  ITileReader* reader = recording.Get();
  EXPECT_EQ(S_OK, reader->Snap(99.4, &level));
  EXPECT_EQ(11, level);
  ASSERT_EQ(1u, recording->hints.size());
  EXPECT_EQ(kovoRasterResamplingNearest, recording->hints[0]);
}

TEST(CookerSnap, FinestLevelAndEqualResolutions) {
  auto c = NewCooker();
  // The result is an index, not a resolution. 0 is also returned when there are no levels, so
  // callers have to check the count before using it.
  EXPECT_EQ(0, c->FinestResolution());
  // The levels are out of order on purpose: the finest is found by comparing all of them, not by
  // taking the last.
  ASSERT_EQ(S_OK, c->putref_TileCacheInfo(Scheme({{0, 8}, {1, 2}, {2, 4}, {3, 2}})));
  EXPECT_EQ(1, c->FinestResolution()) << "the first of equal ones";

  // Resolutions count as equal up to and including 2 percent: 102 and 98 match 100, while 102.1
  // and 97.9 do not. Two zeros are equal as well.
  EXPECT_TRUE(Cooker::CanTreatResolutionsAsEqual(100, 102));
  EXPECT_TRUE(Cooker::CanTreatResolutionsAsEqual(100, 98));
  EXPECT_TRUE(Cooker::CanTreatResolutionsAsEqual(0, 0));
  EXPECT_FALSE(Cooker::CanTreatResolutionsAsEqual(100, 102.1));
  EXPECT_FALSE(Cooker::CanTreatResolutionsAsEqual(100, 97.9));
  EXPECT_EQ(3, Cooker::Round(2.5));
  // Halves round towards positive infinity, as floor(x + 0.5) does: -2.5 becomes -2, where
  // std::round would give -3.
  EXPECT_EQ(-2, Cooker::Round(-2.5));
  EXPECT_EQ(2, Cooker::Round(2.49));
}

TEST(CookerSnap, ViewsSnapToTheLevelsPixelGrid) {
  auto c = NewCooker();
  ASSERT_EQ(S_OK, c->putref_TileCacheInfo(Scheme({{4, 10}, {5, 5}}, 0, 1000)));
  ASSERT_EQ(S_OK, c->put_Extent(Envelope(0, 0, 1000, 1000)));

  // The four bounds are both input and output: the call replaces the view with the snapped one.
  // 1000 / 100 and 500 / 50 both give 10, the resolution of level 4.
  double xmin = 3, ymin = 2, xmax = 1003, ymax = 502;  // 100 x 50 pixels of 10
  LONG level = -1;
  double rx = 0, ry = 0;
  ASSERT_EQ(S_OK, c->Snap(100, 50, xmin, ymin, xmax, ymax, level, rx, ry));
  EXPECT_EQ(4, level);
  EXPECT_EQ(10, rx);
  EXPECT_EQ(10, ry);
  // Centre (503, 252): its pixel's corner (500, 260) on the grid, the view 100 x 50 pixels around it.
  EXPECT_DOUBLE_EQ(0, xmin);
  EXPECT_DOUBLE_EQ(1000, xmax);
  EXPECT_DOUBLE_EQ(510, ymax);
  EXPECT_DOUBLE_EQ(10, ymin);

  // Pixel sizes of zero or less are refused, as the view's resolution is its extent divided by
  // them.
  for (auto [w, h] : {std::pair<LONG, LONG>{0, 50}, {100, 0}, {-1, 50}, {100, -2}}) {
    double a = 0, b = 0, x = 10, y = 10;
    EXPECT_EQ(E_INVALIDARG, c->Snap(w, h, a, b, x, y, level, rx, ry)) << w << " x " << h;
  }
  double a = 0, b = 0, x = -10, y = -10;  // a negative resolution snaps to nothing
  EXPECT_EQ(E_FAIL, c->Snap(10, 10, a, b, x, y, level, rx, ry));
  // The resolution (-10 - 0) / 10 = -1 is written before snapping is tried, so rx holds it even
  // though the call fails.
  EXPECT_EQ(-1, rx);
}

TEST(CookerLevels, FailedCreationsSkipTheirStep) {
  {
    // Creation fails only while this object lives. The inner block ends it, so the second half of
    // the test can make points again.
    com::ScopedCreationFailure noPoints(kPointClass, E_OUTOFMEMORY);
    auto c = NewCooker();
    ASSERT_EQ(S_OK, c->putref_TileCacheInfo(Scheme({{0, 10}})));
    ASSERT_EQ(S_OK, c->put_Extent(Envelope(0, 0, 100, 50)));
    ComPtr<IPoint> origin;
    c->M().m_tileCacheInfo->get_Origin(&origin);
    EXPECT_EQ(nullptr, origin.Get()) << "no point could be made: the scheme keeps no origin";
    EXPECT_DOUBLE_EQ(0, c->M().m_originX);
    EXPECT_DOUBLE_EQ(50, c->M().m_originY);
    // 100 by 50 at resolution 10 is 10 columns and 5 rows. Ten pixels down from 50 give 50 - 100 =
    // -50.
    EXPECT_DOUBLE_EQ(-50, c->M().m_extentYMin) << "the extent is squared from its own corner all the same";
  }
  com::ScopedCreationFailure noLevels(kLODInfoClass, E_OUTOFMEMORY);
  auto c = NewCooker();
  ASSERT_EQ(S_OK, c->put_Extent(Envelope(0, 0, 1024, 1024)));
  ASSERT_EQ(S_OK, c->SetDefaultLODInfos(2));
  // The cooker's own arrays are filled even when no level object can be made, so the count here is
  // 2 while the definition's list stays empty.
  EXPECT_EQ(2, c->M().m_numLevels);
  EXPECT_EQ(1, c->M().m_resolutions[1]);
  ComPtr<ILODInfos> lods;
  c->M().m_tileCacheInfo->get_LODInfos(&lods);
  LONG count = -1;
  lods->get_Count(&count);
  EXPECT_EQ(0, count) << "levels that could not be made are left out of the list";
}
