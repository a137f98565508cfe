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
// One object is used by one thread at a time. Copies share the workspace and its classes.
#include "platform/basekit/String.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/geodatabase/Geodatabase.h"
#include "tessik/BaseArray.h"
#include "tessik/Export.h"

namespace CacheUtils {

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

 private:
  HRESULT OpenClasses();
  HRESULT CreateClasses(ITileCacheInfo* tilingScheme, IEnvelope* extent);
  HRESULT CreateStaged(const String& name, ITileCacheInfo* tilingScheme, IEnvelope* extent);
  HRESULT ReadDescription(ComPtr<ITileCacheInfo>& tilingScheme, ComPtr<IEnvelope>& extent);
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
