// JSON status reports against small expected trees (key order and member types: doubles print
// with a point), written with the library's own writers on a fixed clock; their edge cases.
#include <gtest/gtest.h>

#include "cachejobs/StatusSchema.h"
#include "cachejobs/status/support/StatusRowsFixture.h"
#include "support/JSONText.h"

namespace {

using namespace statustest;
using namespace CacheUtils::status_schema;

// 2020-01-01 00:00:00, the stored local time, counted as UTC.
constexpr double kNewYear = 1577836800;

// Reports are compared as whole texts, so a changed member order or number format fails a test.
// Extents are cut out before the comparison and checked only for their four numbers.
class StatusReportsTest : public StatusRowsTest {
 protected:
  static ComPtr<IJSONObject> NewObject() {
    ComPtr<IJSONObject> o;
    CreateObject(CLSID_JSONObject, &o);
    return o;
  }
  // The text of a report with every "extent" member taken out (each checked to be an envelope).
  static std::string WithoutExtents(IUnknown* node) {
    // Parsing the printed text gives a separate tree, so the caller's report keeps its extents.
    // JobStatusReport relies on this when it looks for the extent afterwards.
    ComPtr<IJSONObject> copy = testjson::Parse(testjson::Text(node));
    Strip(copy.Get());
    return testjson::Text(copy.Get());
  }
  // Removes the extent of this object, then goes down into member objects and into the objects
  // held in member arrays. An object without an extent is passed over without a failure, so a
  // missing one has to be noticed by another check.
  static void Strip(IJSONObject* o) {
    VARIANT_BOOL found = VARIANT_FALSE;
    ComPtr<IJSONObject> extent;
    if (SUCCEEDED(o->TryGetValueAsObject(u"extent", &extent, &found)) && found) {
      for (const char16_t* key : {u"xmin", u"ymin", u"xmax", u"ymax"}) {
        double v = NAN;
        VARIANT_BOOL has = VARIANT_FALSE;
        extent->TryGetValueAsDouble(key, &v, &has);
        EXPECT_TRUE(has) << String(key).ToUtf8();
      }
      // The removal comes before the members are counted, because it shifts the indexes that the
      // loop below uses.
      o->RemoveMember(u"extent");
    }
    LONG n = 0;
    o->get_MemberCount(&n);
    for (LONG i = 0; i < n; ++i) {
      Variant v;
      o->GetMemberAt(i, nullptr, &v);
      // Objects and arrays arrive as VT_UNKNOWN. For numbers and strings punkVal is not the valid
      // member of the variant and must not be read.
      if (v.vt != VT_UNKNOWN) continue;
      if (auto child = ComPtr<IJSONObject>::QueryFrom(v.punkVal)) Strip(child.Get());
      if (auto list = ComPtr<IJSONArray>::QueryFrom(v.punkVal)) {
        LONG m = 0;
        list->get_Count(&m);
        for (LONG k = 0; k < m; ++k) {
          ComPtr<IJSONObject> item;
          VARIANT_BOOL f = VARIANT_FALSE;
          if (SUCCEEDED(list->TryGetValueAsObject(k, &item, &f)) && f) Strip(item.Get());
        }
      }
    }
  }

