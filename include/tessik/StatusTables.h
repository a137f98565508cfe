#pragma once
// The status geodatabase of one cache: "Status.gdb" in a status folder, with the classes
// JobDetails (one row per job), JobStatus (per job and scale), TaskStatus (per job, scale and
// bundle) and CacheStatus (per level of the tiling scheme). See docs/STATUS_GDB.md for the
// schema and the file layout.
//
// A StatusTables object binds to the status folder, opens the geodatabase or makes it from the
// description files beside it ("conf.xml" with "conf.cdi", or "root.json"), brings an older
// TaskStatus up to date, reconciles the level rows with changed levels, disconnects and deletes.
// A new geodatabase is built under a hidden name and renamed into place, so other processes see
// it whole or not at all; of several processes creating one at once, one wins and the others
// open its result. Operations that need an opened object answer E_PENDING before a successful
// InitializeStatusTables, after DeleteCacheStatus and after a successful DisconnectWorkspace.
//
// Job, task and level rows are recorded and updated here too, and reported as JSON. Values go
// into statements bound, never as text; every read-modify-write runs in one write transaction,
// so processes updating the same rows at once lose no delta. Words (job, task and level states)
// compare without regard to case and are stored as given.
//
// One object is used by one thread at a time. Copies share the workspace and its classes.
#include "platform/basekit/String.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/geodatabase/Geodatabase.h"
#include "platform/model/json/JSON.h"
#include "platform/win/Time.h"
#include "tessik/BaseArray.h"
#include "tessik/Export.h"

namespace CacheUtils {

// The cancel job id of a job whose combined word is "PROCESSING" is not changed.
constexpr HRESULT STATUS_E_JOB_PROCESSING = static_cast<HRESULT>(0x80040341u);

// Unix seconds of the time as if it were UTC (100-ns FILETIME units from 1970 over 10^7,
// truncated); a time SystemTimeToFileTime refuses counts from FILETIME 0.
TESSIK_API void SystemTimeToTime_t(const SYSTEMTIME* time, LONGLONG* seconds);

// A job's definition as JobDetails holds it.
class TESSIK_API JobStatusDefinition {
 public:
  JobStatusDefinition();
  JobStatusDefinition(const JobStatusDefinition& other);
  JobStatusDefinition& operator=(const JobStatusDefinition& other);
  ~JobStatusDefinition();

  String scales;
  ComPtr<IGeometry> geometry;  // shared by copies
  String jobType;
  LONG numThreads;
};

class TESSIK_API CacheStatusInfo {
 public:
  CacheStatusInfo();
  CacheStatusInfo(const CacheStatusInfo& other);
  CacheStatusInfo& operator=(const CacheStatusInfo& other);

  bool flag;
  LONG count;
  BaseArray<double> scales;
};

class TESSIK_API LevelStatusInfo {
 public:
  LevelStatusInfo();
  LevelStatusInfo& operator=(const LevelStatusInfo& other);

  LONG level;
  double value;
  bool flag;
};

class TESSIK_API StatusTables {
 public:
  StatusTables();
  explicit StatusTables(const String& statusFolder);
  StatusTables(const StatusTables& other);
  StatusTables& operator=(const StatusTables& other);
  // Releases the classes and the workspace; nothing is disconnected or deleted.
  ~StatusTables();

  // The status folder for what follows; an opened object stays opened on its geodatabase.
  HRESULT put_cachePath(const String& statusFolder);

  // Opens Status.gdb of the status folder (making the folder when missing), or, when there is
  // none and create is set, makes it from the description files (E_FAIL without either, and
  // then no Status.gdb). E_PENDING when there is none and create is clear; any other failure to
  // open it is returned as it is. Adds "BundleStatus" to a TaskStatus that lacks it.
  HRESULT InitializeStatusTables(bool create);
  // Makes the four classes from the tiling scheme and the cache extent (which is clipped to the
  // scheme's XY domain in place) and seeds CacheStatus. With a null workspace the geodatabase
  // "<name>.gdb" ("Status.gdb" for an empty name) is made first; otherwise the classes go into
  // the object's own open workspace. E_FAIL without a tiling scheme, its spatial reference or an
  // extent.
  HRESULT InitializeStatusTables(IWorkspace* workspace, ITileCacheInfo* tilingScheme, IEnvelope* extent, String name);

  // Releases everything, then deletes Status.gdb of the status folder: E_FAIL while a workspace
  // (in this process or another) has it open, E_INVALIDARG for an empty status folder path.
  HRESULT DeleteCacheStatus();
  // Disconnects the workspace (its classes fail from then on) and, on success, closes the object.
  HRESULT DisconnectWorkspace();
  // Leaves the record as it is.
  HRESULT ReportStatusInfo(CacheStatusInfo* info);

  // Reconciles CacheStatus with the levels of conf.xml: a row for each level that has none,
  // estimated over the extent of conf.cdi; rows whose scale is no level's are deleted. Runs in
  // one write transaction, so concurrent updaters add no level twice. E_FAIL without conf.xml
  // or when conf.cdi holds no envelope.
  HRESULT UpdateCacheScales();

  // ---- rows (null texts count as empty; the worker job id counts only when it has characters)

