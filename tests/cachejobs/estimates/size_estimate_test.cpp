// The size estimate over bundles and tile files made with the library: the order of levels, the
// sample limit, bundle allowances, packet sizes, mixed tile files and the envelope shortcut.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cachejobs/estimates/support/Schemes.h"
#include "cachestore/bundles/support/BundleStreams.h"
#include "support/TempFolder.h"
#include "tessik/CacheNaming.h"
#include "tessik/JobEstimates.h"
#include "tessik/TilesTable.h"

namespace {

using namespace estimatetest;

constexpr double kY0 = 100000;
constexpr LONGLONG kAllowance = 147548;

// Level 0 at resolution 1 (scale 1000), level 1 at 0.5 (scale 500); 256-pixel tiles.
class SizeEstimateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scheme_ = Scheme(0, kY0, 256, 256, {{0, 1000, 1.0}, {1, 500, 0.5}});
    extent_ = Envelope(0, 0, 1e6, kY0);
    CreateObject(kTileImageInfoClass, &image_);
    CreateObject(kCacheStorageInfoClass, &storage_);
  }
  String Level(LONG id) {
    String name;
    CacheUtils::GenerateLevelSubDirName(id, name);
    std::filesystem::create_directories(dir_.Utf8() + "/" + name.ToUtf8());
    return dir_.Path(name.ToUtf8());
  }
  // A compact bundle of packet x packet tiles from (row, col), holding tiles of the given lengths.
  void Bundle(LONG level, LONG row, LONG col, LONG packet, bool inlineKind,
              const std::vector<std::tuple<LONG, LONG, size_t>>& tiles) {
    CacheUtils::TilesTable t;
    t.SetInlineBundles(inlineKind);
    t.SetBoundingBox(col, row, col + packet - 1, row + packet - 1);
    ASSERT_EQ(S_OK, t.Create(Level(level).c_str(), nullptr, col, col + packet - 1, row, row + packet - 1, packet));
    for (const auto& [r, c, n] : tiles)
      ASSERT_EQ(S_OK, t.InsertTile(r, c, bundletest::StreamOf(std::vector<uint8_t>(n, 7)).Get()));
    t.Close();
  }
  void TileFile(LONG level, LONG row, LONG col, const OLECHAR* format, size_t bytes) {
    const String path = CacheUtils::GetTileFile(Level(level).c_str(), format, row, col, true);
    std::ofstream(path.ToUtf8(), std::ios::binary) << std::string(bytes, 'x');
  }
  // Tiles (row, col) of a level as an envelope.
  ComPtr<IGeometry> Tiles(double res, double c0, double r0, double c1, double r1) {
    return Envelope(c0 * 256 * res, kY0 - r1 * 256 * res, c1 * 256 * res, kY0 - r0 * 256 * res).As<IGeometry>();
  }
  HRESULT Run(IGeometry* area, const std::vector<double>& scales, LONG limit, bool shortcut = false,
              bool inlineKind = true, const OLECHAR* remote = u"") {
    auto s = Scales(scales);
    FileSystemPath layer(dir_.Path());
    return CacheUtils::EstimateJobTilesSize(layer, scheme_.Get(), image_.Get(), storage_.Get(), extent_.Get(), area, s,
                                            shortcut, static_cast<LONG>(scales.size()), inlineKind, limit, &size_,
                                            &count_, remote);
  }

  tessiktest::TempFolder dir_;
  ComPtr<ITileCacheInfo> scheme_;
  ComPtr<IEnvelope> extent_;
  ComPtr<ITileImageInfo> image_;
  ComPtr<ICacheStorageInfo> storage_;
  LONGLONG size_ = 0, count_ = 0;
};

TEST_F(SizeEstimateTest, LastScaleFirstAndTheSampleLimitStops) {
  std::vector<std::tuple<LONG, LONG, size_t>> ten, other;
  LONGLONG bytes = 0;
  for (LONG i = 0; i < 10; ++i) {
    ten.emplace_back(i, i, 100 + i);
    bytes += 100 + i;
    other.emplace_back(i, 0, 5000);
  }
  Bundle(1, 0, 0, 128, true, ten);
  Bundle(0, 0, 0, 128, true, other);
  ASSERT_EQ(S_OK, Run(Tiles(1, 0, 0, 50, 50).Get(), {1000, 500}, 10));
  EXPECT_EQ(10, count_);
  EXPECT_EQ(bytes + kAllowance, size_) << "level 1 (the last scale) only";
  // Counters are added to, never reset: the second call stops after its first tile.
  ASSERT_EQ(S_OK, Run(Tiles(1, 0, 0, 50, 50).Get(), {1000, 500}, 10));
  EXPECT_EQ(11, count_);
  EXPECT_EQ(bytes + kAllowance + 100 + kAllowance, size_);
}

TEST_F(SizeEstimateTest, CountersDoubleOverTwoCallsAndEmptyBundlesCostTheirAllowance) {
  Bundle(0, 0, 0, 128, true, {{1, 1, 300}, {2, 2, 400}});
  Bundle(0, 0, 128, 128, true, {{5, 200, 999}});  // holds nothing in the job's range
  auto area = Tiles(1, 0, 0, 140, 10);             // reaches the second bundle, not its tile
  ASSERT_EQ(S_OK, Run(area.Get(), {1000}, 1000));
  EXPECT_EQ(2, count_);
  EXPECT_EQ(700 + 2 * kAllowance, size_);
  ASSERT_EQ(S_OK, Run(area.Get(), {1000}, 1000));
  EXPECT_EQ(4, count_);
  EXPECT_EQ(2 * (700 + 2 * kAllowance), size_);
  // A block whose bundle is missing adds nothing.
  size_ = count_ = 0;
  ASSERT_EQ(S_OK, Run(Tiles(1, 300, 0, 310, 10).Get(), {1000}, 1000));
  EXPECT_EQ(0, size_);
}

