// Sharing job records, the logger's members, the sharing information clean-up and the flags.
#include <gtest/gtest.h>

#include "platform/basekit/ServerLogger.h"
#include "platform/ole/Variant.h"
#include "platform/publishkit/ServiceUtilities.h"
#include "platform/publishkit/SharingJob.h"
#include "support/TempFolder.h"

namespace {
// Serves only as the template argument, which gives these tests a specialization of their own.
struct TestTag {};
}  // namespace

// The tests' own access to the logger's fields.
template <>
struct SharingLoggerAccess<TestTag> {
  // Returns a reference, so a test can change the logger's job in place, even in ways that
  // Initialize would not allow.
  static CSharingJob& Job(CSharingLogger& l) { return l.m_currentJob; }
  // Sets these three fields and leaves the current job and the entries as they are.
  static void Set(CSharingLogger& l, LONGLONG handle, bool initialized, const OLECHAR* text) {
    l.m_handle = handle;
    l.m_initialized = initialized;
    l.m_text = text;
  }
  static LONGLONG Handle(const CSharingLogger& l) { return l.m_handle; }
  static String Text(const CSharingLogger& l) { return l.m_text; }
  static std::set<SharingLogEntry>& Entries(CSharingLogger& l) { return l.m_entries; }
  // Takes a plain LONG so that values outside the usual statuses, such as -6, can be tried too.
  static bool IsFailure(LONG status) { return CSharingLogger::IsFailureStatus(static_cast<kovoProcessStatus>(status)); }
};
using Access = SharingLoggerAccess<TestTag>;

namespace {

// The text tells apart sub-jobs whose names differ only in case or are empty.
CSharingSubJob Sub(LONG id, const OLECHAR* text) {
  CSharingSubJob s;
  s.m_subJobID = id;
  s.m_text1 = text;
  return s;
}

// Most values name their place in the long argument list (t2, t3 and so on), so a shifted text
// shows up in a check. The guid can be varied alone for the comparison tests, and a null subs
// stands for no sub-jobs.
void Fill(CSharingJob& job, const CSharingJob::SubJobMap* subs, const OLECHAR* guid = u"{guid}") {
  job.Initialize(7, 2, 3, 4, true, true, 11, 12, guid, u"t2", u"t3", u"t4", u"t5", u"t6", u"t7", u"t8", u"t9",
                 static_cast<ServiceUtilities::kovoWebItemType>(5), u"t10", static_cast<kovoProcessStatus>(3),
                 static_cast<kovoLogEntryType>(1), subs);
}

// The state of a job that holds nothing, used both for a new job and after Reset, so the two
// cannot drift apart. The job ID is -1 there, not 0. The numbers are joined with |, which gives 0
// only if each is 0, while a sum could cancel out.
void ExpectReset(const CSharingJob& job) {
  EXPECT_EQ(-1, job.m_jobID);
  EXPECT_EQ(0, job.m_number2 | job.m_number3 | job.m_number4);
  EXPECT_FALSE(job.m_flag1 || job.m_flag2);
  EXPECT_EQ(0, job.m_value1 | job.m_value2);
  for (const String* t : {&job.m_jobGUID, &job.m_text2, &job.m_text3, &job.m_text4, &job.m_text5, &job.m_text6,
                          &job.m_text7, &job.m_text8, &job.m_text9, &job.m_text10})
    EXPECT_TRUE(t->IsEmpty());
  EXPECT_EQ(0, job.m_webItemType);
  EXPECT_EQ(0, job.m_processStatus);
  EXPECT_EQ(0, job.m_logEntryType);
  EXPECT_TRUE(job.m_subJobs.empty());
}

}  // namespace

