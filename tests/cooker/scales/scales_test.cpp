// Scale updates of a map cache on real folders: every level folder of every layer folder holds a
// marker naming its scale, so a test sees where each level's tiles went.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "cooker/support/CacheDescriptions.h"
#include "cooker/support/TestCooker.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/basekit/ServerProcess.h"
#include "platform/model/array/Array.h"
#include "platform/win/FileApi.h"
#include "support/TempFolder.h"
#include "tessik/MapUtilities.h"

using namespace cookertest;
using tessiktest::TempFolder;

namespace {

// Runs UpdateMapServerCacheScales on a temporary folder tree and compares the scheme in memory,
// the level folders with their markers, and conf.xml. The fixture registers the layer folders,
// Levels builds the starting scheme and folders, Update passes in the wanted scales, and Markers
// and CurrentScales read the outcome back. Levels has to run before Update, because it supplies
// the scheme and the folders the update works on. A marker found under another level name shows
// that its folder was moved, and an empty one shows a folder that was made without tiles.
const std::vector<std::string> kLayers = {"_alllayers", "Roads"};

// The cast drops the fraction, so 1000000.0 gives "1000000"; to_string on the double itself would
// give "1000000.000000".
std::string Scale(double s) { return std::to_string(static_cast<long long>(s)); }

class CookerScales : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = NewCooker();
    c_->M().m_path = dir_.Path("cache");
    // Folders are registered in the order of kLayers, so _alllayers comes before Roads. The
    // failed-move cases lean on this when they call a Roads path the last one.
    for (const auto& l : kLayers) {
      std::filesystem::create_directories(dir_ / "cache" / l);
      c_->Register(dir_.Path("cache/" + l).c_str());
    }
  }

  static double Resolution(double scale) {
    // Starts at -1 so that a conversion which sets nothing gives a negative resolution instead of
    // a plausible one.
    double factor = -1;
    EXPECT_EQ(S_OK, ScaleToMapConversion(Sr(3857), 96, &factor));
    return scale * factor;
  }

  // The cache's levels, ids 0, 1, ... in this order, with a level folder and its marker each.
  void Levels(const std::vector<double>& scales) {
    std::vector<Lod> lods;
    for (double s : scales) lods.push_back({Resolution(s), s});
    c_->M().m_tileCacheInfo = Scheme(3857, lods);
    // UpdateInfo derives m_numLevels from the scheme just set, as the next check shows. A failed
    // ASSERT leaves only this helper, and the test body goes on.
    ASSERT_EQ(S_OK, c_->UpdateInfo());
    ASSERT_EQ(static_cast<LONG>(scales.size()), c_->M().m_numLevels);
    for (const auto& l : kLayers) {
      for (size_t i = 0; i < scales.size(); ++i) {
        // The fixed "L0" prefix fits the cooker's two-digit level names for ids 0 to 9 only.
        const std::string level = "cache/" + l + "/L0" + std::to_string(i);
        std::filesystem::create_directories(dir_ / level);
        dir_.Write(level + "/marker", Scale(scales[i]));
      }
    }
  }

  HRESULT Update(const std::vector<double>& scales) {
    ComPtr<IDoubleArray> array;
    // An empty list still becomes a real, empty array, which keeps the "no scales" case apart from
    // the null array passed directly in BadInputChangesNothing.
    EXPECT_EQ(S_OK, CreateObject(kDoubleArrayClass, &array));
    for (double s : scales) array->Add(s);
    return c_->UpdateMapServerCacheScales(array);
  }

  // "<layer>/<level folder>" -> its marker ("" for a folder without one), every layer folder.
  std::map<std::string, std::string> Markers() const {
    std::map<std::string, std::string> out;
    for (const auto& l : kLayers) {
      // directory_iterator throws on a missing folder, so a layer without one simply adds no
      // entries.
      if (!std::filesystem::is_directory(dir_ / "cache" / l)) continue;
      for (const auto& e : std::filesystem::directory_iterator(dir_ / "cache" / l)) {
        const std::string key = l + "/" + e.path().filename().string();
        out[key] = dir_.Read("cache/" + key + "/marker");
      }
    }
    return out;
  }

  // Both layers alike.
  static std::map<std::string, std::string> Each(const std::map<std::string, std::string>& level) {
    std::map<std::string, std::string> out;
    for (const auto& l : kLayers)
      for (const auto& [k, v] : level) out[l + "/" + k] = v;
    return out;
  }

  std::vector<double> CurrentScales() const {
    std::vector<double> out;
    ComPtr<ILODInfos> lods;
    LONG n = 0;
    c_->M().m_tileCacheInfo->get_LODInfos(&lods);
    // A scheme without levels leaves n at 0, and the result is then an empty list.
    if (lods) lods->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<ILODInfo> lod;
      double s = 0;
      LONG id = -1;
      lods->get_Element(i, &lod);
      lod->get_Scale(&s);
      lod->get_LevelID(&id);
      // Ids must equal positions both in the scheme and in m_levelIds, because the level folders
      // are named after them.
      EXPECT_EQ(i, id);
      EXPECT_EQ(i, c_->M().m_levelIds[i]);
      out.push_back(s);
    }
    EXPECT_EQ(n, c_->M().m_numLevels);
    return out;
  }

  TempFolder dir_;
  ComPtr<Cooker> c_;
};

