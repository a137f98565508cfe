// CacheUtils::StatusTables: the JSON reports of level fill states, job lists, job summaries,
// details and status, and pages of failed tasks. Reports only read; fields are found by name.
#include <algorithm>

#include "cachejobs/StatusSchema.h"
#include "platform/model/geodatabase/DataSources.h"
#include "cachejobs/StatusTablesInternal.h"
#include "tessik/StatusTables.h"

namespace CacheUtils {

using namespace status_schema;
using namespace status_rows;

namespace {

// The fields a report reads, found by name in the class.
struct Fields {
  // Keeps a bare pointer without a reference, so the class must outlive this object. Each lookup
  // searches the class again, which is why the reports fetch their positions once, ahead of the
  // row loop.
  explicit Fields(IFeatureClass* fc) : fc_(fc) {}
  LONG operator[](const OLECHAR* name) const { return FieldAt(fc_, name); }
  IFeatureClass* fc_;
};

HRESULT NewObject(ComPtr<IJSONObject>& out) { return CreateObject(CLSID_JSONObject, &out); }
HRESULT NewArray(ComPtr<IJSONArray>& out) { return CreateObject(CLSID_JSONArray, &out); }

// The rows of a query definition over the class (its dataset names its workspace).
HRESULT Evaluate(IFeatureClass* fc, const OLECHAR* subFields, const OLECHAR* prefix, const OLECHAR* postfix,
                 ComPtr<ICursor>& out) {
  // The query definition takes a table name and comes from a workspace, and both are obtained from
  // the class itself, so callers need only the class.
  ComPtr<IDataset> dataset = ComPtr<IDataset>::QueryFrom(fc);
  ComPtr<IWorkspace> workspace;
  BString name;
  HRESULT hr;
  if (!dataset) return E_NOINTERFACE;
  if (FAILED(hr = dataset->get_Workspace(&workspace)) || FAILED(hr = dataset->get_Name(&name))) return hr;
  ComPtr<IFeatureWorkspace> fw = workspace.As<IFeatureWorkspace>();
  ComPtr<IQueryDef> def;
  if (!fw) return E_NOINTERFACE;
  if (FAILED(hr = fw->CreateQueryDef(&def))) return hr;
  def->put_Tables(name);
  def->put_SubFields(subFields);
  // Prefix and postfix can only be set through IQueryDef2. Where the definition does not offer it,
  // the query runs without them, so rows may repeat and come unordered.
  if (ComPtr<IQueryDef2> def2 = def.As<IQueryDef2>()) {
    def2->put_PrefixClause(prefix);
    def2->put_PostfixClause(postfix);
  }
  return def->Evaluate(&out);
}

}  // namespace

// The bounds are scales in either order and both ends count: 5000 and 1000 keep every level from
// 1000 to 5000. Two zeros select all levels. A level outside the range is not listed and does not
// set running either.
HRESULT StatusTables::ReportSummaryStatus(double a, double b, IJSONArray* levels, bool* running) {
  if (!m_opened) return E_PENDING;
  if (!levels || !running) return E_POINTER;
  const double low = std::min(a, b), high = std::max(a, b);
  const bool all = a == 0 && b == 0;
  levels->RemoveAll();
  *running = false;
  ComPtr<ITableSort> sort;
  ComPtr<IQueryFilter> filter;
  ComPtr<ICursor> rows;
  HRESULT hr;
  if (FAILED(hr = CreateObject(kTableSortClass, &sort)) || FAILED(hr = CreateObject(kQueryFilterClass, &filter))) return hr;
  sort->putref_QueryFilter(filter.Get());
  sort->putref_Table(m_cacheStatus.As<ITable>().Get());
  sort->put_Fields(LevelScaleFieldName());
  // VARIANT_FALSE asks for descending order, so the level with the largest scale value is listed
  // first.
  sort->put_Ascending(LevelScaleFieldName(), VARIANT_FALSE);
  if (FAILED(sort->Sort(nullptr)) || FAILED(sort->get_Rows(&rows))) return E_FAIL;
  ComPtr<IRow> row;
  // This fetch tells an empty table from a filled one and also supplies the first row of the loop
  // below, which therefore tests at its end.
  if (rows->NextRow(&row) != S_OK) return E_FAIL;  // no level row at all
  std::vector<Level> lods;
  if (FAILED(hr = ReadLevels(m_cachePath, LevelFiles::kXmlThenJson, &lods))) return hr;
  const Fields f(m_cacheStatus.Get());
  const LONG scaleAt = f[LevelScaleFieldName()], percentAt = f[PercentFieldName()],
             expectedAt = f[ExpectedTilesFieldName()], actualAt = f[ActualTilesFieldName()], statusAt = f[StatusFieldName()],
             sizeAt = f[u"SizeOnDisk"], runningAt = f[u"IsRunning"];
  do {
    const double scale = NumberAt(row.Get(), scaleAt);
    // In a do loop, continue jumps to the condition, so the next row is still fetched and a
    // skipped level cannot stall the loop.
    if (!all && (scale < low || scale > high)) continue;
    ComPtr<IJSONObject> o;
    if (FAILED(hr = NewObject(o)) || FAILED(hr = o->AddDouble(u"scale", scale))) return hr;
    // A row whose scale is in no configuration file is still reported, only without levelID and
    // pixelSize. JobReport is stricter and fails in that case.
    if (const Level* level = LevelOfScale(lods, scale)) {
      if (FAILED(hr = o->AddLong(u"levelID", level->id)) || FAILED(hr = o->AddDouble(u"pixelSize", level->resolution)))
        return hr;
    }
    const String isRunning = TextAt(row.Get(), runningAt);
    if (FAILED(hr = o->AddDouble(u"percent", NumberAt(row.Get(), percentAt))) ||
        FAILED(hr = o->AddDouble(u"expectedTileCount", NumberAt(row.Get(), expectedAt))) ||
        FAILED(hr = o->AddDouble(u"tileCount", NumberAt(row.Get(), actualAt))) ||
        FAILED(hr = o->AddString(u"status", TextAt(row.Get(), statusAt).c_str())) ||
        FAILED(hr = o->AddDouble(u"tilesSize", NumberAt(row.Get(), sizeAt))) ||
        FAILED(hr = o->AddString(u"isRunning", isRunning.c_str())))
      return hr;
    if (Is(isRunning, u"true")) *running = true;
    if (FAILED(hr = levels->AddJSONObject(o.Get()))) return hr;
  } while ((hr = rows->NextRow(row.ReleaseAndGetAddressOf())) == S_OK);
  // The loop also ends on a failed fetch, which is passed on here; the plain end of rows becomes
  // S_OK. After a failure the array may already hold some levels.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT StatusTables::ReportJobIDs(IJSONObject* json) {
  if (!m_opened) return E_PENDING;
  if (!json) return E_POINTER;
  ComPtr<ICursor> rows;
  // A job has one row per scale in this class, so without DISTINCT its ID would come back once for
  // each level.
  HRESULT hr = Evaluate(m_jobStatus.Get(), u"DISTINCT(JobID)", u"", u"", rows);
  if (FAILED(hr)) return hr;
  String ids;
  ComPtr<IRow> row;
  // The separator goes in front of every ID but the first, so J1 and J2 give J1;J2 with nothing
  // trailing. With no rows, jobIds is an empty string.
  for (bool first = true; rows->NextRow(row.ReleaseAndGetAddressOf()) == S_OK; first = false) {
    if (!first) ids += u";";
    ids += TextAt(row.Get(), 0);
  }
  return json->AddString(u"jobIds", ids.c_str());
}

HRESULT StatusTables::ReportJobsSummary(IJSONObject* json) {
  if (!m_opened) return E_PENDING;
  if (!json) return E_POINTER;
  ComPtr<ICursor> rows;
  ComPtr<IJSONArray> jobs;
  // DISTINCT applies to the pair of fields, so a job is listed once as long as all its rows carry
  // the same StartTime. The newest job comes first.
  HRESULT hr = Evaluate(m_jobStatus.Get(), u"JobID, StartTime", u"DISTINCT", u"ORDER BY StartTime DESC", rows);
  if (FAILED(hr) || FAILED(hr = NewArray(jobs))) return hr;
  LONG total = 0;
  ComPtr<IRow> row;
  // One job whose summary fails ends the whole report, and neither total nor jobs is then written
  // to the JSON.
  while (rows->NextRow(row.ReleaseAndGetAddressOf()) == S_OK) {
    ComPtr<IJSONObject> job;
    if (FAILED(hr = NewObject(job)) || FAILED(hr = ReportJobSummary(TextAt(row.Get(), 0).c_str(), job.Get())) ||
        FAILED(hr = jobs->AddJSONObject(job.Get())))
      return hr;
    ++total;
  }
  json->AddLong(u"total", total);
  json->AddJSONArray(u"jobs", jobs.Get());
  return S_OK;
}

HRESULT StatusTables::ReportJobSummary(const OLECHAR* jobId, IJSONObject* json) { return JobReport(jobId, json, false); }

HRESULT StatusTables::ReportJobStatus(const OLECHAR* jobId, IJSONObject* json) { return JobReport(jobId, json, true); }

// The summary (status false) and the status report of a job: the same rows, levels and keys
// in their own orders.
HRESULT StatusTables::JobReport(const OLECHAR* jobId, IJSONObject* json, bool status) {
  if (!m_opened) return E_PENDING;
  if (!json) return E_POINTER;
  std::vector<Level> lods;
  // The status report relies on conf.xml alone. The summary accepts either file, and levels read
  // from conf.xml replace those from root.json.
  HRESULT hr = ReadLevels(m_cachePath, status ? LevelFiles::kXmlOnly : LevelFiles::kJsonThenXml, &lods);
  if (FAILED(hr)) return hr;
  std::vector<ComPtr<IRow>> rows;
  if (FAILED(hr = FindRows(m_jobStatus.Get(), u"JobID = ?", {Variant(TextOf(jobId))}, &rows))) return hr;
  // A job without rows is no job: nothing to report as done.
  if (rows.empty()) return E_FAIL;
  const Fields f(m_jobStatus.Get());
  const LONG wordAt = f[u"JobStatus"], cancelAt = f[u"CancelJobID"], shapeAt = f[ShapeFieldName()],
             startAt = f[StartTimeFieldName()], endAt = f[EndTimeFieldName()], scaleAt = f[ScaleFieldName()],
             actualAt = f[ActualTilesFieldName()], expectedAt = f[ExpectedTilesFieldName()], typeAt = f[u"JobType"],
             totalAt = f[u"TotalTasks"], doneAt = f[u"DoneTasks"], failedAt = f[u"FailedTasks"];
  JobWords words;
  String cancel, jobType;
  ComPtr<IGeometry> shape;
  Variant start, end;
  int64_t sumActual = 0, sumExpected = 0, sumTotal = 0, sumDone = 0, sumFailed = 0;
  ComPtr<IJSONArray> perLevel;
  if (FAILED(hr = NewArray(perLevel))) return hr;
  // Counts and status words gather over all rows, but cancel, jobType, shape, start and end are
  // overwritten each time, so the last row decides them. They are meant as values of the job,
  // repeated in its level rows.
  for (const auto& r : rows) {
    IRow* row = r.Get();
    const String word = TextAt(row, wordAt);
    words.Add(word);
    cancel = TextAt(row, cancelAt);
    jobType = TextAt(row, typeAt);
    shape = GeometryAt(row, shapeAt);
    start = ValueAt(row, startAt);
    end = ValueAt(row, endAt);
    // The match is by exact scale. One row without a matching level fails the report, since its
    // entry could not be given a level ID.
    const Level* level = LevelOfScale(lods, NumberAt(row, scaleAt));
    if (!level) return E_FAIL;
    const int64_t actual = CountAt(row, actualAt), expected = CountAt(row, expectedAt), total = CountAt(row, totalAt),
                  done = CountAt(row, doneAt), failed = CountAt(row, failedAt);
    sumActual += actual, sumExpected += expected, sumTotal += total, sumDone += done, sumFailed += failed;
    ComPtr<IJSONObject> o;
    if (FAILED(hr = NewObject(o))) return hr;
    o->AddDouble(status ? u"level" : u"levelID", level->id);
    AddCount(o.Get(), u"tileCount", actual);
    AddCount(o.Get(), u"expectedTileCount", expected);
    o->AddString(u"status", word.c_str());
    if (status) {
      AddCount(o.Get(), u"numTasks", total);
      // What is neither done nor failed counts as in progress: 100 tasks with 60 done and 5 failed
      // leave 35. In a canceled level nothing is running any more, so the number is 0.
      AddCount(o.Get(), u"numProcessingTasks", Is(word, kCanceled) ? 0 : total - done - failed);
      AddCount(o.Get(), u"numErrorTasks", failed);
      AddCount(o.Get(), u"numDoneTasks", done);
    }
    if (FAILED(hr = perLevel->AddJSONObject(o.Get()))) return hr;
  }
  // The job's word can only be chosen after the loop, because any row may add a status that
  // outranks the others. Both reports gather the same facts but rank them differently.
  const OLECHAR* combined = CombinedWord(words, status ? WordOrder::kJobStatus : WordOrder::kJobSummary);
  json->AddString(u"jobId", TextOf(jobId).c_str());
  json->AddString(u"cancelJobID", cancel.c_str());
  json->AddString(u"jobStatus", combined);
  json->AddDouble(u"startTime", UnixSecondsOf(start));
  json->AddDouble(u"lastTime", UnixSecondsOf(end));
  // The level list is added even if the extent fails, and the extent's result is what the caller
  // gets.
  if (!status) {
    hr = AddExtent(json, shape.Get());
    json->AddJSONArray(u"lodInfos", perLevel.Get());
    return hr;
  }
  AddCount(json, u"estimatedNumTiles", sumExpected);
  AddCount(json, u"numTiles", sumActual);
  AddCount(json, u"numTasks", sumTotal);
  AddCount(json, u"numDoneTasks", sumDone);
  json->AddString(u"jobType", jobType.c_str());
  AddCount(json, u"numErrorTasks", sumFailed);
  // The tasks left over count as canceled only if Canceled is the word chosen for the whole job.
  // With 100 tasks, 60 done and 5 failed, that makes 35; under any other word it is 0.
  AddCount(json, u"numCanceledTasks", Is(combined, kCanceled) ? sumTotal - sumDone - sumFailed : 0);
  // No tasks counted: nothing of them is complete (rather than a division by zero).
  const double complete = sumExpected > 0 && sumTotal > 0 ? static_cast<double>(sumDone) / static_cast<double>(sumTotal) * 100.0 : 0.0;
  // The cast drops the fraction, so 199 of 200 tasks, or 99.5 percent, are shown as 99. The share
  // is taken from tasks, not tiles, yet it stays 0 while no tiles are expected.
  json->AddLong(u"percentComplete", static_cast<LONG>(complete));
  json->AddJSONArray(u"levelStats", perLevel.Get());
  return AddExtent(json, shape.Get());
}

HRESULT StatusTables::ReportJobDetails(const OLECHAR* jobId, IJSONObject* json) {
  if (!m_opened) return E_PENDING;
  if (!json) return E_POINTER;
  std::vector<ComPtr<IRow>> rows;
  HRESULT hr = FindRows(m_jobDetails.Get(), u"JobID = ?", {Variant(TextOf(jobId))}, &rows);
  if (FAILED(hr)) return hr;
  if (rows.empty()) return E_FAIL;
  // Only the first matching row is read; further rows for the same job are ignored.
  json->AddString(u"jobDetails", TextAt(rows[0].Get(), FieldAt(m_jobDetails.Get(), u"JobDetails")).c_str());
  return S_OK;
}

// Reports one page of a level's failed tasks. firstIndex counts from zero over the matching rows,
// and count limits the page; a count of 0 still reports the total with an empty list.
HRESULT StatusTables::ReportErrors(const OLECHAR* jobId, LONG levelId, LONG firstIndex, LONG count, IJSONObject* json) {
  if (!m_opened) return E_PENDING;
  if (!json) return E_POINTER;
  if (firstIndex < 0 || count < 0) return E_INVALIDARG;
  std::vector<Level> lods;
  HRESULT hr = ReadLevels(m_cachePath, LevelFiles::kXmlOnly, &lods);
  if (FAILED(hr)) return hr;
  const Level* level = nullptr;
  // Should an ID occur twice, the first level wins. The task rows hold a scale instead of a level
  // ID, so the ID has to be translated before the query.
  for (const Level& l : lods)
    if (!level && l.id == levelId) level = &l;
  if (!level) return E_FAIL;
  // Words compare without regard to case here too.
  const OLECHAR* where = u"JobID = ? AND Scale = ? AND lower(Status) = lower(?)";
  // The values fill the question marks by position, so their order must follow that of the where
  // clause.
  const std::vector<Variant> values = {Variant(TextOf(jobId)), Variant(level->scale), Variant(u"Failed")};
  std::vector<ComPtr<IRow>> rows;
  ComPtr<IQueryFilter> filter;
  LONGLONG total = 0;
  ComPtr<ITable> table = m_taskStatus.As<ITable>();
  // All matching rows are fetched and the page is cut from them in memory. The count uses the same
  // clause and values, so total covers every failed task of the level and not just the page.
  if (FAILED(hr = FindRows(m_taskStatus.Get(), where, values, &rows)) || FAILED(hr = MakeFilter(where, values, filter)) ||
      FAILED(hr = table->RowCount(filter.Get(), &total)))
    return hr;
  // An index past the end succeeds and leaves the JSON untouched. An index equal to the number of
  // rows goes on: with 10 rows, 10 writes an empty page with its total, while 11 writes nothing.
  if (static_cast<size_t>(firstIndex) > rows.size()) return S_OK;
  const Fields f(m_taskStatus.Get());
  const LONG tilesAt = f[TileCountFieldName()], errorsAt = f[u"Errors"], statusAt = f[StatusFieldName()],
             startAt = f[StartTimeFieldName()], endAt = f[EndTimeFieldName()], shapeAt = f[ShapeFieldName()];
  ComPtr<IJSONArray> tasks;
  if (FAILED(hr = NewArray(tasks))) return hr;
  LONG appended = 0;
  // Ends at the last row or once the page is full. With 25 rows, a firstIndex of 20 and a count of
  // 10, five tasks are added, so startId is 20 and endId 25. endId is thus one past the last task
  // and serves as the next firstIndex.
  for (size_t i = static_cast<size_t>(firstIndex); i < rows.size() && appended < count; ++i, ++appended) {
    IRow* row = rows[i].Get();
    ComPtr<IJSONObject> o;
    if (FAILED(hr = NewObject(o))) return hr;
    AddCount(o.Get(), u"tileCount", CountAt(row, tilesAt));
    o->AddString(u"message", TextAt(row, errorsAt).c_str());
    o->AddString(u"status", TextAt(row, statusAt).c_str());
    o->AddDouble(u"submitTime", UnixSecondsOf(ValueAt(row, startAt)));
    o->AddDouble(u"lastTime", UnixSecondsOf(ValueAt(row, endAt)));
    const Variant stored = ValueAt(row, shapeAt);
    // AddExtent fails on a missing shape, so a task stored without one is listed without an extent
    // instead of ending the report.
    if (stored.vt == VT_UNKNOWN || stored.vt == VT_DISPATCH) {
      if (FAILED(hr = AddExtent(o.Get(), GeometryAt(row, shapeAt).Get()))) return hr;
    }
    if (FAILED(hr = tasks->AddJSONObject(o.Get()))) return hr;
  }
  json->AddDouble(u"level", levelId);
  ComPtr<IJSONObject2> wide = ComPtr<IJSONObject2>::QueryFrom(json);
  if (wide) wide->AddLongLong(u"total", total);
  else json->AddLong(u"total", static_cast<LONG>(total));
  json->AddLong(u"startId", firstIndex);
  json->AddLong(u"endId", firstIndex + appended);
  json->AddJSONArray(u"tasks", tasks.Get());
  return S_OK;
}

}  // namespace CacheUtils