TEST(SharingJob, ResetInitializeAndCopies) {
  CSharingJob job;
  ExpectReset(job);
  CSharingSubJob sub;
  EXPECT_EQ(-1, sub.m_subJobID);
  EXPECT_EQ(0, sub.m_value1 + sub.m_extra3);

  // The empty key is there to be dropped, so only "Tiles" should arrive in the job.
  CSharingJob::SubJobMap subs{{u"", Sub(1, u"unnamed")}, {u"Tiles", Sub(2, u"tiles")}};
  Fill(job, &subs);
  EXPECT_EQ(7, job.m_jobID);
  EXPECT_EQ(u"t9", job.m_text9.str());
  EXPECT_EQ(5, job.m_webItemType) << "the web item type stands between text 9 and text 10";
  EXPECT_EQ(u"t10", job.m_text10.str());
  ASSERT_EQ(1u, job.m_subJobs.size()) << "a sub-job without a name is dropped";
  EXPECT_EQ(2, job.m_subJobs.at(u"Tiles").m_subJobID);

  // Copies initialise from the source; the empty name was never kept, so a copy of a map that
  // has one (set directly) drops it too.
  job.m_subJobs.emplace(u"", Sub(9, u"direct"));
  CSharingJob copy(job);
  EXPECT_TRUE(copy == job);
  // Equality does not look at sub-jobs, so their number needs a check of its own.
  EXPECT_EQ(1u, copy.m_subJobs.size());
  CSharingJob assigned;
  assigned = job;
  EXPECT_EQ(1u, assigned.m_subJobs.count(u"Tiles"));
  EXPECT_EQ(0u, assigned.m_subJobs.count(u""));
  // An assignment that cleared its own map before reading the source would lose the sub-jobs here.
  assigned = assigned;
  EXPECT_EQ(1u, assigned.m_subJobs.size()) << "self-assignment changes nothing";

  // Initialize from the job's own map (a self-copy) keeps its sub-jobs.
  Fill(job, &job.m_subJobs);
  EXPECT_EQ(1u, job.m_subJobs.count(u"Tiles"));
  // A null map means no sub-jobs; those from the earlier call do not stay.
  Fill(job, nullptr);
  EXPECT_TRUE(job.m_subJobs.empty());
  job.Reset();
  ExpectReset(job);
  // Null is accepted for the texts and for the map.
  job.Initialize(1, 0, 0, 0, false, false, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, {}, nullptr, {}, {}, nullptr);
  EXPECT_TRUE(job.m_jobGUID.IsEmpty()) << "absent texts become empty";
}

TEST(SharingJob, EqualityLeavesSubJobsOutAndTextsExact) {
  // The two maps share no name, so the first comparison can hold only if sub-jobs are left out of
  // it.
  CSharingJob::SubJobMap one{{u"Tiles", Sub(2, u"x")}}, other{{u"Other", Sub(3, u"y")}};
  CSharingJob a, b;
  Fill(a, &one);
  Fill(b, &other);
  EXPECT_TRUE(a == b) << "sub-jobs are not compared";
  Fill(b, &other, u"{GUID}");
  EXPECT_FALSE(a == b) << "texts compare with case";
  // Makes both jobs equal again, so that the one number changed next, from 4 to 5, is the sole
  // difference.
  Fill(b, &one);
  b.m_number4 = 5;
  EXPECT_FALSE(a == b);
  CSharingJob empty1, empty2;
  EXPECT_TRUE(empty1 == empty2);
}

TEST(SharingJob, FindSubJobIgnoresCaseAndTakesTheFirstInMapOrder) {
  CSharingJob job;
  // The map itself orders by exact case, giving Bundles, Tiles, tiles. The search for TILES
  // ignores case, matches two of them and has to return the first, whose ID is 2.
  CSharingJob::SubJobMap subs{{u"tiles", Sub(1, u"lower")}, {u"Tiles", Sub(2, u"upper")}, {u"Bundles", Sub(3, u"b")}};
  Fill(job, &subs);
  ASSERT_EQ(3u, job.m_subJobs.size()) << "names differing in case are two sub-jobs";
  CSharingJob::SubJobMap::iterator it;
  ASSERT_TRUE(job.FindSubJob(u"TILES", it));
  EXPECT_EQ(u"Tiles", it->first.str()) << "'T' sorts before 't'";
  // A failed search also sets the iterator, to end(), so a caller never keeps the one from an
  // earlier hit.
  EXPECT_FALSE(job.FindSubJob(u"Levels", it));
  EXPECT_TRUE(it == job.m_subJobs.end());
  EXPECT_FALSE(job.FindSubJob(nullptr, it));
  EXPECT_TRUE(it == job.m_subJobs.end());
  CSharingJob none;
  // The iterator still belongs to the other job's map. It has to be set to this job's end() even
  // though there is nothing to search, because iterators of different maps must not be compared.
  EXPECT_FALSE(none.FindSubJob(u"Tiles", it));
  EXPECT_TRUE(it == none.m_subJobs.end());
}

