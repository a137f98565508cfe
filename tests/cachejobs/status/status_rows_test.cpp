// Status rows: the combined job words, the job, level and task update rules as tables, jobs and
// job details recorded and read back, cancellation, hostile ids and texts, and what an object
// that is not opened answers.
#include <gtest/gtest.h>

#include "cachejobs/StatusSchema.h"
#include "cachejobs/status/support/StatusRowsFixture.h"

namespace {

using namespace statustest;
using namespace CacheUtils::status_schema;
using CacheUtils::StatusTables;

// Takes over the string and frees it on return, also when the call failed. The caller must not use
// the pointer again, but may reuse the variable for the next call. "<failed>" matches none of the
// expected words.
std::string Word(HRESULT hr, BSTR word) {
  BString owned;
  owned.Attach(word);
  return FAILED(hr) ? "<failed>" : owned.ToString().ToUtf8();
}

TEST_F(StatusRowsTest, JobWordsCombineInThreeOrders) {
  // One set of stored words can give three answers. PROCESSING with CANCELED reads as CANCELED in
  // the summary alone, since the other two put running work first; PROCESSING with FAILED reads as
  // PROCESSING only from GetJobStatus. Words are compared without regard to case and reported in
  // capitals, and SUBMITTED is reported as PROCESSING.
  const struct {
    std::vector<const char16_t*> words;
    const char* getJobStatus;
    const char* summary;
    const char* status;
  } cases[] = {
      {{u"CANCELED", u"SUBMITTED"}, "PROCESSING", "CANCELED", "PROCESSING"},
      {{u"CANCELED", u"PARTIALERROR"}, "CANCELED", "CANCELED", "CANCELED"},
      {{u"ERROR", u"DONE"}, "PARTIALERROR", "PARTIALERROR", "PARTIALERROR"},
      {{u"PROCESSING", u"FAILED"}, "PROCESSING", "FAILED", "FAILED"},
      {{u"PROCESSING", u"CANCELED"}, "PROCESSING", "CANCELED", "PROCESSING"},
      {{u"SUBMITTED"}, "PROCESSING", "PROCESSING", "PROCESSING"},
      // Failed work is never done.
      {{u"FAILED"}, "FAILED", "FAILED", "FAILED"},
      {{u"FAILED", u"DONE"}, "FAILED", "FAILED", "FAILED"},
      {{u"done", u"Done"}, "DONE", "DONE", "DONE"},
      {{u"canceled", u"other"}, "CANCELED", "CANCELED", "CANCELED"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const String job = String::FromUtf8("job" + std::to_string(n++));
    std::vector<int> levels;
    for (size_t i = 0; i < c.words.size(); ++i) levels.push_back(static_cast<int>(i));
    // Each word gets a level row of its own. A new row starts as SUBMITTED, so the words under
    // test are written over it with SQL, past the rules of UpdateJobStatus.
    Job(job.c_str(), levels, std::vector<LONG>(levels.size(), 1), std::vector<LONG>(levels.size(), 1));
    for (size_t i = 0; i < c.words.size(); ++i)
      Sql(u"UPDATE JobStatus SET JobStatus = ? WHERE JobID = ? AND Scale = ?",
          {Variant(c.words[i]), Variant(job), Variant(Scale(static_cast<int>(i)))});
    BSTR word = nullptr;
    const HRESULT hr = tables_.GetJobStatus(job.c_str(), &word);
    EXPECT_EQ(c.getJobStatus, Word(hr, word)) << job.ToUtf8();
    ComPtr<IJSONObject> summary, status;
    CreateObject(CLSID_JSONObject, &summary);
    CreateObject(CLSID_JSONObject, &status);
    // The reports also need rows whose scales are levels of the scheme, which is why the words are
    // spread over levels 0, 1 and so on.
    ASSERT_EQ(S_OK, tables_.ReportJobSummary(job.c_str(), summary.Get())) << job.ToUtf8();
    ASSERT_EQ(S_OK, tables_.ReportJobStatus(job.c_str(), status.Get())) << job.ToUtf8();
    BString s1, s2;
    VARIANT_BOOL found;
    summary->TryGetValueAsString(u"jobStatus", &s1, &found);
    status->TryGetValueAsString(u"jobStatus", &s2, &found);
    EXPECT_EQ(c.summary, s1.ToString().ToUtf8()) << job.ToUtf8();
    EXPECT_EQ(c.status, s2.ToString().ToUtf8()) << job.ToUtf8();
  }
  // A job nobody recorded is not done.
  BSTR word = nullptr;
  EXPECT_EQ(E_FAIL, tables_.GetJobStatus(u"nobody", &word));
  // The pointer stays null on failure, so there is nothing to free.
  EXPECT_EQ(nullptr, word);
}

TEST_F(StatusRowsTest, JobUpdatesFollowTheWordTableAndAddTheirDeltas) {
  // A stored DONE holds against later words. A given DONE or PARTIALERROR is decided by the
  // failures left after the delta: 2 - 2 = 0 gives DONE, 0 + 1 gives PARTIALERROR. Other words are
  // stored as given, in their own case. The end time is written when the result is DONE or the
  // update is final.
  const struct {
    const char16_t* given;
    const char16_t* stored;
    LONG failedBefore, failedDelta;
    bool final;
    const char* word;
    bool endTime;
  } cases[] = {
      {u"CANCELED", u"DONE", 0, 0, false, "DONE", true},
      {u"FAILED", u"done", 0, 0, false, "DONE", true},
      {u"CANCELED", u"PROCESSING", 0, 0, false, "CANCELED", false},
      {u"FAILED", u"SUBMITTED", 1, 0, true, "FAILED", true},
      {u"DONE", u"PARTIALERROR", 2, 0, false, "PARTIALERROR", false},
      {u"done", u"PARTIALERROR", 2, -2, false, "DONE", true},
      {u"DONE", u"PROCESSING", 0, 0, false, "DONE", true},
      {u"PARTIALERROR", u"PROCESSING", 0, 0, false, "DONE", true},
      {u"PARTIALERROR", u"PROCESSING", 0, 1, false, "PARTIALERROR", false},
      // A given word stands over a stored PARTIALERROR with no failures left.
      {u"PROCESSING", u"PARTIALERROR", 0, 0, false, "PROCESSING", false},
      {u"CANCELED", u"PARTIALERROR", 0, 0, false, "CANCELED", false},
      {u"Processing", u"x", 0, 0, true, "Processing", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const String job = String::FromUtf8("w" + std::to_string(n++));
    Job(job.c_str(), {1}, {400}, {10});
    // The starting state is set with SQL because InsertJob cannot produce it. DoneTasks is left
    // out, so the update also has to add to a null.
    Sql(u"UPDATE JobStatus SET JobStatus = ?, FailedTasks = ?, ActualTiles = 100 WHERE JobID = ?",
        {Variant(c.stored), Variant(c.failedBefore), Variant(job)});
    ASSERT_EQ(S_OK, tables_.UpdateJobStatus(job.c_str(), Scale(1), 100, c.given, 7, c.failedDelta, 3, c.final));
    const Row r = JobRow(job.c_str(), 1);
    EXPECT_EQ(c.word, r.Text(kJSJobStatus)) << job.ToUtf8();
    EXPECT_EQ(c.endTime, r.values[kJSEndTime].vt == VT_DATE) << job.ToUtf8();
    // 100 stored tiles plus a delta of 100 make 200, and 200 of 400 expected give 50 percent. The
    // 7 passed in goes unchanged to PercentComplete, a separate field.
    EXPECT_EQ(200, r.Number(kJSActualTiles));
    EXPECT_EQ(50, r.Number(kJSPercent));
    EXPECT_EQ(7, r.Number(kJSPercentComplete));
    EXPECT_EQ(c.failedBefore + c.failedDelta, r.Number(kJSFailedTasks));
    EXPECT_EQ(3, r.Number(kJSDoneTasks)) << "a count never written reads as 0";
  }
  // No expected tiles: percent 0, not a division by zero.
  Job(u"none", {2}, {0}, {1});
  ASSERT_EQ(S_OK, tables_.UpdateJobStatus(u"none", Scale(2), 5, u"PROCESSING", 0, 0, 0, false));
  EXPECT_EQ(0, JobRow(u"none", 2).Number(kJSPercent));
  EXPECT_EQ(5, JobRow(u"none", 2).Number(kJSActualTiles));
  // The job exists, but only on level 2. An update does not insert the row it cannot find.
  EXPECT_EQ(E_FAIL, tables_.UpdateJobStatus(u"none", Scale(0), 5, u"PROCESSING", 0, 0, 0, false)) << "no row of that scale";
}

TEST_F(StatusRowsTest, LevelUpdatesFollowTheStatusRules) {
  // Tile counts stop at 0: 10 - 20 gives 0 and not -10. With no tiles the status is Empty, unless
  // the caller says "running". Reaching the expected count gives Complete, and less gives Partial.
  // 105 of 100, or any tiles where none are expected, give an empty status. A size delta of -1
  // leaves the size at 50, while -100 takes it to 0 and no lower.
  const struct {
    double expected, actual, size;
    LONG delta;
    const char16_t* state;
    double sizeDelta;
    double actualAfter;
    const char* status;
    double sizeAfter;
  } cases[] = {
      {100, 10, 50, -20, u"", 5, 0, "Empty", 55},
      {100, 10, 50, -20, u"running", 5, 0, "Running", 55},
      {100, 10, 50, 90, u"Done", -1.0, 100, "Complete", 50},
      {100, 10, 50, 95, u"", -100, 105, "", 0},
      {0, 0, 0, 3, u"", 0, 3, "", 0},
      {100, 0, 0, 40, u"", 2.5, 40, "Partial", 2.5},
  };
  for (const auto& c : cases) {
    // All cases share the row of level 2, and only these three fields are reset. The status of the
    // case before is still there, so the empty status after "Complete" shows that it is really
    // written.
    Sql(u"UPDATE CacheStatus SET ExpectedTiles = ?, ActualTiles = ?, SizeOnDisk = ? WHERE scale = ?",
        {Variant(c.expected), Variant(c.actual), Variant(c.size), Variant(Scale(2))});
    // The running flag is tied to the delta only so that both of its values occur in the table.
    ASSERT_EQ(S_OK, tables_.UpdateCacheStatus(Scale(2), c.delta, c.state, c.sizeDelta, c.delta > 50));
    const Row r = LevelRow(2);
    EXPECT_EQ(c.actualAfter, r.Number(kCSActualTiles));
    EXPECT_EQ(c.status, r.Text(kCSStatus)) << c.delta;
    EXPECT_EQ(c.sizeAfter, r.Number(kCSSizeOnDisk)) << c.delta;
    EXPECT_EQ(c.delta > 50 ? "true" : "false", r.Text(kCSIsRunning));
    // The percentage is not capped, so 105 of 100 tiles gives 105; with no expected tiles it is 0.
    EXPECT_EQ(c.expected ? c.actualAfter / c.expected * 100 : 0, r.Number(kCSPercent));
  }
  EXPECT_EQ(E_FAIL, tables_.UpdateCacheStatus(12345.0, 1, u"", 0, false)) << "no level of that scale";
}

TEST_F(StatusRowsTest, TaskUpdatesTakeOneOfFiveFormsAndRetryARefusedText) {
  // Longer than the Errors field accepts. The update must still go through, with "Unknown" in
  // place of the text, or the task would never be recorded as failed.
  const String tooLong(std::u16string(40000, u'e'));
  // The form depends on three things: whether a worker id is given, whether the status is final
  // (Succeeded or Failed, in any case), and the worker-only flag. Worker only stores the id and
  // ignores the status, the errors and the tile count. The flag has no effect with an empty id:
  // the fifth case is then an ordinary update. "<1>" is what the field reads as when no worker was
  // stored.
  const struct {
    const char* what;
    const char16_t* status;
    const char16_t* errors;
    const char16_t* worker;
    bool workerOnly;
    const char* statusAfter;
    const char* errorsAfter;
    bool endTime;
    const char* workerAfter;
  } cases[] = {
      {"worker only", u"Succeeded", u"e", u"w1", true, "Running", "", false, "w1"},
      {"final with a worker", u"succeeded", u"e", u"w2", false, "succeeded", "e", true, "w2"},
      {"final without one", u"Failed", u"bad", nullptr, false, "Failed", "bad", true, "<1>"},
      {"going on with a worker", u"Running", u"", u"w3", false, "Running", "", false, "w3"},
      {"going on without one", u"Queued", u"x", u"", true, "Queued", "x", false, "<1>"},
      {"a text the field refuses", u"Failed", tooLong.c_str(), nullptr, false, "Failed", "Unknown", true, "<1>"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const String job = String::FromUtf8("t" + std::to_string(n++));
    Task(job.c_str(), 1, u"R0000C0000");
    // Same job and bundle as the row above, so only the scale tells the two apart.
    Task(job.c_str(), 2, u"R0000C0000");  // another level: untouched
    BString worker(c.worker ? c.worker : u"");
    // A missing worker is passed as null and an empty one as an empty string; both must count as
    // no worker.
    ASSERT_EQ(S_OK, tables_.UpdateTaskStatus(Scale(1), 9, nullptr, c.status, c.errors, job.c_str(), u"R0000C0000",
                                             u"Full", c.worker ? worker : nullptr, c.workerOnly))
        << c.what;
    auto rows = Where(u"TaskStatus", u"JobID = ? AND Scale = ?", {Variant(job), Variant(Scale(1))});
    ASSERT_EQ(1u, rows.size());
    const Row& r = rows[0];
    EXPECT_EQ(c.statusAfter, r.Text(kTSStatus)) << c.what;
    EXPECT_EQ(c.errorsAfter, r.Text(kTSErrors)) << c.what;
    EXPECT_EQ(c.endTime, r.values[kTSEndTime].vt == VT_DATE) << c.what;
    EXPECT_EQ(c.workerAfter, r.Text(kTSWorkerJobID)) << c.what;
    // The whole condition chooses between 0 and 9: the inserted count stays at 0 only when the
    // worker-only form was really used.
    EXPECT_EQ(c.workerOnly && c.worker && *c.worker ? 0 : 9, r.Number(kTSTileCount)) << c.what;
    EXPECT_EQ("Running", Where(u"TaskStatus", u"JobID = ? AND Scale = ?", {Variant(job), Variant(Scale(2))})[0].Text(kTSStatus));
  }
  BSTR word = nullptr;
  // Job "t2" is the third case above, final without a worker.
  EXPECT_EQ(S_OK, tables_.GetTaskStatus(u"t2", u"R0000C0000", Scale(1), &word));
  EXPECT_EQ("Failed", Word(S_OK, word));
  // A bundle with no task row is no error: the call succeeds with the word "Missing".
  EXPECT_EQ(S_OK, tables_.GetTaskStatus(u"t2", u"R0080C0000", Scale(1), &word));
  EXPECT_EQ("Missing", Word(S_OK, word));
}

TEST_F(StatusRowsTest, TaskRowsAddWorkerJobIDToAnOlderClassAndClipTheirShape) {
  // TaskStatus as an older version made it: no WorkerJobID.
  Sql(u"DELETE FROM TaskStatus");
  // Both connections, that of the tables object and that of the fixture, are closed so that the
  // class is read as it is stored.
  tables_.DisconnectWorkspace();
  ws_.As<IWorkspaceDisconnect>()->Disconnect();
  ws_ = nullptr;
  {
    // The inner scope releases the factory, the workspace and the class before the tables are
    // opened again.
    ComPtr<IWorkspaceFactory> f;
    CreateObject(kFileGDBWorkspaceFactoryClass, &f);
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(S_OK, f->OpenFromFile(GdbPath().c_str(), 0, &ws));
    ComPtr<IFeatureClass> fc;
    ws.As<IFeatureWorkspace>()->OpenFeatureClass(u"TaskStatus", &fc);
    LONG at = 0;
    EXPECT_EQ(S_FALSE, fc->FindField(u"WorkerJobID", &at)) << "the tables are made without it";
  }
  ASSERT_EQ(S_OK, tables_.InitializeStatusTables(false));
  // Square takes half the side, so this one reaches to three times the origin on each side, well
  // outside the spatial reference's domain.
  ComPtr<IGeometry> outside = Square(3 * kOrigin);
  BString worker(u"worker-1");
  // This insert finds no WorkerJobID field and has to add it before it can store the id.
  ASSERT_EQ(S_OK, tables_.InsertTaskStatus(Scale(0), 4, outside.Get(), u"Running", u"", u"j", u"b", worker));
  auto rows = Where(u"TaskStatus", u"JobID = ?", {Variant(u"j")});
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("worker-1", rows[0].Text(kTSWorkerJobID));
  EXPECT_EQ(VT_DATE, rows[0].values[kTSStartTime].vt);
  EXPECT_EQ(VT_NULL, rows[0].values[kTSEndTime].vt);
  // The caller's geometry is clipped to the domain too.
  ComPtr<IEnvelope> env;
  // The envelope is read from the same object that was passed in: InsertTaskStatus clips it in
  // place. A caller that needs the unclipped shape must pass a copy.
  outside->get_Envelope(&env);
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  env->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  double dxmin, dxmax, dymin, dymax;
  estimatetest::Reference(3857)->GetDomain(&dxmin, &dxmax, &dymin, &dymax);
  // One bound of each axis is enough to see the clipping, as the square was equally far out on all
  // sides.
  EXPECT_EQ(dxmax, xmax);
  EXPECT_EQ(dymin, ymin);
  EXPECT_EQ(E_POINTER, tables_.InsertTaskStatus(Scale(0), 4, nullptr, u"Running", u"", u"j", u"b", nullptr));
}

TEST_F(StatusRowsTest, JobsAndJobDetailsAreRecordedAndReadBack) {
  // The job type is given here to show that it is stored with each row and not set to a fixed
  // word.
  Job(u"j1", {0, 1, 2}, {1, 4, 16}, {1, 1, 2}, u"DELETE");
  for (int level = 0; level < 3; ++level) {
    const Row r = JobRow(u"j1", level);
    EXPECT_EQ("SUBMITTED", r.Text(kJSJobStatus));
    EXPECT_EQ("j1", r.Text(kJSCancelJobID));
    EXPECT_EQ("DELETE", r.Text(kJSJobType));
    // Two to the power of twice the level gives 1, 4 and 16, the expected tiles passed in.
    EXPECT_EQ(std::ldexp(1.0, 2 * level), r.Number(kJSExpectedTiles));
    EXPECT_EQ(0, r.Number(kJSPercent));
    // The tile count is null until the first update, while the percentage starts as 0.
    EXPECT_EQ(VT_NULL, r.values[kJSActualTiles].vt);
  }
  BaseArray<double> scales;
  BaseArray<LONG> counts, shortCounts;
  for (int i = 0; i < 3; ++i) scales.Add(Scale(i)), counts.Add(1);
  // One count against three scales: either of the two count arrays being short must refuse the
  // job.
  shortCounts.Add(1);
  EXPECT_EQ(E_INVALIDARG, tables_.InsertJob(u"j2", u"CACHE", scales, counts, shortCounts, Square(10).Get()));
  EXPECT_EQ(E_INVALIDARG, tables_.InsertJob(u"j2", u"CACHE", scales, shortCounts, counts, Square(10).Get()));
  EXPECT_EQ(E_POINTER, tables_.InsertJob(u"j2", u"CACHE", scales, counts, counts, nullptr));
  // None of the three refused calls may have inserted a row, not even for the scales that did have
  // a count.
  EXPECT_TRUE(Where(u"JobStatus", u"JobID = ?", {Variant(u"j2")}).empty());

  ASSERT_EQ(S_OK, tables_.InsertJobDetails(u"j1", u"{\"levels\":[0,1,2]}", 4, u"591657527.591555;295828763.7957775",
                                           u"DELETE", Square(250).Get()));
  EXPECT_EQ(E_POINTER, tables_.InsertJobDetails(u"j3", u"", 1, u"", u"", nullptr));
  CacheUtils::JobStatusDefinition def;
  ASSERT_EQ(S_OK, tables_.GetJobDefinition(u"j1", &def));
  // The scales are kept as the text that was given, separated by semicolons, so no digits are
  // lost.
  EXPECT_EQ("591657527.591555;295828763.7957775", def.scales.ToUtf8());
  EXPECT_EQ("DELETE", def.jobType.ToUtf8());
  EXPECT_EQ(4, def.numThreads);
  ASSERT_TRUE(def.geometry);
  ComPtr<IGeometry> shape;
  ASSERT_EQ(S_OK, tables_.GetJobGeometry(u"j1", &shape));
  ASSERT_TRUE(shape);
  ComPtr<IEnvelope> env;
  shape->get_Envelope(&env);
  double w = 0;
  env->get_Width(&w);
  // Square(250) reaches 250 to each side, so a width of 500 shows that the stored shape came back
  // whole.
  EXPECT_EQ(500, w);
  EXPECT_EQ(E_FAIL, tables_.GetJobGeometry(u"j9", &shape));
  EXPECT_EQ(E_FAIL, tables_.GetJobDefinition(u"j9", &def));
}

TEST_F(StatusRowsTest, CancelIdsChangeOnlyWhenTheJobIsNotProcessing) {
  Job(u"c", {0, 1}, {1, 1}, {1, 1});
  // A job that is only submitted counts as processing, so its cancel id is refused and the old one
  // stays.
  EXPECT_EQ(CacheUtils::STATUS_E_JOB_PROCESSING, tables_.UpdateCancelJobID(u"c", u"stop"));
  EXPECT_EQ("c", JobRow(u"c", 0).Text(kJSCancelJobID));
  ASSERT_EQ(S_OK, tables_.UpdateJobStatus(u"c", Scale(0), 1, u"DONE", 100, 0, 1, true));
  EXPECT_EQ(CacheUtils::STATUS_E_JOB_PROCESSING, tables_.UpdateCancelJobID(u"c", u"stop")) << "one row still submitted";
  // With DONE and CANCELED no row is submitted or processing any more, and the change is allowed.
  ASSERT_EQ(S_OK, tables_.UpdateJobStatus(u"c", Scale(1), 1, u"CANCELED", 0, 0, 0, true));
  EXPECT_EQ(S_OK, tables_.UpdateCancelJobID(u"c", u"stop"));
  // The id belongs to the job, so the rows of both levels must change together.
  EXPECT_EQ("stop", JobRow(u"c", 0).Text(kJSCancelJobID));
  EXPECT_EQ("stop", JobRow(u"c", 1).Text(kJSCancelJobID));
  EXPECT_EQ(E_FAIL, tables_.UpdateCancelJobID(u"nobody", u"stop"));
}

TEST_F(StatusRowsTest, HostileIdsAndTextsLeaveRowsAsGiven) {
  // The texts hold quotes, a statement separator, an SQL comment, conditions that are true for any
  // row, control characters, a format sign and a parameter mark. Each must reach the tables as a
  // plain value.
  const char16_t* hostile[] = {u"x'; DROP TABLE JobStatus; --", u"a\"b\" OR 1=1", u"' OR ''='", u"line\nbreak\t%s?"};
  Job(u"keep", {0}, {1}, {1});
  Task(u"keep", 0, u"R0000C0000");
  for (const char16_t* text : hostile) {
    Job(text, {1}, {4}, {1}, text);
    Task(text, 1, text, text, text);
    BString worker(text);
    // None of the texts is a final status, so this is an ordinary update that stores the worker.
    // It finds its row by the same text as job and bundle, so the text has to work in the
    // condition as well as in the values.
    ASSERT_EQ(S_OK, tables_.UpdateTaskStatus(Scale(1), 2, nullptr, text, text, text, text, u"x'y", worker, false));
    ASSERT_EQ(S_OK, tables_.UpdateJobStatus(text, Scale(1), 1, text, 0, 0, 0, false));
    ASSERT_EQ(S_OK, tables_.InsertJobDetails(text, text, 1, text, text, Square(1).Get()));
    const Row job = JobRow(text, 1);
    EXPECT_EQ(String(text).ToUtf8(), job.Text(kJSJobStatus));
    EXPECT_EQ(String(text).ToUtf8(), job.Text(kJSJobType));
    // Finding exactly one row shows that the id matched itself and nothing else.
    auto tasks = Where(u"TaskStatus", u"JobID = ?", {Variant(text)});
    ASSERT_EQ(1u, tasks.size());
    EXPECT_EQ(String(text).ToUtf8(), tasks[0].Text(kTSErrors));
    EXPECT_EQ(String(text).ToUtf8(), tasks[0].Text(kTSBundleName));
    EXPECT_EQ(String(text).ToUtf8(), tasks[0].Text(kTSWorkerJobID));
    EXPECT_EQ("x'y", tasks[0].Text(kTSBundleStatus));
    CacheUtils::JobStatusDefinition def;
    ASSERT_EQ(S_OK, tables_.GetJobDefinition(text, &def));
    EXPECT_EQ(String(text), def.scales);
  }
  // The job "keep" is the witness: a condition widened to all rows, as by OR 1=1, would have
  // changed or removed its rows.
  EXPECT_EQ(1u, Where(u"JobStatus", u"JobID = ?", {Variant(u"keep")}).size());
  EXPECT_EQ("Running", Where(u"TaskStatus", u"JobID = ?", {Variant(u"keep")})[0].Text(kTSStatus));
  // One row for "keep" and one for each of the four texts.
  EXPECT_EQ(1 + std::size(hostile), Rows(u"JobStatus").size());
}

TEST_F(StatusRowsTest, ClearingDeletesTheFolderOnlyWhenNobodyHasItOpen) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  // Clearing reports success even when it leaves the folder alone, so the files have to be checked
  // after each call.
  EXPECT_EQ(S_OK, tables_.ClearStatusTables());
  EXPECT_TRUE(dir_.Has("Status.gdb/geodatabase.sqlite")) << "this object has it open itself";
  tables_.DisconnectWorkspace();
  Workspace();  // another workspace holds it
  EXPECT_EQ(S_OK, tables_.ClearStatusTables());
  // The whole cache status folder is left, not just the geodatabase.
  EXPECT_TRUE(dir_.Has("conf.xml"));
  // With the last holder gone the same call deletes the folder, conf.xml included.
  ws_.As<IWorkspaceDisconnect>()->Disconnect();
  ws_ = nullptr;
  EXPECT_EQ(S_OK, tables_.StatusTablesExist(&exists));
  EXPECT_EQ(VARIANT_TRUE, exists);
  EXPECT_EQ(S_OK, tables_.ClearStatusTables());
  EXPECT_FALSE(std::filesystem::exists(dir_.path()));
  EXPECT_EQ(S_OK, tables_.StatusTablesExist(&exists));
  EXPECT_EQ(VARIANT_FALSE, exists);
  EXPECT_EQ(S_OK, tables_.ClearStatusTables()) << "nothing there";
  std::filesystem::create_directories(dir_.path());  // for the fixture's own removal

  StatusTables empty;
  // An object without a folder path has nothing to clear and no tables, and says so without an
  // error.
  EXPECT_EQ(S_OK, empty.ClearStatusTables());
  EXPECT_EQ(S_OK, empty.StatusTablesExist(&exists));
  EXPECT_EQ(VARIANT_FALSE, exists);
}

TEST(StatusRowsUnopened, EveryOperationThatNeedsTheTablesIsPending) {
  // The folder does not exist and InitializeStatusTables is not called, so the object stays
  // unopened throughout.
  StatusTables t(u"/nonexistent/status");
  BSTR word = nullptr;
  BaseArray<double> scales;
  BaseArray<LONG> counts;
  ComPtr<IGeometry> shape;
  CacheUtils::JobStatusDefinition def;
  ComPtr<IJSONObject> json;
  ComPtr<IJSONArray> array;
  CreateObject(CLSID_JSONObject, &json);
  CreateObject(CLSID_JSONArray, &array);
  bool running = false;
  ComPtr<IFeatureClass> fc;
  // The null geometries would give E_POINTER on an opened object. E_PENDING here shows that the
  // check for open tables comes before the check of the arguments.
  const HRESULT results[] = {
      t.GetTaskStatus(u"j", u"b", 1, &word),
      t.UpdateTaskStatus(1, 1, nullptr, u"s", u"e", u"j", u"b", u"x", nullptr, false),
      t.InsertTaskStatus(1, 1, nullptr, u"s", u"e", u"j", u"b", nullptr),
      t.InsertJobDetails(u"j", u"d", 1, u"s", u"t", nullptr),
      t.GetJobStatus(u"j", &word),
      t.UpdateCancelJobID(u"j", u"c"),
      t.InsertJob(u"j", u"t", scales, counts, counts, nullptr),
      t.GetJobGeometry(u"j", &shape),
      t.GetJobDefinition(u"j", &def),
      t.UpdateJobStatus(u"j", 1, 1, u"DONE", 0, 0, 0, true),
      t.UpdateCacheStatus(1, 1, u"", 0, false),
      t.ReportSummaryStatus(0, 0, array.Get(), &running),
      t.ReportJobIDs(json.Get()),
      t.ReportJobsSummary(json.Get()),
      t.ReportJobSummary(u"j", json.Get()),
      t.ReportJobDetails(u"j", json.Get()),
      t.ReportJobStatus(u"j", json.Get()),
      t.ReportErrors(u"j", 0, 0, 10, json.Get()),
      t.CreateAuxTable(u"BUNDLE_SIZE", u"Sizes", nullptr, &fc),
  };
  for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(E_PENDING, results[i]) << i;
  // All the JSON reports above were given this one object, so a single member added by any of them
  // would show. The -1 keeps a failed count from passing as 0.
  LONG members = -1;
  json->get_MemberCount(&members);
  EXPECT_EQ(0, members);
  VARIANT_BOOL exists = VARIANT_TRUE;
  // These two need no open tables: they look at the folder and succeed without it.
  EXPECT_EQ(S_OK, t.StatusTablesExist(&exists));
  EXPECT_EQ(VARIANT_FALSE, exists);
  EXPECT_EQ(S_OK, t.ClearStatusTables());
}

}  // namespace