TEST_F(SizeEstimateTest, BundlesAreFoundByTheirPacketSize) {
  struct Case {
    const char* what;
    LONG packet;
    bool inlineKind;
  } cases[] = {{"inline, 64", 64, true}, {"inline, 256", 256, true}, {"legacy, 64", 64, false}, {"legacy, 128", 128, false}};
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_.Utf8() + "/L00");
    storage_->put_PacketSize(c.packet);
    storage_->put_StorageFormat(c.inlineKind ? kovoMapCacheStorageModeCompactV2 : kovoMapCacheStorageModeCompact);
    // Tiles in the bundles of (0, 0) and of (0, packet), one each at the far corner of the first.
    Bundle(0, 0, 0, c.packet, c.inlineKind, {{c.packet - 1, c.packet - 1, 11}, {3, 5, 13}});
    Bundle(0, 0, c.packet, c.packet, c.inlineKind, {{2, c.packet + 1, 17}});
    size_ = count_ = 0;
    ASSERT_EQ(S_OK, Run(Tiles(1, 0, 0, 300, 300).Get(), {1000}, 1000, false, c.inlineKind)) << c.what;
    EXPECT_EQ(3, count_) << c.what;
    EXPECT_EQ(11 + 13 + 17 + 2 * kAllowance, size_) << c.what << ": each bundle's allowance once";
  }
}

TEST_F(SizeEstimateTest, ExplodedTilesAndTheMixedFormat) {
  storage_->put_StorageFormat(kovoMapCacheStorageModeExploded);
  image_->put_Format(u"Mixed");
  TileFile(0, 1, 1, u"JPEG", 50);
  TileFile(0, 2, 2, u"PNG", 60);
  TileFile(0, 2, 2, u"JPEG", 70);
  ASSERT_EQ(S_OK, Run(Tiles(1, 0, 0, 10, 10).Get(), {1000}, 1000));
  EXPECT_EQ(2, count_);
  EXPECT_EQ(50 + 60, size_) << "the PNG of a tile that has both";
  // A remote copy does not move where an exploded cache's tiles are read.
  size_ = count_ = 0;
  ASSERT_EQ(S_OK, Run(Tiles(1, 0, 0, 10, 10).Get(), {1000}, 1000, false, true, u"cache/layer"));
  EXPECT_EQ(2, count_);
  // Both kinds stop at the limit, also one of 0.
  size_ = count_ = 0;
  ASSERT_EQ(S_OK, Run(Tiles(1, 0, 0, 10, 10).Get(), {1000}, 0));
  EXPECT_EQ(1, count_);
}

TEST_F(SizeEstimateTest, TheEnvelopeShortcutSkipsShapeTests) {
  // Tiles of one block inside and outside a small envelope area.
  Bundle(0, 0, 0, 128, true, {{1, 1, 10}, {50, 50, 20}});
  auto near = Tiles(1, 0, 0, 3, 3);
  ASSERT_EQ(S_OK, Run(near.Get(), {1000}, 1000, true));
  EXPECT_EQ(2, count_) << "every tile of the block within the extent";
  size_ = count_ = 0;
  ASSERT_EQ(S_OK, Run(near.Get(), {1000}, 1000, false));
  EXPECT_EQ(1, count_);
  size_ = count_ = 0;
  auto polygon = Polygon({Box(0, kY0 - 3 * 256, 3 * 256, kY0)});
  ASSERT_EQ(S_OK, Run(polygon.Get(), {1000}, 1000, true));
  EXPECT_EQ(1, count_) << "a polygon is always tested";
}

TEST_F(SizeEstimateTest, RefusedInputsLeaveTheCounters) {
  size_ = count_ = 5;
  auto area = Tiles(1, 0, 0, 3, 3);
  auto s = Scales({1000});
  FileSystemPath layer(dir_.Path());
  EXPECT_EQ(E_FAIL, CacheUtils::EstimateJobTilesSize(layer, nullptr, image_.Get(), storage_.Get(), extent_.Get(),
                                                     area.Get(), s, false, 1, true, 10, &size_, &count_, u""));
  EXPECT_EQ(E_POINTER, CacheUtils::EstimateJobTilesSize(layer, scheme_.Get(), image_.Get(), storage_.Get(),
                                                        extent_.Get(), area.Get(), s, false, 1, true, 10, nullptr,
                                                        &count_, u""));
  EXPECT_EQ(E_NOTIMPL, Run(area.Get(), {1000}, 10, false, true, u"cache/layer")) << "bundles in a cloud store";
  storage_->put_PacketSize(0);
  EXPECT_EQ(E_INVALIDARG, Run(area.Get(), {1000}, 10));
  storage_->put_PacketSize(128);
  scheme_ = Scheme(0, kY0, 8192, 8192, {{0, 1000, 1.0}});
  EXPECT_EQ(E_INVALIDARG, Run(area.Get(), {1000}, 10)) << "no whole tile per supertile";
  EXPECT_EQ(5, size_);
  EXPECT_EQ(5, count_);
}

}  // namespace
