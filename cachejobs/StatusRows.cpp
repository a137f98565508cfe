// CacheUtils::StatusTables: job, job detail, task and level rows recorded, looked up, updated
// and cancelled. Every value is bound; each read-modify-write runs in one write transaction, so
// processes that update the same rows at once lose no delta.
#include <algorithm>
#include <cstdint>

#include "cachejobs/StatusSchema.h"
#include "cachejobs/StatusTablesInternal.h"
#include "cachestore/CacheFileNames.h"
#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "tessik/Messages.h"
#include "tessik/Module.h"
#include "tessik/StatusTables.h"

namespace CacheUtils {

using namespace status_schema;
using namespace status_rows;

namespace {

// GetTaskStatus answers with this word and S_OK when no row matches, which tells an unrecorded
// task apart from a failed lookup.
constexpr const OLECHAR* kMissing = u"Missing";

bool IsFinalTask(const String& status) { return Is(status, u"Succeeded") || Is(status, u"Failed"); }
bool HasText(BSTR text) { return text && SysStringLen(text) > 0; }
// The length is taken from the BSTR itself, and a null pointer becomes an empty String, so there
// is text to bind either way.
String TextOf(BSTR text) { return text ? String(text, static_cast<LONG>(SysStringLen(text))) : String(); }

// A count written back into a 32-bit field: a sum beyond its range stops at the range's end.
LONG Saturated(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Stops at the first value the buffer refuses. The values before it are in the buffer by then, so
// callers give up the insert on failure.
HRESULT PutValues(IRowBuffer* buffer, const std::vector<std::pair<LONG, Variant>>& values) {
  for (const auto& [at, value] : values) {
    HRESULT hr = buffer->put_Value(at, &value);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The buffered row goes in at the flush, so a value the class refuses is told there.
HRESULT InsertAndFlush(IInsertCursor* cursor, IRowBuffer* buffer) {
  Variant id;
  HRESULT hr = cursor->InsertRow(buffer, &id);
  if (FAILED(hr)) return hr;
  return cursor->Flush();
}

}  // namespace

// Tests the status folder only, not whether a geodatabase in it can be opened, so it works before
// InitializeStatusTables. An empty path is answered with VARIANT_FALSE and S_OK.
HRESULT StatusTables::StatusTablesExist(VARIANT_BOOL* exists) {
  if (!exists) return E_POINTER;
  *exists = !m_cachePath.IsEmpty() && File::IsDirectory(m_cachePath.c_str()) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Bundle, job and scale together name a task, and if several rows match, the first one decides.
// Scale is compared for equality, so pass the very value that was stored. The caller must free the
// returned string.
HRESULT StatusTables::GetTaskStatus(const OLECHAR* jobId, const OLECHAR* bundleName, double scale, BSTR* status) {
  if (!m_opened) return E_PENDING;
  if (!status) return E_POINTER;
  *status = nullptr;
  std::vector<ComPtr<IRow>> rows;
  HRESULT hr = FindRows(m_taskStatus.Get(), u"bundleName = ? AND JobID = ? AND Scale = ?",
                        {Variant(TextOf(bundleName)), Variant(TextOf(jobId)), Variant(scale)}, &rows);
  if (FAILED(hr)) return hr;
  const String word = rows.empty() ? String(kMissing) : TextAt(rows[0].Get(), kTSStatus);
  *status = word.AllocSysString();
  return *status ? S_OK : E_OUTOFMEMORY;
}

// Has two forms. With a worker id and workerOnly set, WorkerJobID alone is written. Otherwise
// status, bundle status, errors and tile count are all replaced, tileCount being a total and not a
// delta. workerOnly without a worker id therefore gives the full update.
HRESULT StatusTables::UpdateTaskStatus(double scale, LONG tileCount, IGeometry*, const OLECHAR* status,
                                       const OLECHAR* errors, const OLECHAR* jobId, const OLECHAR* bundleName,
                                       const OLECHAR* bundleStatus, BSTR workerJobId, bool workerOnly) {
  if (!m_opened) return E_PENDING;
  const String word = TextOf(status);
  const bool worker = HasText(workerJobId);
  const bool final = IsFinalTask(word);
  const std::vector<Variant> where = {Variant(TextOf(bundleName)), Variant(TextOf(jobId)), Variant(scale)};
  // Every question mark added to the text needs its value pushed in the same order. A succeeded
  // task with a worker id has 4 + 1 + 1 values to set and then 3 to match, 9 in all.
  auto run = [&](const String& errorText) {
    String sql = u"UPDATE TaskStatus SET ";
    std::vector<Variant> values;
    if (worker && workerOnly) {
      sql += u"WorkerJobID = ?";
      values.push_back(Variant(TextOf(workerJobId)));
    } else {
      sql += u"BundleStatus = ?, Status = ?, Errors = ?, tileCount = ?";
      values = {Variant(TextOf(bundleStatus)), Variant(word), Variant(errorText), Variant(tileCount)};
      if (final) {
        sql += u", EndTime = ?";
        values.push_back(Variant::FromDate(Now()));
      }
      if (worker) {
        sql += u", WorkerJobID = ?";
        values.push_back(Variant(TextOf(workerJobId)));
      }
    }
    sql += u" WHERE bundleName = ? AND JobID = ? AND Scale = ?";
    values.insert(values.end(), where.begin(), where.end());
    return Execute(m_workspace.Get(), sql.c_str(), values);
  };
  const HRESULT hr = run(TextOf(errors));
  if (SUCCEEDED(hr)) return hr;
  // Only a value the database refused (a text over its field's length) makes way for "Unknown";
  // after a busy database the caller's text is tried again as it was.
  const bool refused = hr == GDB_E_CONSTRAINT && !(worker && workerOnly);
  // One second try follows any failure, and its result is final. A worker-only update carries no
  // error text, so there is nothing to swap and the same statement runs again.
  return run(refused ? String(TessikMessages::IDS_TASK_STATUS_UNKNOWN, g_hResModule) : TextOf(errors));
}

// Adds a row without looking for an earlier one of the same task. BundleStatus and EndTime stay
// unset until UpdateTaskStatus writes them.
HRESULT StatusTables::InsertTaskStatus(double scale, LONG tileCount, IGeometry* geometry, const OLECHAR* status,
                                       const OLECHAR* errors, const OLECHAR* jobId, const OLECHAR* bundleName,
                                       BSTR workerJobId) {
  if (!m_opened) return E_PENDING;
  if (!geometry) return E_POINTER;
  // CreateClass makes TaskStatus without WorkerJobID, so the field is looked up by name and added
  // on first need, even when this call has no worker id. UpdateTaskStatus names the field in its
  // SQL.
  LONG workerAt = FieldAt(m_taskStatus.Get(), WorkerJobIDFieldName());
  HRESULT hr;
  if (workerAt < 0) {
    // Another process may add it first; adding it then finds it and succeeds.
    ComPtr<IFieldEdit> field;
    if (FAILED(hr = CreateObject(kFieldClass, &field))) return hr;
    field->put_Name(WorkerJobIDFieldName());
    field->put_Type(kovoFieldTypeString);
    if (FAILED(hr = m_taskStatus->AddField(field.As<IField>().Get()))) return hr;
    workerAt = FieldAt(m_taskStatus.Get(), WorkerJobIDFieldName());
  }
  // The buffer is made after the field has been added, so that it has a place for WorkerJobID.
  ComPtr<IInsertCursor> cursor;
  ComPtr<IFeatureBuffer> buffer;
  if (FAILED(hr = m_taskStatus->Insert(VARIANT_TRUE, &cursor)) || FAILED(hr = m_taskStatus->CreateFeatureBuffer(&buffer)))
    return hr;
  if (FAILED(hr = ClipToDomain(geometry, ClassSpatialReference(m_taskStatus.Get()).Get())) ||
      FAILED(hr = buffer->putref_Shape(geometry)))
    return hr;
  std::vector<std::pair<LONG, Variant>> values = {
      {kTSJobID, Variant(TextOf(jobId))},     {kTSScale, Variant(scale)},
      {kTSStatus, Variant(TextOf(status))},   {kTSErrors, Variant(TextOf(errors))},
      {kTSTileCount, Variant(tileCount)},     {kTSBundleName, Variant(TextOf(bundleName))},
      {kTSStartTime, Variant::FromDate(Now())}};
  if (HasText(workerJobId) && workerAt >= 0) values.push_back({workerAt, Variant(TextOf(workerJobId))});
  if (FAILED(hr = PutValues(buffer.Get(), values))) return hr;
  return InsertAndFlush(cursor.Get(), buffer.Get());
}

// Needs no open tables. Once the geodatabase is gone the whole folder goes with it. Every path
// returns S_OK, so a caller who must know the outcome has to ask StatusTablesExist.
HRESULT StatusTables::ClearStatusTables() {
  if (m_cachePath.IsEmpty() || !File::IsDirectory(m_cachePath.c_str())) return S_OK;
  const String gdb = FileSystemPath(m_cachePath).Append(names::kStatusGeodatabase).GetPath();
  // Refused while anyone has it open: the folder stays whole rather than lose its geodatabase
  // under a writer.
  if (File::Exists(gdb.c_str()) && geodatabase::DeleteFileGeodatabase(gdb.c_str()) != S_OK) return S_OK;
  File::DeleteDirectory(m_cachePath.c_str());
  return S_OK;
}

HRESULT StatusTables::InsertJobDetails(const OLECHAR* jobId, const OLECHAR* details, LONG numThreads,
                                       const OLECHAR* scales, const OLECHAR* jobType, IGeometry* geometry) {
  if (!m_opened) return E_PENDING;
  if (!geometry) return E_POINTER;
  ComPtr<IInsertCursor> cursor;
  ComPtr<IFeatureBuffer> buffer;
  HRESULT hr;
  if (FAILED(hr = m_jobDetails->Insert(VARIANT_TRUE, &cursor)) || FAILED(hr = m_jobDetails->CreateFeatureBuffer(&buffer)))
    return hr;
  geometry->putref_SpatialReference(ClassSpatialReference(m_jobDetails.Get()).Get());
  hr = PutValues(buffer.Get(), {{kJDJobID, Variant(TextOf(jobId))},
                                {kJDJobDetails, Variant(TextOf(details))},
                                {kJDNumThreads, Variant(numThreads)},
                                {kJDScales, Variant(TextOf(scales))},
                                {kJDJobType, Variant(TextOf(jobType))},
                                {kJDShape, Variant(static_cast<IUnknown*>(geometry))}});
  if (FAILED(hr)) return hr;
  return InsertAndFlush(cursor.Get(), buffer.Get());
}

// InsertJob writes one row per scale, each with its own word; CombinedWord reduces them to one for
// the whole job. Unlike GetTaskStatus, an unknown id is an error here, not a word.
HRESULT StatusTables::GetJobStatus(const OLECHAR* jobId, BSTR* status) {
  if (!m_opened) return E_PENDING;
  if (!status) return E_POINTER;
  *status = nullptr;
  std::vector<ComPtr<IRow>> rows;
  HRESULT hr = FindRows(m_jobStatus.Get(), u"JobID = ?", {Variant(TextOf(jobId))}, &rows);
  if (FAILED(hr)) return hr;
  // A job nobody recorded has not succeeded.
  if (rows.empty()) return E_FAIL;
  JobWords words;
  for (const auto& row : rows) words.Add(TextAt(row.Get(), kJSJobStatus));
  *status = SysAllocString(CombinedWord(words, WordOrder::kGetJobStatus));
  return *status ? S_OK : E_OUTOFMEMORY;
}

// A job that is processing is refused and keeps its old CancelJobID. An unknown job fails through
// GetJobStatus. Otherwise the id goes into every level row of the job.
HRESULT StatusTables::UpdateCancelJobID(const OLECHAR* jobId, const OLECHAR* cancelJobId) {
  if (!m_opened) return E_PENDING;
  // The word is looked at and the id written with no writer in between.
  return InWriteTransaction(m_workspace.Get(), [&] {
    BString word;
    HRESULT hr = GetJobStatus(jobId, &word);
    if (FAILED(hr)) return hr;
    if (Is(word.ToString(), kProcessing)) return STATUS_E_JOB_PROCESSING;
    return Execute(m_workspace.Get(), u"UPDATE JobStatus SET CancelJobID = ? WHERE JobID = ?",
                   {Variant(TextOf(cancelJobId)), Variant(TextOf(jobId))});
  });
}

// Entry i of expectedTiles and of tasks belongs to entry i of scales. Both may be longer than
// scales but not shorter, which is checked before anything is written. No scales means no rows and
// S_OK.
HRESULT StatusTables::InsertJob(const OLECHAR* jobId, const OLECHAR* jobType, BaseArray<double>& scales,
                                BaseArray<LONG>& expectedTiles, BaseArray<LONG>& tasks, IGeometry* geometry) {
  if (!m_opened) return E_PENDING;
  if (!geometry) return E_POINTER;
  if (expectedTiles.count < scales.count || tasks.count < scales.count) return E_INVALIDARG;
  ComPtr<IInsertCursor> cursor;
  ComPtr<IFeatureBuffer> buffer;
  HRESULT hr;
  if (FAILED(hr = m_jobStatus->Insert(VARIANT_TRUE, &cursor)) || FAILED(hr = m_jobStatus->CreateFeatureBuffer(&buffer)))
    return hr;
  if (FAILED(hr = ClipToDomain(geometry, ClassSpatialReference(m_jobStatus.Get()).Get()))) return hr;
  // One buffer serves all levels, so each pass sets every value again. Rows are flushed one by
  // one: if the third fails, the first two have already been flushed.
  for (int32_t i = 0; i < scales.count; ++i) {
    if (FAILED(hr = buffer->putref_Shape(geometry))) return hr;
    // CancelJobID starts as the job's own id until UpdateCancelJobID replaces it. ActualTiles,
    // DoneTasks and FailedTasks are first written by UpdateJobStatus.
    hr = PutValues(buffer.Get(), {{kJSScale, Variant(scales.elements[i])},
                                  {kJSExpectedTiles, Variant(expectedTiles.elements[i])},
                                  {kJSStartTime, Variant::FromDate(Now())},
                                  {kJSJobType, Variant(TextOf(jobType))},
                                  {kJSJobStatus, Variant(kSubmitted)},
                                  {kJSJobID, Variant(TextOf(jobId))},
                                  {kJSCancelJobID, Variant(TextOf(jobId))},
                                  {kJSPercent, Variant(0.0)},
                                  {kJSTotalTasks, Variant(tasks.elements[i])}});
    if (FAILED(hr) || FAILED(hr = InsertAndFlush(cursor.Get(), buffer.Get()))) return hr;
  }
  return S_OK;
}

// Reads the first JobDetails row of the job; without one the result is E_FAIL and a null geometry.
// On success the reference passes to the caller, who must release it.
HRESULT StatusTables::GetJobGeometry(const OLECHAR* jobId, IGeometry** geometry) {
  if (!m_opened) return E_PENDING;
  if (!geometry) return E_POINTER;
  *geometry = nullptr;
  std::vector<ComPtr<IRow>> rows;
  HRESULT hr = FindRows(m_jobDetails.Get(), u"JobID = ?", {Variant(TextOf(jobId))}, &rows);
  if (FAILED(hr)) return hr;
  if (rows.empty()) return E_FAIL;
  *geometry = GeometryAt(rows[0].Get(), kJDShape).Detach();
  return S_OK;
}

// The caller's record is written only after a row has been found, so it keeps its old contents on
// failure.
HRESULT StatusTables::GetJobDefinition(const OLECHAR* jobId, JobStatusDefinition* definition) {
  if (!m_opened) return E_PENDING;
  if (!definition) return E_POINTER;
  std::vector<ComPtr<IRow>> rows;
  HRESULT hr = FindRows(m_jobDetails.Get(), u"JobID = ?", {Variant(TextOf(jobId))}, &rows);
  if (FAILED(hr)) return hr;
  if (rows.empty()) return E_FAIL;
  IRow* row = rows[0].Get();
  definition->scales = TextAt(row, kJDScales);
  definition->geometry = GeometryAt(row, kJDShape);
  definition->jobType = TextAt(row, kJDJobType);
  definition->numThreads = static_cast<LONG>(CountAt(row, kJDNumThreads));
  return S_OK;
}

// The tile and task deltas are added to what the level's row holds, while percentComplete replaces
// the old figure. A level that InsertJob never recorded is E_FAIL; no row is made for it.
HRESULT StatusTables::UpdateJobStatus(const OLECHAR* jobId, double scale, LONG tileDelta, const OLECHAR* status,
                                      LONG percentComplete, LONG failedTaskDelta, LONG doneTaskDelta, bool final) {
  if (!m_opened) return E_PENDING;
  const std::vector<Variant> where = {Variant(scale), Variant(TextOf(jobId))};
  return InWriteTransaction(m_workspace.Get(), [&] {
    std::vector<ComPtr<IRow>> rows;
    HRESULT hr = FindRows(m_jobStatus.Get(), u"Scale = ? AND JobID = ?", where, &rows);
    if (FAILED(hr)) return hr;
    if (rows.empty()) return E_FAIL;
    IRow* row = rows[0].Get();
    // With 40 tiles stored, a delta of 10 and 200 expected, actual is 50 and percent 25. With 0
    // expected, percent is 0 and no division takes place. The sum stays in 64 bits until Saturated
    // narrows it for the field.
    const int64_t actual = CountAt(row, kJSActualTiles) + tileDelta;
    const int64_t expected = CountAt(row, kJSExpectedTiles);
    const double percent = expected ? static_cast<double>(actual) / static_cast<double>(expected) * 100.0 : 0.0;
    // The stored word can overrule the given one: cancelled or failed does not undo a level that
    // is done, and done does not hide an earlier partial error.
    const String given = TextOf(status), stored = TextAt(row, kJSJobStatus);
    String word = given;
    if ((Is(given, kCanceled) || Is(given, kFailed)) && Is(stored, kDone)) word = kDone;
    else if (Is(given, kDone) && Is(stored, kPartialError)) word = stored;
    // Needed before the word is settled. A stored partial error with 2 failed tasks and a delta of
    // -2 leaves 0, so a given done, just turned back into the partial error, ends as done after
    // all.
    const int64_t failed = CountAt(row, kJSFailedTasks) + failedTaskDelta;
    const int64_t done = CountAt(row, kJSDoneTasks) + doneTaskDelta;
    // Only a level that is partial for its failures is done once none is left; a word the caller
    // gives (processing, cancelled, failed) stands.
    if (failed == 0 && Is(word, kPartialError)) word = kDone;
    // percent is the ratio worked out above and PercentComplete the caller's own figure; the two
    // need not agree.
    String sql = u"UPDATE JobStatus SET percent = ?, ActualTiles = ?, PercentComplete = ?, FailedTasks = ?, "
                 u"DoneTasks = ?, JobStatus = ?";
    std::vector<Variant> values = {Variant(percent),           Variant(Saturated(actual)), Variant(percentComplete),
                                   Variant(Saturated(failed)), Variant(Saturated(done)),   Variant(word)};
    if (final || Is(word, kDone)) {
      sql += u", EndTime = ?";
      values.push_back(Variant::FromDate(Now()));
    }
    sql += u" WHERE Scale = ? AND JobID = ?";
    values.insert(values.end(), where.begin(), where.end());
    return Execute(m_workspace.Get(), sql.c_str(), values);
  });
}

// Changes the CacheStatus row of one scale and derives its percentage and word afresh. running
// sets only the IsRunning text, while the word Running comes from state, so a caller who wants
// both must pass both.
HRESULT StatusTables::UpdateCacheStatus(double scale, LONG tileDelta, const OLECHAR* state, double sizeDelta,
                                        bool running) {
  if (!m_opened) return E_PENDING;
  return InWriteTransaction(m_workspace.Get(), [&] {
    ComPtr<IQueryFilter> filter;
    HRESULT hr = MakeFilter(u"scale = ?", {Variant(scale)}, filter);
    ComPtr<ICursor> cursor;
    ComPtr<IRow> row;
    if (FAILED(hr) || FAILED(hr = m_cacheStatus->Update(filter.Get(), VARIANT_FALSE, &cursor)) ||
        FAILED(hr = cursor->NextRow(&row)))
      return hr;
    if (hr != S_OK) return E_FAIL;
    ComPtr<IUpdateCursor> update = cursor.As<IUpdateCursor>();
    if (!update) return E_NOINTERFACE;
    // The count has a floor of 0: 5 stored with a delta of -8 gives 0, not -3.
    const double actual = std::max(0.0, NumberAt(row.Get(), kCSActualTiles) + tileDelta);
    const double expected = NumberAt(row.Get(), kCSExpectedTiles);
    const double percent = expected != 0 ? actual / expected * 100.0 : 0.0;
    // The tests run in order, so Running wins over the counts, and 0 tiles is Empty even when 0
    // are expected. Equal counts divide to exactly 1, so 200 of 200 is Complete, while 50 of 200
    // gives 25 and Partial.
    const OLECHAR* word = Is(TextOf(state), u"Running") ? u"Running"
                          : actual == 0                 ? u"Empty"
                          : percent == 100.0            ? u"Complete"
                          : percent > 0 && percent < 100 ? u"Partial"
                                                         : u"";
    std::vector<std::pair<LONG, Variant>> values = {{kCSPercent, Variant(percent)},
                                                    {kCSActualTiles, Variant(actual)},
                                                    {kCSStatus, Variant(word)},
                                                    {kCSIsRunning, Variant(running ? u"true" : u"false")}};
    // A sizeDelta of -1.0 means no change rather than a decrease of one, and SizeOnDisk is then
    // not written.
    if (sizeDelta != -1.0)
      values.push_back({kCSSizeOnDisk, Variant(std::max(0.0, NumberAt(row.Get(), kCSSizeOnDisk) + sizeDelta))});
    for (const auto& [at, value] : values)
      if (FAILED(hr = row->put_Value(at, &value))) return hr;
    return update->UpdateRow(row.Get());
  });
}

}  // namespace CacheUtils