TEST(SharingLogger, MembersCopiesAndFailureStates) {
  CSharingLogger logger;
  EXPECT_FALSE(logger.IsInitialized());
  EXPECT_EQ(-1, logger.GetCurrentJobID());
  CSharingJob::SubJobMap subs{{u"Tiles", Sub(2, u"x")}};
  Fill(Access::Job(logger), &subs);
  // Written straight into the map, since Initialize would drop an empty name. The copy below has
  // to filter it out by itself.
  Access::Job(logger).m_subJobs.emplace(u"", Sub(9, u"direct"));
  // The handle needs more than 32 bits, so a copy that cut it to a LONG would be noticed.
  Access::Set(logger, 0x1122334455LL, true, u"log text");
  // The two entries differ only in their second number. The set keeps both only if its ordering
  // looks at that number as well.
  Access::Entries(logger).insert({1, 2});
  Access::Entries(logger).insert({1, 1});
  EXPECT_TRUE(logger.IsInitialized());
  EXPECT_EQ(7, logger.GetCurrentJobID());
  EXPECT_EQ(u"{guid}", logger.GetCurrentJobGUID().str());

  CSharingLogger copy(logger);
  EXPECT_EQ(0x1122334455LL, Access::Handle(copy));
  EXPECT_TRUE(copy.IsInitialized());
  EXPECT_EQ(u"log text", Access::Text(copy).str());
  EXPECT_EQ(2u, Access::Entries(copy).size());
  EXPECT_EQ(1u, Access::Job(copy).m_subJobs.size()) << "the copy has no sub-job without a name";

  CSharingLogger assigned;
  assigned = logger;
  // Job equality leaves the entries out, so they are compared on their own.
  EXPECT_EQ(Access::Entries(logger), Access::Entries(assigned));
  EXPECT_TRUE(Access::Job(assigned) == Access::Job(logger));
  assigned = assigned;
  EXPECT_EQ(2u, Access::Entries(assigned).size());

  // Reset clears the initialized flag and the current job only.
  logger.Reset();
  EXPECT_FALSE(logger.IsInitialized());
  ExpectReset(Access::Job(logger));
  EXPECT_EQ(u"log text", Access::Text(logger).str()) << "Reset leaves the rest";
  EXPECT_EQ(2u, Access::Entries(logger).size());

  // The failure states are 6, 7 and 8; their neighbours 5 and 9 mark both ends of the range.
  for (LONG status : {0, 5, 9, -6}) EXPECT_FALSE(Access::IsFailure(status)) << status;
  for (LONG status : {6, 7, 8}) EXPECT_TRUE(Access::IsFailure(status)) << status;
}

TEST(SharingInfo, ClearFreesWhatItOwnsAndRestoresItsValues) {
  // Some fields start at values other than 0, so clearing has to restore those instead of zeroing
  // the record.
  SharingInfo info;
  EXPECT_EQ(-1, info.m_number2);
  EXPECT_EQ(0x10000, info.m_number3);
  info.m_number1 = 9;
  info.m_value1 = 5;
  // The loop variable is a reference, so the strings land in the record, which then has to free
  // them.
  for (BSTR& b : info.m_texts) b = SysAllocString(u"text");
  // The other slots of this array are not filled, so clearing also meets strings that were never
  // set.
  info.m_moreTexts[1] = SysAllocString(u"more");
  info.m_arrays[0] = SafeArrayCreateVector(VT_UI1, 0, 16);
  info.m_flag2 = -1;
  ClearSharingInfo(info);
  EXPECT_EQ(0, info.m_number1);
  EXPECT_EQ(-1, info.m_number2);
  EXPECT_EQ(0x10000, info.m_number3 & info.m_number4);
  EXPECT_EQ(-1, info.m_value1);
  EXPECT_EQ(-1, info.m_value2);
  for (BSTR b : info.m_texts) EXPECT_EQ(nullptr, b);
  EXPECT_EQ(nullptr, info.m_moreTexts[1]);
  EXPECT_EQ(nullptr, info.m_arrays[0]);
  EXPECT_EQ(0, info.m_flag2);
  // Not cleared by hand: the record's destructor has to free it.
  info.m_texts[3] = SysAllocString(u"freed when the record goes (ASan tells)");
}

TEST(SharingFlags, SetAndClearedPerFlag) {
  EXPECT_FALSE(ServiceUtilities::GetSharingFlag(0));
  ServiceUtilities::SetSharingFlag(0, true);
  ServiceUtilities::SetSharingFlag(63, true);
  EXPECT_TRUE(ServiceUtilities::GetSharingFlag(0));
  EXPECT_TRUE(ServiceUtilities::GetSharingFlag(63));
  EXPECT_FALSE(ServiceUtilities::GetSharingFlag(1));
  // Numbers outside 0 to 63 are ignored when set and read as false; 64 and -1 are the nearest
  // ones.
  ServiceUtilities::SetSharingFlag(64, true);
  ServiceUtilities::SetSharingFlag(-1, true);
  EXPECT_FALSE(ServiceUtilities::GetSharingFlag(64));
  EXPECT_FALSE(ServiceUtilities::GetSharingFlag(-1));
  // The flags belong to no object and would outlast this test, so the two that were set are put
  // back.
  ServiceUtilities::SetSharingFlag(0, false);
  ServiceUtilities::SetSharingFlag(63, false);
  EXPECT_FALSE(ServiceUtilities::GetSharingFlag(0));
  EXPECT_FALSE(ServiceUtilities::GetSharingFlag(63));
}

