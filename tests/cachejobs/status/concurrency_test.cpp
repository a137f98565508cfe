// Several processes on one Status.gdb at once: creating it, upgrading it, updating its levels,
// updating the same job, level and task rows, and a deletion refused while another process holds
// it open.
#include <gtest/gtest.h>

#include "cachejobs/status/support/ConcurrencyFixture.h"

namespace {

using namespace statustest;

// Every child must succeed, not just the first to get there, and the geodatabase is read only
// after all of them have ended.
TEST_F(StatusConcurrencyTest, CreatorsAtOnceMakeOneGeodatabase) {
  WriteConf(MercatorScheme(4).Get(), kWorld[0], kWorld[1], kWorld[2], kWorld[3]);
  ExpectAllSucceeded(RunAtOnce({"init", Folder().ToUtf8(), "1"}));
  EXPECT_EQ(WantScales(4), LevelScales()) << "one row per level, however many creators";
  ExpectNoLeftovers();
}

TEST_F(StatusConcurrencyTest, UpgradersAtOnceAddBundleStatusOnce) {
  MakeOlderGeodatabase({u"ObjectID"});
  // The older class starts with ObjectID alone, so a second BundleStatus would raise the field
  // count from 2 to 3.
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
  // This process lets go of the geodatabase before the children start, so that only they compete
  // for it.
  tables.DisconnectWorkspace();
  // The tables hold two levels and conf.xml now describes six, so four levels are left to add. A
  // check followed by an unprotected insert would leave some of them twice.
  WriteConf(MercatorScheme(6).Get(), kWorld[0], kWorld[1], kWorld[2], kWorld[3]);
  ExpectAllSucceeded(RunAtOnce({"scales", Folder().ToUtf8()}));
  EXPECT_EQ(WantScales(6), LevelScales());
}

TEST_F(RowUpdatesAtOnceTest, NoDeltaIsLost) {
  using namespace CacheUtils::status_schema;
  // The false keeps the transactions on. Eight processes with 10 updates each make 80 rounds, so
  // the job row must end at 240 tiles and the level row at 400.
  Run(false, 10);
  const double rounds = kProcesses * 10;
  EXPECT_EQ(3 * rounds, JobNumber(kJSActualTiles));
  EXPECT_EQ(rounds, JobNumber(kJSFailedTasks));
  EXPECT_EQ(2 * rounds, JobNumber(kJSDoneTasks));
  EXPECT_EQ(5 * rounds, LevelNumber(kCSActualTiles));
  EXPECT_EQ(7 * rounds, LevelNumber(kCSSizeOnDisk));
  const auto tasks = Rows(u"TaskStatus");
  ASSERT_EQ(1u, tasks.size()) << "updates add no task row";
  // A task's tile count is replaced and not added to, so it is 9 after any number of updates.
  EXPECT_EQ(9, tasks[0].Number(kTSTileCount));
}

TEST_F(StatusConcurrencyTest, TaskInsertersAtOnceAddWorkerJobIDOnce) {
  WriteConf(MercatorScheme(2).Get(), kWorld[0], kWorld[1], kWorld[2], kWorld[3]);
  CacheUtils::StatusTables tables(Folder());
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(true));
  tables.DisconnectWorkspace();
  char scale[64];
  // Seventeen significant digits carry a double through text unchanged, so the children get
  // exactly the scale of level 1.
  std::snprintf(scale, sizeof scale, "%.17g", kScale0 / 2);
  ExpectAllSucceeded(RunAtOnce({"task", Folder().ToUtf8(), scale, "B"}));
  const auto rows = Rows(u"TaskStatus");
  ASSERT_EQ(static_cast<size_t>(kProcesses), rows.size());
  ASSERT_EQ(12u, rows[0].values.size()) << "one WorkerJobID, however many added it";
  for (const Row& r : rows) EXPECT_EQ("worker", r.Text(CacheUtils::status_schema::kTSWorkerJobID));
}

TEST_F(StatusConcurrencyTest, DeletionIsRefusedWhileAnotherProcessHoldsIt) {
  WriteConf(MercatorScheme(1).Get(), kWorld[0], kWorld[1], kWorld[2], kWorld[3]);
  CacheUtils::StatusTables tables(Folder());
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(true));
  Child holder({HelperPath("status_gdb"), "hold", Folder().ToUtf8()});
  ASSERT_EQ("ready", holder.ReadLine());
  holder.WriteLine("go");
  // The child answers with its result only after "go", so the deletion below cannot run before the
  // child has the geodatabase open.
  ASSERT_EQ("0x00000000", holder.ReadLine());
  EXPECT_EQ(E_FAIL, tables.DeleteCacheStatus());
  EXPECT_TRUE(dir_.Has("Status.gdb/geodatabase.sqlite"));
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(false)) << "still whole";
  holder.WriteLine("done");
  holder.Wait();
  // The same call now succeeds because the child has ended; waiting for it first is what makes
  // this certain.
  EXPECT_EQ(S_OK, tables.DeleteCacheStatus());
  EXPECT_FALSE(dir_.Has("Status.gdb"));
  ExpectNoLeftovers();
}

}  // namespace