std::vector<std::u16string> Texts(const platform::ScopedLogCapture& capture) {
  std::vector<std::u16string> out;
  for (const auto& r : capture.Records()) out.push_back(r.text.str());
  return out;
}

std::u16string Notice(const char* format, double a, double b) {
  // The three %f are the new scale, the tolerance of 2 percent and the existing scale, in that
  // order.
  return String::Format(String::FromUtf8(format), a, 2.0, b).str();
}

}  // namespace

TEST_F(CookerScales, NearScalesMergeAndRemovedLevelsGo) {
  platform::ScopedServerProcess server;
  platform::ScopedLogCapture capture;
  Levels({1000000, 500000});
  // 1010000 lies 1 percent from 1000000, inside the tolerance, so the existing scale stays. 500000
  // is not asked for and goes, and 250000 takes its place as level 1.
  ASSERT_EQ(S_OK, Update({1010000, 250000}));
  EXPECT_EQ((std::vector<double>{1000000, 250000}), CurrentScales());
  // Had the folder of 500000 been reused, its marker would still be here and old tiles would be
  // served at scale 250000.
  EXPECT_EQ(Each({{"L00", "1000000"}, {"L01", ""}}), Markers()) << "L01 is made anew";
  EXPECT_EQ((std::vector<std::u16string>{
                Notice("New scale: %f is within %f percent of an existing Scale: %f. Keeping the existing scale and "
                       "not adding new scale to map tile caching schema.",
                       1010000, 1000000),
                Notice("New scale: %f is within %f percent of an existing Scale : %f in net scales. Igonoring the new "
                       "scale.",
                       1010000, 1000000)}),
            Texts(capture));
  EXPECT_TRUE(dir_.Has("cache/conf.xml"));
}

TEST_F(CookerScales, TheSameScalesChangeNothingOnDisk) {
  platform::ScopedServerProcess server;
  platform::ScopedLogCapture capture;
  Levels({1000000, 500000});
  const auto before = Markers();
  ASSERT_EQ(S_OK, Update({1000000, 500000}));
  EXPECT_EQ(before, Markers());
  EXPECT_TRUE(capture.Records().empty());
  EXPECT_TRUE(dir_.Has("cache/conf.xml")) << "the description is rewritten";
}

TEST_F(CookerScales, AFinerScaleIsAddedLastAndACoarserOneRenumbersEveryLevel) {
  Levels({1000000, 500000});
  ASSERT_EQ(S_OK, Update({1000000, 500000, 100000}));
  EXPECT_EQ((std::vector<double>{1000000, 500000, 100000}), CurrentScales());
  EXPECT_EQ(Each({{"L00", "1000000"}, {"L01", "500000"}, {"L02", ""}}), Markers());

  // The new coarsest scale becomes level 0 and moves the others up by one: L00 to L01, L01 to L02,
  // L02 to L03. L03 has an empty marker because the first update made that level without one.
  ASSERT_EQ(S_OK, Update({4000000, 1000000, 500000, 100000}));
  EXPECT_EQ((std::vector<double>{4000000, 1000000, 500000, 100000}), CurrentScales());
  EXPECT_EQ(Each({{"L00", ""}, {"L01", "1000000"}, {"L02", "500000"}, {"L03", ""}}), Markers());
}

TEST_F(CookerScales, WithoutRegisteredFoldersTheDiskIsNotTouched) {
  Levels({1000000, 500000});
  const auto before = Markers();
  c_->ClearLayerCacheNames();
  // With registered folders this update would replace the L00 folder, so unchanged markers prove
  // that the disk was left alone while the scheme in memory did change.
  ASSERT_EQ(S_OK, Update({4000000, 500000}));
  EXPECT_EQ(before, Markers());
  EXPECT_EQ((std::vector<double>{4000000, 500000}), CurrentScales());
  LONG ids[] = {0, 1};
  EXPECT_TRUE(c_->RemoveCacheLevelDirectories(2, ids));
  EXPECT_TRUE(c_->CreateCacheLevelDirectories(2, ids));
  // Renames one level, from id 0 to id 1. With no folder registered there is nothing to do, and
  // that counts as success.
  EXPECT_TRUE(c_->RenameCacheLevelDirectories(1, ids, ids + 1));
}