TEST(SharingLogger, InitializedFromSharingInfoJson) {
  // Two rows have a null text. One really has no file; for the other, the oversized one, the loop
  // writes a file itself. The ID 4294967296 is 2^32 and would become 0 if it were cut to 32 bits.
  // The service name may be absent, but if present it has to be a string.
  const struct {
    const char* name;
    const char* text;  // null: no file
    HRESULT result;
  } cases[] = {
      {"whole", R"({"jobId": 7, "jobGuid": "{A}", "serviceName": "Roads"})", S_OK},
      {"without a service name", R"({"jobId": 7, "jobGuid": "{A}"})", S_OK},
      {"no file", nullptr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"not JSON", "{\"jobId\": 7,", E_INVALIDARG},
      {"not an object", "[1]", E_INVALIDARG},
      {"no job id", R"({"jobGuid": "{A}"})", E_INVALIDARG},
      {"a negative job id", R"({"jobId": -1, "jobGuid": "{A}"})", E_INVALIDARG},
      {"a job id beyond 32 bits", R"({"jobId": 4294967296, "jobGuid": "{A}"})", E_INVALIDARG},
      {"an empty job guid", R"({"jobId": 7, "jobGuid": ""})", E_INVALIDARG},
      {"a service name of another type", R"({"jobId": 7, "jobGuid": "{A}", "serviceName": 3})", E_INVALIDARG},
      {"above 1 MiB", nullptr, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A new folder for each row, so the row without a file cannot find one from an earlier row.
    tessiktest::TempFolder dir;
    if (k.text) dir.Write("SharingInfo.json", k.text);
    // The run of x alone is 1048576 bytes, so the JSON around it takes the file over 1 MiB. The
    // content is otherwise valid, which leaves the size as the only reason to refuse it.
    if (k.result == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE))
      dir.Write("SharingInfo.json", R"({"jobId": 7, "jobGuid": "{A}", "serviceName": ")" + std::string(1 << 20, 'x') + "\"}");
    CSharingLogger logger;
    SharingInfo info;
    EXPECT_EQ(k.result, ServiceUtilities::InitializeSharingLogger(dir.Path("SharingInfo.json"), logger, info));
    // A failure must leave both objects as they were made: no job ID, no guid and a 0 in the
    // record.
    const bool ok = k.result == S_OK;
    EXPECT_EQ(ok, logger.IsInitialized());
    EXPECT_EQ(ok ? 7 : -1, logger.GetCurrentJobID());
    EXPECT_EQ(ok ? u"{A}" : u"", logger.GetCurrentJobGUID().str());
    EXPECT_EQ(ok ? 7 : 0, info.m_number1);
  }
  CSharingLogger logger;
  SharingInfo info;
  EXPECT_EQ(E_INVALIDARG, ServiceUtilities::InitializeSharingLogger(nullptr, logger, info));
}

TEST(SharingLogger, LogWritesOneServerRecordAndTheJobStatus) {
  CSharingLogger logger;
  {
    platform::ScopedLogCapture log;
    // A logger that was not initialized writes nothing and returns S_FALSE. That is a success
    // code, so a caller that tests with FAILED carries on.
    EXPECT_EQ(S_FALSE, logger.Log(u"text", kovoLogEntryType{1}, kovoProcessStatus{3}, 10106, nullptr, false, u"src"));
    EXPECT_TRUE(log.Records().empty());
  }
  // The initialized flag is enough for logging; the handle stays 0 and no job has been filled in.
  Access::Set(logger, 0, true, u"");
  // The entry type selects the level: 0 gives 1, 2 gives 2, and 1 gives 100, as does the unlisted
  // 9. A detail follows the text after one space, and a null or empty one adds nothing, not even
  // the space.
  struct Case {
    LONG type, level;
    const OLECHAR* detail;
    const char16_t* text;
  } cases[] = {{0, 1, nullptr, u"Roads"}, {1, 100, u"", u"Roads"}, {2, 2, u"more", u"Roads more"}, {9, 100, nullptr, u"Roads"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A capture for each case, so its records come from this one call.
    platform::ScopedLogCapture log;
    EXPECT_EQ(S_OK, logger.Log(u"Roads", kovoLogEntryType{c.type}, kovoProcessStatus{4}, 10106, c.detail, false,
                               u"BasicMapCooker::DeleteTiles()"));
    const auto records = log.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(c.level, records[0].level);
    EXPECT_EQ(10106, records[0].code);
    EXPECT_EQ(u"BasicMapCooker::DeleteTiles()", records[0].source.str());
    EXPECT_EQ(c.text, records[0].text.str());
    // Log also stores the status and the entry type in the current job. The type is kept as given,
    // even the 9 that has no level of its own.
    EXPECT_EQ(4, static_cast<int>(logger.GetCurrentProcessStatus()));
    EXPECT_EQ(c.type, static_cast<LONG>(Access::Job(logger).m_logEntryType));
  }
}