  // Job "j" on levels 0 and 2, submitted on New Year's midnight: level 0 done ten minutes
  // later, level 2 processing with one failed and one done task of four.
  void RecordJob() {
    // The clock stands still until it is advanced, so the start time in the expected texts is
    // exact.
    platform::ScopedFixedClock clock(Civil(2020, 1, 1));
    Job(u"j", {0, 2}, {1, 16}, {1, 4});
    // The clock is advanced in milliseconds: 600000 are the ten minutes.
    clock.Advance(600000);
    ASSERT_EQ(S_OK, tables_.UpdateJobStatus(u"j", Scale(0), 1, u"DONE", 100, 0, 1, true));
    // The numbers are deltas on a fresh row: 5 tiles, 1 failed and 1 done task. Level 2 is not
    // final and gets no end time.
    ASSERT_EQ(S_OK, tables_.UpdateJobStatus(u"j", Scale(2), 5, u"PROCESSING", 31, 1, 1, false));
  }
};

TEST_F(StatusReportsTest, JobStatusReport) {
  RecordJob();
  ComPtr<IJSONObject> report = NewObject();
  ASSERT_EQ(S_OK, tables_.ReportJobStatus(u"j", report.Get()));
  // The totals are sums over both rows: 1 + 16 expected tiles, 1 + 5 made, 1 + 4 tasks. The
  // percentage counts tasks, 2 done of 5 giving 40, where tiles would give 35. Level 2 has 4 - 1 -
  // 1 = 2 tasks processing. The last time is 0.0 although level 0 has ended, since level 2 has
  // not.
  EXPECT_EQ(
      "{\"jobId\":\"j\",\"cancelJobID\":\"j\",\"jobStatus\":\"PROCESSING\",\"startTime\":1577836800.0,"
      "\"lastTime\":0.0,\"estimatedNumTiles\":17,\"numTiles\":6,\"numTasks\":5,\"numDoneTasks\":2,"
      "\"jobType\":\"CACHE\",\"numErrorTasks\":1,\"numCanceledTasks\":0,\"percentComplete\":40,\"levelStats\":["
      "{\"level\":0.0,\"tileCount\":1,\"expectedTileCount\":1,\"status\":\"DONE\",\"numTasks\":1,"
      "\"numProcessingTasks\":0,\"numErrorTasks\":0,\"numDoneTasks\":1},"
      "{\"level\":2.0,\"tileCount\":5,\"expectedTileCount\":16,\"status\":\"PROCESSING\",\"numTasks\":4,"
      "\"numProcessingTasks\":2,\"numErrorTasks\":1,\"numDoneTasks\":1}]}",
      WithoutExtents(report.Get()));
  // The place of the extent can only be checked on the report itself, as the compared text no
  // longer has it.
  LONG n = 0;
  report->get_MemberCount(&n);
  BString last;
  report->GetMemberName(n - 1, &last);
  EXPECT_EQ("extent", last.ToString().ToUtf8()) << "the extent comes last";
}

TEST_F(StatusReportsTest, JobSummaryReport) {
  RecordJob();
  ComPtr<IJSONObject> report = NewObject();
  ASSERT_EQ(S_OK, tables_.ReportJobSummary(u"j", report.Get()));
  // The summary names its members differently from the status report: "lodInfos" and "levelID" in
  // place of "levelStats" and "level", and it has no task counts.
  EXPECT_EQ(
      "{\"jobId\":\"j\",\"cancelJobID\":\"j\",\"jobStatus\":\"PROCESSING\",\"startTime\":1577836800.0,"
      "\"lastTime\":0.0,\"lodInfos\":[{\"levelID\":0.0,\"tileCount\":1,\"expectedTileCount\":1,\"status\":\"DONE\"},"
      "{\"levelID\":2.0,\"tileCount\":5,\"expectedTileCount\":16,\"status\":\"PROCESSING\"}]}",
      WithoutExtents(report.Get()));
  BString name;
  // Index 5 follows jobId, cancelJobID, jobStatus, startTime and lastTime, which take 0 to 4.
  report->GetMemberName(5, &name);
  EXPECT_EQ("extent", name.ToString().ToUtf8()) << "the extent comes before the levels";

  ComPtr<IJSONObject> details = NewObject();
  ASSERT_EQ(S_OK, tables_.InsertJobDetails(u"j", u"{\"a\":1}", 2, u"1;2", u"CACHE", Square(1).Get()));
  ASSERT_EQ(S_OK, tables_.ReportJobDetails(u"j", details.Get()));
  // The details come back as one string with its quotes escaped; they are not parsed into an
  // object.
  EXPECT_EQ("{\"jobDetails\":\"{\\\"a\\\":1}\"}", testjson::Text(details.Get()));
  EXPECT_EQ(E_FAIL, tables_.ReportJobDetails(u"k", details.Get()));
}

TEST_F(StatusReportsTest, LevelSummaryReport) {
  ASSERT_EQ(S_OK, tables_.UpdateCacheStatus(Scale(2), 5, u"Running", 1000.0, true));
  ComPtr<IJSONArray> levels;
  CreateObject(CLSID_JSONArray, &levels);
  levels->AddLong(7);  // emptied first
  bool running = false;
  // Bounds of 0 and 0 select all levels. Level 2 has 5 of 25 tiles, hence 20 percent, and it alone
  // makes the running flag true.
  ASSERT_EQ(S_OK, tables_.ReportSummaryStatus(0, 0, levels.Get(), &running));
  EXPECT_TRUE(running);
  EXPECT_EQ(
      "[{\"scale\":591657527.591555,\"levelID\":0,\"pixelSize\":156543.03392800014,\"percent\":0.0,"
      "\"expectedTileCount\":4.0,\"tileCount\":0.0,\"status\":\"Empty\",\"tilesSize\":0.0,\"isRunning\":\"false\"},"
      "{\"scale\":295828763.7957775,\"levelID\":1,\"pixelSize\":78271.51696400007,\"percent\":0.0,"
      "\"expectedTileCount\":9.0,\"tileCount\":0.0,\"status\":\"Empty\",\"tilesSize\":0.0,\"isRunning\":\"false\"},"
      "{\"scale\":147914381.89788875,\"levelID\":2,\"pixelSize\":39135.758482000034,\"percent\":20.0,"
      "\"expectedTileCount\":25.0,\"tileCount\":5.0,\"status\":\"Running\",\"tilesSize\":1000.0,\"isRunning\":\"true\"}]",
      testjson::Text(levels.Get()));

  // Bounds either way round, each included; a row of no level has no level id.
  Sql(u"UPDATE CacheStatus SET IsRunning = 'TRUE', scale = 1000 WHERE scale = ?", {Variant(Scale(0))});
  // The row of level 0 now stands at scale 1000, below the scale of level 2. From 1000 to Scale(2)
  // there are therefore two rows, and from Scale(1) to Scale(0) only level 1 is left, which is not
  // running. The row at 1000 counts as running although its text is "TRUE" in capitals.
  const struct {
    double a, b;
    LONG rows;
    bool running;
  } cases[] = {{Scale(2), 1000, 2, true}, {1000, Scale(2), 2, true}, {Scale(1), Scale(0), 1, false}, {1000, 1000, 1, true}};
  // The array and the flag are reused, so each call has to replace both. The third case would fail
  // if the true of the second one were left standing.
  for (const auto& c : cases) {
    ASSERT_EQ(S_OK, tables_.ReportSummaryStatus(c.a, c.b, levels.Get(), &running));
    LONG n = 0;
    levels->get_Count(&n);
    EXPECT_EQ(c.rows, n) << c.a << " " << c.b;
    EXPECT_EQ(c.running, running) << c.a << " " << c.b;
  }
  // The last case left only the row at scale 1000. A scale outside the scheme loses its pixel size
  // along with its level id, and the stored "TRUE" is passed on in its own case.
  ComPtr<IJSONObject> last;
  VARIANT_BOOL found = VARIANT_FALSE;
  levels->TryGetValueAsObject(0, &last, &found);
  EXPECT_EQ("{\"scale\":1000.0,\"percent\":0.0,\"expectedTileCount\":4.0,\"tileCount\":0.0,\"status\":\"Empty\","
            "\"tilesSize\":0.0,\"isRunning\":\"TRUE\"}",
            testjson::Text(last.Get()));

  Sql(u"DELETE FROM CacheStatus");
  EXPECT_EQ(E_FAIL, tables_.ReportSummaryStatus(0, 0, levels.Get(), &running)) << "no level rows";
}

TEST_F(StatusReportsTest, JobListsAndSummariesNewestFirst) {
  ComPtr<IJSONObject> ids = NewObject();
  ASSERT_EQ(S_OK, tables_.ReportJobIDs(ids.Get()));
  // No jobs is a success with an empty list, unlike the level summary, which fails when it has no
  // rows.
  EXPECT_EQ("{\"jobIds\":\"\"}", testjson::Text(ids.Get()));
  {
    platform::ScopedFixedClock clock(Civil(2020, 1, 1));
    Job(u"old", {0}, {1}, {1});
    // One hour later, so the two jobs differ in start time and their order is determined.
    clock.Advance(3600000);
    Job(u"new", {1, 2}, {4, 16}, {1, 1});
  }
  ids = NewObject();
  ASSERT_EQ(S_OK, tables_.ReportJobIDs(ids.Get()));
  // The id list puts the older job first, the opposite of the jobs summary below.
  EXPECT_EQ("{\"jobIds\":\"old;new\"}", testjson::Text(ids.Get()));

  ComPtr<IJSONObject> jobs = NewObject();
  ASSERT_EQ(S_OK, tables_.ReportJobsSummary(jobs.Get()));
  const std::string text = WithoutExtents(jobs.Get());
  // Only the start of the text is compared: the total and the first job, which must be the newer
  // one.
  EXPECT_EQ(0u, text.find("{\"total\":2,\"jobs\":[{\"jobId\":\"new\"")) << text;
  EXPECT_NE(std::string::npos, text.find("{\"jobId\":\"old\",\"cancelJobID\":\"old\",\"jobStatus\":\"PROCESSING\","
                                         "\"startTime\":1577836800.0"))
      << text;
  // A job whose rows started at two times is listed twice.
  Sql(u"UPDATE JobStatus SET StartTime = StartTime + 1 WHERE JobID = ? AND Scale = ?", {Variant(u"new"), Variant(Scale(2))});
  jobs = NewObject();
  ASSERT_EQ(S_OK, tables_.ReportJobsSummary(jobs.Get()));
  LONG total = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  jobs->TryGetValueAsLong(u"total", &total, &found);
  // Two entries for "new" and one for "old"; the total counts entries and not distinct ids.
  EXPECT_EQ(3, total);
}

TEST_F(StatusReportsTest, JobStatusNumbers) {
  // The percentage is done tasks over all tasks, cut to a whole number: 25 of 40 is 62.5 and gives
  // 62, 1 of 3 gives 33. It is 0 when there are no tasks, and also when no tiles are expected,
  // even with a task done. The tasks neither done nor failed, 40 - 25 - 5 = 10 in the first case,
  // count as canceled in a cancelled job and as processing otherwise.
  const struct {
    const char* what;
    LONG expected, total, done, failed;
    const char16_t* word;
    LONG canceled, percent, processing;
  } cases[] = {
      {"cancelled", 10, 40, 25, 5, u"CANCELED", 10, 62, 0},
      {"three quarters", 10, 40, 30, 0, u"PROCESSING", 0, 75, 10},
      {"a third", 10, 3, 1, 0, u"PROCESSING", 0, 33, 2},
      {"no expected tiles", 0, 3, 1, 0, u"PROCESSING", 0, 0, 2},
      {"no tasks", 10, 0, 0, 0, u"PROCESSING", 0, 0, 0},
      {"processing with failures", 10, 10, 4, 1, u"PROCESSING", 0, 40, 5},
  };
  int n = 0;
  for (const auto& c : cases) {
    const String job = String::FromUtf8("n" + std::to_string(n++));
    // Each case gets a job of its own with a single level, so the job's totals equal the numbers
    // of that one row.
    Job(job.c_str(), {1}, {c.expected}, {c.total});
    Sql(u"UPDATE JobStatus SET DoneTasks = ?, FailedTasks = ?, JobStatus = ? WHERE JobID = ?",
        {Variant(c.done), Variant(c.failed), Variant(c.word), Variant(job)});
    ComPtr<IJSONObject> report = NewObject();
    ASSERT_EQ(S_OK, tables_.ReportJobStatus(job.c_str(), report.Get())) << c.what;
    // Starting at -1 keeps a member missing from the report from passing as an expected 0.
    LONG canceled = -1, percent = -1, processing = -1;
    VARIANT_BOOL found = VARIANT_FALSE;
    report->TryGetValueAsLong(u"numCanceledTasks", &canceled, &found);
    report->TryGetValueAsLong(u"percentComplete", &percent, &found);
    ComPtr<IJSONArray> stats;
    ComPtr<IJSONObject> level;
    report->TryGetValueAsArray(u"levelStats", &stats, &found);
    stats->TryGetValueAsObject(0, &level, &found);
    level->TryGetValueAsLong(u"numProcessingTasks", &processing, &found);
    EXPECT_EQ(c.canceled, canceled) << c.what;
    EXPECT_EQ(c.percent, percent) << c.what;
    EXPECT_EQ(c.processing, processing) << c.what;
  }
  // Sums beyond 32 bits stay whole, as 64-bit members.
  Job(u"big", {0, 1, 2}, {INT32_MAX, INT32_MAX, 2}, {1, 1, 1});
  // Twice 2147483647 plus 2 is 4294967296, which is 2 to the 32nd; a sum kept in 32 bits would
  // wrap to 0.
  ComPtr<IJSONObject> report = NewObject();
  ASSERT_EQ(S_OK, tables_.ReportJobStatus(u"big", report.Get()));
  LONGLONG estimated = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  // The 64-bit getter belongs to IJSONObject2, so the report is queried for that interface first.
  report.As<IJSONObject2>()->TryGetValueAsLongLong(u"estimatedNumTiles", &estimated, &found);
  EXPECT_EQ(4294967296LL, estimated);
  LONG type = 0;
  report->GetMemberType(u"estimatedNumTiles", &type);
  // The sum has to be an integer member; stored as a double it would print with a point.
  EXPECT_EQ(kovoJSONTypeInteger, type);
}

TEST_F(StatusReportsTest, ReportsOfNoJobOrAForeignLevelAddNothing) {
  Job(u"j", {0}, {1}, {1});
  Sql(u"UPDATE JobStatus SET Scale = 1234 WHERE JobID = 'j'");
  for (bool status : {false, true}) {
    ComPtr<IJSONObject> report = NewObject();
    // The job exists, but its only row has a scale that matches no level, so both reports fail
    // instead of leaving the level out.
    EXPECT_EQ(E_FAIL, status ? tables_.ReportJobStatus(u"j", report.Get()) : tables_.ReportJobSummary(u"j", report.Get()));
    EXPECT_EQ(E_FAIL, status ? tables_.ReportJobStatus(u"none", report.Get()) : tables_.ReportJobSummary(u"none", report.Get()));
    // Two failed calls have used this object by now. A failing report must find its error before
    // it adds the first member, or the caller would be left with half a report.
    EXPECT_EQ("{}", testjson::Text(report.Get()));
  }
  std::filesystem::remove(dir_.path() / "conf.xml");
  ComPtr<IJSONObject> report = NewObject();
  EXPECT_EQ(E_FAIL, tables_.ReportJobStatus(u"j", report.Get())) << "no conf.xml";
  EXPECT_EQ(E_FAIL, tables_.ReportErrors(u"j", 0, 0, 1, report.Get()));
}

TEST_F(StatusReportsTest, FailedTaskPages) {
  {
    platform::ScopedFixedClock clock(Civil(2020, 1, 1));
    // Three of these rows belong to the failed tasks of job "j" on level 2: the status is matched
    // without regard to case. The succeeded task, the one on level 1 and the one of job "k" must
    // stay out of the count and the pages.
    Task(u"j", 2, u"R0000C0000", u"Failed", u"disk full", 3);
    Task(u"j", 2, u"R0000C0080", u"failed", u"it's \"bad\"", 4);
    Task(u"j", 2, u"R0080C0000", u"Succeeded");
    Task(u"j", 1, u"R0000C0000", u"Failed");
    Task(u"k", 2, u"R0000C0000", u"Failed");
    Task(u"j", 2, u"R0080C0080", u"FAILED", u"", 5);
    clock.Advance(1000);
    // A final status writes the end time. It comes one second after the insert, so the first
    // task's last time is 1577836801 while the others keep 0.0.
    ASSERT_EQ(S_OK, tables_.UpdateTaskStatus(Scale(2), 3, nullptr, u"Failed", u"disk full", u"j", u"R0000C0000", u"",
                                             nullptr, false));
  }
  ComPtr<IJSONObject> page = NewObject();
  // The arguments after the level are the first index and the count. The end id is exclusive: a
  // page from 0 with 2 tasks ends at 2, and the total still counts all 3.
  ASSERT_EQ(S_OK, tables_.ReportErrors(u"j", 2, 0, 2, page.Get()));
  EXPECT_EQ(
      "{\"level\":2.0,\"total\":3,\"startId\":0,\"endId\":2,\"tasks\":["
      "{\"tileCount\":3,\"message\":\"disk full\",\"status\":\"Failed\",\"submitTime\":1577836800.0,"
      "\"lastTime\":1577836801.0},"
      "{\"tileCount\":4,\"message\":\"it's \\\"bad\\\"\",\"status\":\"failed\",\"submitTime\":1577836800.0,"
      "\"lastTime\":0.0}]}",
      WithoutExtents(page.Get()));
  LONG type = 0;
  page->GetMemberType(u"total", &type);
  EXPECT_EQ(kovoJSONTypeInteger, type);

  // The end is cut to the total, so 5 tasks from index 2 end at 3 and not at 7. A start equal to
  // the total gives an empty page. A start beyond it leaves the object empty, and the call
  // succeeds all the same.
  const struct {
    LONG first, count;
    const char* text;
  } cases[] = {
      {2, 5, "{\"level\":2.0,\"total\":3,\"startId\":2,\"endId\":3,\"tasks\":[{\"tileCount\":5"},
      {1, 0, "{\"level\":2.0,\"total\":3,\"startId\":1,\"endId\":1,\"tasks\":[]}"},
      {3, 1, "{\"level\":2.0,\"total\":3,\"startId\":3,\"endId\":3,\"tasks\":[]}"},
      {4, 1, "{}"},
  };
  for (const auto& c : cases) {
    page = NewObject();
    ASSERT_EQ(S_OK, tables_.ReportErrors(u"j", 2, c.first, c.count, page.Get()));
    // The text must begin with the expected one; the first case gives only the beginning of its
    // page.
    EXPECT_EQ(0u, WithoutExtents(page.Get()).find(c.text)) << WithoutExtents(page.Get());
  }
  EXPECT_EQ(E_FAIL, tables_.ReportErrors(u"j", 9, 0, 1, page.Get())) << "no level 9";
  // A negative start is an invalid argument, unlike one that is too large.
  EXPECT_EQ(E_INVALIDARG, tables_.ReportErrors(u"j", 2, -1, 1, page.Get()));
}

TEST(StatusTimes, SystemTimesCountAsUtcSeconds) {
  LONGLONG s = 0;
  const SYSTEMTIME newYear = Civil(2020, 1, 1);
  CacheUtils::SystemTimeToTime_t(&newYear, &s);
  EXPECT_EQ(static_cast<LONGLONG>(kNewYear), s);
  // One second after the epoch must give 1, which shows that the result is in seconds and that no
  // time zone is applied.
  const SYSTEMTIME epoch = Civil(1970, 1, 1, 0, 0, 1);
  CacheUtils::SystemTimeToTime_t(&epoch, &s);
  EXPECT_EQ(1, s);
  // There is no month 13, so the conversion to a FILETIME is refused. The result is then the
  // distance from 1601 to 1970 as a negative number, and a caller gets no other sign of the
  // failure here.
  const SYSTEMTIME invalid = Civil(2020, 13, 1);
  CacheUtils::SystemTimeToTime_t(&invalid, &s);
  EXPECT_EQ(-11644473600LL, s) << "a refused time counts from FILETIME 0";
}

}  // namespace