TEST_F(CookerScales, BadInputChangesNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> tooMany;
  // Neighbours differ by 10 percent, well beyond the 2 percent at which scales merge, so the 39
  // values stay separate and make 41 levels together with the two existing ones.
  for (int i = 0; i < 39; ++i) tooMany.push_back(1e5 * std::pow(0.9, i));  // 38 of them new
  const struct {
    const char* name;
    std::vector<double> scales;
    HRESULT result;
  } cases[] = {
      {"no scales", {}, E_FAIL},
      {"a negative scale", {1000000, -5}, E_INVALIDARG},
      {"a zero scale", {0}, E_INVALIDARG},
      {"not a number", {nan}, E_INVALIDARG},
      {"infinite", {std::numeric_limits<double>::infinity()}, E_INVALIDARG},
      {"41 levels", [&] {
         auto s = tooMany;
         s.insert(s.begin(), {1000000, 500000});
         return s;
       }(), E_INVALIDARG},
  };
  Levels({1000000, 500000});
  const auto before = Markers();
  // The cases share one cache, which works because each must leave it as it was; a change left by
  // one would also fail the checks of those after it.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.result, Update(k.scales));
    EXPECT_EQ(before, Markers());
    EXPECT_EQ((std::vector<double>{1000000, 500000}), CurrentScales());
    EXPECT_FALSE(dir_.Has("cache/conf.xml"));
  }
  EXPECT_EQ(E_INVALIDARG, c_->UpdateMapServerCacheScales(nullptr));
}

TEST_F(CookerScales, AMissingLayerFolderFailsBeforeAnythingMoves) {
  platform::ScopedServerProcess server;
  platform::ScopedLogCapture capture;
  Levels({1000000, 500000});
  // Registered after the two real folders, so a check made layer by layer during the moves would
  // already have changed those two before it met this one.
  c_->Register(dir_.Path("cache/Gone").c_str());
  const auto before = Markers();
  EXPECT_EQ(E_FAIL, Update({4000000, 1000000}));
  EXPECT_EQ(before, Markers());
  EXPECT_EQ(2, c_->M().m_numLevels);
  const auto records = capture.Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(10006, records[0].code);
  EXPECT_EQ(u"Map Cache Layer Directory: " + dir_.Path("cache/Gone").str() + u" does not exist.", records[0].text.str());
}

TEST_F(CookerScales, AFailedMoveKeepsEveryLevelsTiles) {
  // A coarser scale renumbers L00 -> L01 and L01 -> L02 in both layer folders, and 500000 goes.
  const struct {
    const char* name;
    const char* failing;   // the move touching this path fails
    const char* leftover;  // a temporary folder left from an earlier run
    std::map<std::string, std::string> after;
  } cases[] = {
      {"the first move aside", "_alllayers/L00Temp", nullptr,
       Each({{"L00", "1000000"}, {"L01", "500000"}})},
      {"the last move aside: the others move back", "Roads/L01Temp", nullptr,
       Each({{"L00", "1000000"}, {"L01", "500000"}})},
      {"a leftover temporary folder is not replaced", nullptr, "Roads/L00Temp",
       [] {
         auto m = Each({{"L00", "1000000"}, {"L01", "500000"}});
         m["Roads/L00Temp"] = "leftover";
         return m;
       }()},
      {"a move in: the temporary folder stays", "Roads/L02", nullptr,
       {{"_alllayers/L01", "1000000"}, {"_alllayers/L02", "500000"}, {"Roads/L01", "1000000"},
        {"Roads/L01Temp", "500000"}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The folders are emptied but not registered again, since the same cooker serves all cases and
    // a second registration would list each folder twice.
    for (const auto& l : kLayers) std::filesystem::remove_all(dir_ / "cache" / l);
    for (const auto& l : kLayers) std::filesystem::create_directories(dir_ / "cache" / l);
    Levels({1000000, 500000});
    if (k.leftover) {
      std::filesystem::create_directories(dir_ / "cache" / k.leftover);
      dir_.Write(std::string("cache/") + k.leftover + "/marker", "leftover");
    }
    {
      std::unique_ptr<platform::ScopedFileFailure> fail;
      if (k.failing)
        fail = std::make_unique<platform::ScopedFileFailure>(
            platform::FileOp::Move, dir_.Path(std::string("cache/") + k.failing).c_str(), 1, ERROR_ACCESS_DENIED);
      // Levels go through temporary names because L01 is still taken when L00 needs it: L00 to
      // L00Temp and L01 to L01Temp, then L00Temp to L01 and L01Temp to L02. A failure in the first
      // half is undone; one in the second half leaves the tiles under the temporary name.
      EXPECT_EQ(E_FAIL, Update({4000000, 1000000, 500000}));
      if (fail) {
        // Nothing pending means the update really reached this move; without the check, a failure
        // for some other reason would pass as well.
        EXPECT_EQ(0, fail->Pending()) << "the injected failure was met";
      }
    }
    EXPECT_EQ(k.after, Markers());
    // This holds for the failed move in as well, where some folders already carry their new
    // numbers.
    EXPECT_EQ((std::vector<double>{1000000, 500000}), CurrentScales()) << "the definition stays";
    EXPECT_FALSE(dir_.Has("cache/conf.xml"));
  }
}

TEST_F(CookerScales, AFailedDescriptionWriteIsTheResult) {
  Levels({1000000, 500000});
  // The description reaches conf.xml by a move, so failing that move fails the write while the
  // level folders are not hindered.
  platform::ScopedFileFailure fail(platform::FileOp::Move, dir_.Path("cache/conf.xml").c_str(), 1,
                                   ERROR_ACCESS_DENIED);
  EXPECT_TRUE(FAILED(Update({1000000, 500000, 100000})));
  EXPECT_FALSE(dir_.Has("cache/conf.xml"));
}