  // VARIANT_TRUE when the status folder exists; needs no open object.
  HRESULT StatusTablesExist(VARIANT_BOOL* exists);
  // The Status of the task's row, or "Missing" when it has none.
  HRESULT GetTaskStatus(const OLECHAR* jobId, const OLECHAR* bundleName, double scale, BSTR* status);
  // One statement on the task's rows: with a worker id and workerOnly, WorkerJobID alone; else
  // BundleStatus, Status, Errors, tileCount, EndTime (now) when the status is "Succeeded" or
  // "Failed", and WorkerJobID when one is given. A failed statement is run once more: with
  // Errors "Unknown" when the database refused a value, else as it was. The geometry is not used.
  HRESULT UpdateTaskStatus(double scale, LONG tileCount, IGeometry* geometry, const OLECHAR* status,
                           const OLECHAR* errors, const OLECHAR* jobId, const OLECHAR* bundleName,
                           const OLECHAR* bundleStatus, BSTR workerJobId, bool workerOnly);
  // Inserts a task row (StartTime now) with the geometry in TaskStatus's spatial reference,
  // clipped to its domain in place; adds WorkerJobID to an older TaskStatus first.
  HRESULT InsertTaskStatus(double scale, LONG tileCount, IGeometry* geometry, const OLECHAR* status,
                           const OLECHAR* errors, const OLECHAR* jobId, const OLECHAR* bundleName, BSTR workerJobId);
  // Deletes the status folder with all it holds; nothing for an empty path, nor while a workspace
  // anywhere (this object's included) has Status.gdb open. Always S_OK; needs no open object.
  HRESULT ClearStatusTables();
  HRESULT InsertJobDetails(const OLECHAR* jobId, const OLECHAR* details, LONG numThreads, const OLECHAR* scales,
                           const OLECHAR* jobType, IGeometry* geometry);
  // The combined word of the job's rows: "PROCESSING" when one holds "PROCESSING" or "SUBMITTED",
  // else "CANCELED", else "PARTIALERROR" (for "ERROR" or "PARTIALERROR"), else "FAILED", else
  // "DONE". E_FAIL for a job without rows.
  HRESULT GetJobStatus(const OLECHAR* jobId, BSTR* status);
  // Sets CancelJobID on the job's rows unless it is processing (STATUS_E_JOB_PROCESSING).
  HRESULT UpdateCancelJobID(const OLECHAR* jobId, const OLECHAR* cancelJobId);
  // One "SUBMITTED" row per scale; E_INVALIDARG when a count array is shorter than the scales.
  HRESULT InsertJob(const OLECHAR* jobId, const OLECHAR* jobType, BaseArray<double>& scales,
                    BaseArray<LONG>& expectedTiles, BaseArray<LONG>& tasks, IGeometry* geometry);
  HRESULT GetJobGeometry(const OLECHAR* jobId, IGeometry** geometry);
  HRESULT GetJobDefinition(const OLECHAR* jobId, JobStatusDefinition* definition);
  // Adds the deltas to the job's row of that scale and sets its word (see docs/STATUS_GDB.md,
  // "Row updates"); E_FAIL when there is no such row.
  HRESULT UpdateJobStatus(const OLECHAR* jobId, double scale, LONG tileDelta, const OLECHAR* status,
                          LONG percentComplete, LONG failedTaskDelta, LONG doneTaskDelta, bool final);
  // Adds the deltas to the level's row (ActualTiles and SizeOnDisk not below 0; a size delta of
  // -1.0 keeps the size) and sets its Status and IsRunning; E_FAIL when there is no such row.
  HRESULT UpdateCacheStatus(double scale, LONG tileDelta, const OLECHAR* state, double sizeDelta, bool running);

  // ---- JSON reports (docs/STATUS_GDB.md, "Reports")

  // One object per level row whose scale lies in [min(a, b), max(a, b)] (every row when both are
  // 0), largest scale first; running becomes true when a row's IsRunning is "true".
  HRESULT ReportSummaryStatus(double a, double b, IJSONArray* levels, bool* running);
  HRESULT ReportJobIDs(IJSONObject* json);
  HRESULT ReportJobsSummary(IJSONObject* json);
  HRESULT ReportJobSummary(const OLECHAR* jobId, IJSONObject* json);
  HRESULT ReportJobDetails(const OLECHAR* jobId, IJSONObject* json);
  HRESULT ReportJobStatus(const OLECHAR* jobId, IJSONObject* json);
  // One page of the job's failed tasks on a level: "endId" is the first index of the next page.
  HRESULT ReportErrors(const OLECHAR* jobId, LONG levelId, LONG firstIndex, LONG count, IJSONObject* json);

  // ---- auxiliary bundle classes

  // A class of ObjectID, Shape (polygons in sr), Scale, bundleName and the measure field: an
  // integer for "BUNDLE_SIZE" and "BUNDLE_SLACK", a date for "BUNDLE_TIME" (without regard to
  // case), a string otherwise, named as given.
  HRESULT CreateAuxTable(const OLECHAR* measureField, const OLECHAR* className, ISpatialReference* sr,
                         IFeatureClass** featureClass);
  // One row through the caller's insert cursor of such a class (flushed); the geometry takes the
  // class's spatial reference and is clipped to its domain in place. Needs no open object.
  HRESULT InsertAuxFeature(IFeatureClass* featureClass, IInsertCursor* cursor, LONG scale, const OLECHAR* bundleName,
                           IGeometry* geometry, VARIANT measure);

 private:
  HRESULT OpenClasses();
  HRESULT CreateClasses(ITileCacheInfo* tilingScheme, IEnvelope* extent);
  HRESULT CreateStaged(const String& name, ITileCacheInfo* tilingScheme, IEnvelope* extent);
  HRESULT ReadDescription(ComPtr<ITileCacheInfo>& tilingScheme, ComPtr<IEnvelope>& extent);
  HRESULT JobReport(const OLECHAR* jobId, IJSONObject* json, bool status);
  void Release();

  String m_cachePath;
  bool m_opened;
  ComPtr<IWorkspace> m_workspace;
  ComPtr<IFeatureClass> m_cacheStatus;
  ComPtr<IFeatureClass> m_jobStatus;
  ComPtr<IFeatureClass> m_taskStatus;
  ComPtr<IFeatureClass> m_jobDetails;
};

}  // namespace CacheUtils
