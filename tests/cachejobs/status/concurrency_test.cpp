// Several processes on one Status.gdb at once: creating it, upgrading it, updating its levels,
// and a deletion refused while another process holds it open.
#include <gtest/gtest.h>

#include <memory>

#include "cachejobs/status/support/StatusFixture.h"
#include "cachestore/bundles/support/Child.h"

namespace {

using namespace statustest;
using bundletest::Child;
using bundletest::HelperPath;

constexpr int kProcesses = 8;
constexpr double kWorld[4] = {-kOrigin, -kOrigin, kOrigin, kOrigin};

class StatusConcurrencyTest : public StatusFolderTest {
 protected:
  // Starts the helpers, waits until all are ready, releases them together; their HRESULTs.
  std::vector<std::string> RunAtOnce(const std::vector<std::string>& args) {
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < kProcesses; ++i) {
      std::vector<std::string> argv{HelperPath("status_gdb")};
      argv.insert(argv.end(), args.begin(), args.end());
      children.push_back(std::make_unique<Child>(argv));
      EXPECT_TRUE(children.back()->Started());
    }
    for (auto& c : children) EXPECT_EQ("ready", c->ReadLine());
    for (auto& c : children) c->WriteLine("go");
    std::vector<std::string> results;
    for (auto& c : children) {
      results.push_back(c->ReadLine());
      c->Wait();
    }
    return results;
  }
  void ExpectAllSucceeded(const std::vector<std::string>& results) {
    for (const std::string& r : results) EXPECT_EQ("0x00000000", r);
  }
  void ExpectNoLeftovers() {
    for (const std::string& name : Names()) EXPECT_NE('.', name[0]) << name;
  }
  std::vector<double> LevelScales() {
    std::vector<double> scales;
    for (const Row& r : Rows(u"CacheStatus")) scales.push_back(r.Number(2));
    std::sort(scales.begin(), scales.end());
    return scales;
  }
  static std::vector<double> WantScales(int levels) {
    std::vector<double> scales;
    for (int i = 0; i < levels; ++i) scales.push_back(kScale0 / std::ldexp(1.0, i));
    std::sort(scales.begin(), scales.end());
    return scales;
  }
};

TEST_F(StatusConcurrencyTest, CreatorsAtOnceMakeOneGeodatabase) {
  WriteConf(MercatorScheme(4).Get(), kWorld[0], kWorld[1], kWorld[2], kWorld[3]);
  ExpectAllSucceeded(RunAtOnce({"init", Folder().ToUtf8(), "1"}));
  EXPECT_EQ(WantScales(4), LevelScales()) << "one row per level, however many creators";
  ExpectNoLeftovers();
}

TEST_F(StatusConcurrencyTest, UpgradersAtOnceAddBundleStatusOnce) {
  MakeOlderGeodatabase({u"ObjectID"});
  ExpectAllSucceeded(RunAtOnce({"init", Folder().ToUtf8(), "0"}));
  ComPtr<IFields> fields;
  OpenClass(u"TaskStatus")->get_Fields(&fields);
  LONG n = 0;
  fields->get_FieldCount(&n);
  EXPECT_EQ(2, n) << "ObjectID and one BundleStatus";
}

TEST_F(StatusConcurrencyTest, ScaleUpdatersAtOnceAddEachLevelOnce) {
  WriteConf(MercatorScheme(2).Get(), kWorld[0], kWorld[1], kWorld[2], kWorld[3]);
  CacheUtils::StatusTables tables(Folder());
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(true));
  tables.DisconnectWorkspace();
  WriteConf(MercatorScheme(6).Get(), kWorld[0], kWorld[1], kWorld[2], kWorld[3]);
  ExpectAllSucceeded(RunAtOnce({"scales", Folder().ToUtf8()}));
  EXPECT_EQ(WantScales(6), LevelScales());
}

TEST_F(StatusConcurrencyTest, DeletionIsRefusedWhileAnotherProcessHoldsIt) {
  WriteConf(MercatorScheme(1).Get(), kWorld[0], kWorld[1], kWorld[2], kWorld[3]);
  CacheUtils::StatusTables tables(Folder());
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(true));
  Child holder({HelperPath("status_gdb"), "hold", Folder().ToUtf8()});
  ASSERT_EQ("ready", holder.ReadLine());
  holder.WriteLine("go");
  ASSERT_EQ("0x00000000", holder.ReadLine());
  EXPECT_EQ(E_FAIL, tables.DeleteCacheStatus());
  EXPECT_TRUE(dir_.Has("Status.gdb/geodatabase.sqlite"));
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(false)) << "still whole";
  holder.WriteLine("done");
  holder.Wait();
  EXPECT_EQ(S_OK, tables.DeleteCacheStatus());
  EXPECT_FALSE(dir_.Has("Status.gdb"));
  ExpectNoLeftovers();
}

}  // namespace
