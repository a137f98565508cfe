#pragma once
// The schema of the status geodatabase: class and field names, field positions (rows are read and
// written by position) and the making of the classes and their level rows. Not exported.
#include <vector>

#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/geodatabase/Geodatabase.h"
#include "tessik/StatusFieldNames.h"

namespace CacheUtils {
namespace status_schema {

constexpr const OLECHAR* kJobDetailsClass = u"JobDetails";
constexpr const OLECHAR* kJobStatusClass = u"JobStatus";

enum JobDetailsField : LONG { kJDObjectID, kJDJobID, kJDJobDetails, kJDNumThreads, kJDScales, kJDJobType, kJDShape };
enum JobStatusField : LONG {
  kJSObjectID, kJSShape, kJSJobStatus, kJSJobID, kJSPercent, kJSScale, kJSExpectedTiles, kJSActualTiles,
  kJSStartTime, kJSJobType, kJSEndTime, kJSPercentComplete, kJSTotalTasks, kJSDoneTasks, kJSFailedTasks,
  kJSCancelJobID,
};
enum CacheStatusField : LONG {
  kCSObjectID, kCSShape, kCSScale, kCSPercent, kCSExpectedTiles, kCSActualTiles, kCSStatus, kCSSizeOnDisk,
  kCSIsRunning,
};
enum TaskStatusField : LONG {
  kTSObjectID, kTSShape, kTSJobID, kTSScale, kTSStatus, kTSErrors, kTSTileCount, kTSBundleName, kTSStartTime,
  kTSEndTime, kTSBundleStatus, kTSWorkerJobID,
};

enum class StatusClass { kJobDetails, kJobStatus, kCacheStatus, kTaskStatus };

// One field of a class the library makes.
struct FieldSpec {
  const OLECHAR* name;
  kovoFieldType type;
  LONG length = 0;  // strings without one get the geodatabase's default length
  LONG precision = 0;
  const OLECHAR* defaultText = nullptr;
  kovoGeometryType geometry = kovoGeometryPolygon;  // of a geometry field, in the spatial reference given
};

// The fields in order; geometry fields carry their geometry definition in sr.
HRESULT MakeFields(const std::vector<FieldSpec>& specs, ISpatialReference* sr, ComPtr<IFields>& out);

// Creates the class with its fields in schema order; the Shape field holds polygons in sr.
HRESULT CreateClass(IFeatureWorkspace* workspace, StatusClass which, ISpatialReference* sr, ComPtr<IFeatureClass>& out);
// The "BundleStatus" field an upgrade adds: string of 12, default "Empty".
HRESULT UpgradeBundleStatusField(ComPtr<IField>& out);
// "jobIDIndex", "bundleNameIndex" and "scaleIndex" on TaskStatus (failures are not reported).
void AddTaskIndexes(IFeatureClass* taskStatus);

// The cache extent clipped to the domain of sr (in place) and, as a closed ring in sr, the
// polygon every level row carries.
HRESULT LevelRectangle(ISpatialReference* sr, IEnvelope* extent, ComPtr<IGeometry>& rectangle);
// Inserts the level row of one scale: its tile estimate over the clipped extent, counts 0,
// "Empty", not running.
HRESULT InsertLevelRow(IInsertCursor* cursor, IFeatureBuffer* buffer, ITileCacheInfo* tilingScheme,
                       IEnvelope* extent, IGeometry* rectangle, double scale, bool perLevelEstimate);

}  // namespace status_schema
}  // namespace CacheUtils
