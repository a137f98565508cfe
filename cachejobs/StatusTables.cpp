// CacheUtils::StatusTables: opening, creation, upgrade, scale reconciliation, disconnection and
// deletion of a cache's status geodatabase, and the records exchanged with callers.
#include "tessik/StatusTables.h"

#include <memory>

#include "cachejobs/StatusSchema.h"
#include "cachestore/CacheConfigInternal.h"
#include "cachestore/CacheFileNames.h"
#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/Variant.h"
#include "platform/model/propertyset/PropertySet.h"
#include "tessik/CacheConfig.h"

namespace CacheUtils {

using namespace status_schema;

// ---- records ----------------------------------------------------------------------------------

JobStatusDefinition::JobStatusDefinition() : numThreads(0) {}
JobStatusDefinition::JobStatusDefinition(const JobStatusDefinition& other) = default;
JobStatusDefinition& JobStatusDefinition::operator=(const JobStatusDefinition& other) = default;
JobStatusDefinition::~JobStatusDefinition() = default;

CacheStatusInfo::CacheStatusInfo() : flag(false), count(0) {}
CacheStatusInfo::CacheStatusInfo(const CacheStatusInfo& other) = default;
CacheStatusInfo& CacheStatusInfo::operator=(const CacheStatusInfo& other) = default;

LevelStatusInfo::LevelStatusInfo() : level(0), value(0), flag(false) {}
LevelStatusInfo& LevelStatusInfo::operator=(const LevelStatusInfo& other) = default;

// ---- the tables -------------------------------------------------------------------------------

namespace {

String InFolder(const String& folder, const OLECHAR* name) { return FileSystemPath(folder).Append(name).GetPath(); }

// conf.cdi holds the cache extent as one serialised object; anything but an envelope is E_FAIL.
HRESULT ReadCdiExtent(const String& folder, ComPtr<IEnvelope>& extent) {
  ComPtr<IUnknown> object;
  HRESULT hr = config_detail::ReadObjectFromFile(InFolder(folder, names::kConfCdi), object);
  if (FAILED(hr)) return hr;
  extent = ComPtr<IEnvelope>::QueryFrom(object.Get());
  return extent ? S_OK : E_FAIL;
}

HRESULT MakeFactory(ComPtr<IWorkspaceFactory>& factory) { return CreateObject(kFileGDBWorkspaceFactoryClass, &factory); }

// The scales of the scheme's levels, in list order.
HRESULT LevelScales(ITileCacheInfo* tilingScheme, std::vector<double>& scales) {
  // A scheme without a level list yields no scales and S_OK. Scales are appended, so the caller
  // must pass an empty vector.
  ComPtr<ILODInfos> levels;
  tilingScheme->get_LODInfos(&levels);
  LONG n = 0;
  if (levels) levels->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<ILODInfo> lod;
    double scale = 0;
    HRESULT hr;
    if (FAILED(hr = levels->get_Element(i, &lod)) || FAILED(hr = lod->get_Scale(&scale))) return hr;
    scales.push_back(scale);
  }
  return S_OK;
}

}  // namespace

// Neither constructor opens anything. Until an InitializeStatusTables call has succeeded, the
// methods that test m_opened return E_PENDING.
StatusTables::StatusTables() : m_opened(false) {}

StatusTables::StatusTables(const String& statusFolder) : m_cachePath(statusFolder), m_opened(false) {}

// A copy refers to the same workspace and classes but has its own m_opened, so disconnecting
// through one object does not change the flag of the other.
StatusTables::StatusTables(const StatusTables& other) = default;

StatusTables& StatusTables::operator=(const StatusTables& other) = default;

StatusTables::~StatusTables() {
  m_jobDetails = nullptr;
  m_taskStatus = nullptr;
  m_jobStatus = nullptr;
  m_cacheStatus = nullptr;
  m_workspace = nullptr;
}

// Only stores the path. Tables already open stay on the old geodatabase until
// InitializeStatusTables runs again, while DeleteCacheStatus builds its target from the new path.
HRESULT StatusTables::put_cachePath(const String& statusFolder) {
  m_cachePath = statusFolder;
  return S_OK;
}

// Drops the references but leaves m_opened alone; the caller has to set it. Needed before the
// geodatabase is renamed, discarded or deleted, so that this object does not hold it open.
void StatusTables::Release() {
  m_workspace = nullptr;
  m_cacheStatus = nullptr;
  m_jobStatus = nullptr;
  m_taskStatus = nullptr;
  m_jobDetails = nullptr;
}

// Opens the four classes of m_workspace and gives TaskStatus its BundleStatus when it lacks it.
HRESULT StatusTables::OpenClasses() {
  // Classes are stored one by one, so a failure can leave some of them set. m_opened becomes true
  // only at the two successful ends, and the row methods go by that flag.
  ComPtr<IFeatureWorkspace> fw = m_workspace.As<IFeatureWorkspace>();
  if (!fw) return E_FAIL;
  // std::addressof gives the address of the ComPtr itself, whereas a plain & on one, as with &fc
  // below, serves to receive an interface pointer.
  const struct {
    const OLECHAR* name;
    ComPtr<IFeatureClass>* into;
  } classes[] = {{CacheStatusClassName(), std::addressof(m_cacheStatus)},
                 {kJobStatusClass, std::addressof(m_jobStatus)},
                 {TaskStatusClassName(), std::addressof(m_taskStatus)},
                 {kJobDetailsClass, std::addressof(m_jobDetails)}};
  for (const auto& c : classes) {
    ComPtr<IFeatureClass> fc;
    HRESULT hr = fw->OpenFeatureClass(c.name, &fc);
    if (FAILED(hr)) return hr;
    *c.into = fc;
  }
  LONG at = -1;
  // This first look takes no lock, so opening a table that has the field starts no transaction.
  if (m_taskStatus->FindField(BundleStatusFieldName(), &at) == S_OK && at != -1) {
    m_opened = true;
    return S_OK;
  }
  // Under the write lock, so that of several processes upgrading at once one adds it and the
  // others find it.
  ComPtr<ITransactions> tx = m_workspace.As<ITransactions>();
  HRESULT hr = tx ? tx->StartTransaction() : E_FAIL;
  if (FAILED(hr)) return hr;
  ComPtr<IField> field;
  hr = UpgradeBundleStatusField(field);
  // Looks again now that the lock is held, because another process may have added the field since
  // the first look.
  if (SUCCEEDED(hr) && m_taskStatus->FindField(BundleStatusFieldName(), &at) != S_OK)
    hr = m_taskStatus->AddField(field.Get());
  if (FAILED(hr)) {
    tx->AbortTransaction();
    return hr;
  }
  if (FAILED(hr = tx->CommitTransaction())) return hr;
  m_opened = true;
  return S_OK;
}

// Works in m_workspace, which must be set, and starts no transaction of its own; CreateStaged puts
// one around it. The spatial reference of the scheme serves all four classes, and without a
// scheme, an extent or that reference nothing is made.
HRESULT StatusTables::CreateClasses(ITileCacheInfo* tilingScheme, IEnvelope* extent) {
  ComPtr<ISpatialReference> sr;
  if (!tilingScheme || !extent || FAILED(tilingScheme->get_SpatialReference(&sr)) || !sr) return E_FAIL;
  ComPtr<IFeatureWorkspace> fw = m_workspace.As<IFeatureWorkspace>();
  if (!fw) return E_FAIL;
  HRESULT hr;
  if (FAILED(hr = CreateClass(fw.Get(), StatusClass::kJobDetails, sr.Get(), m_jobDetails)) ||
      FAILED(hr = CreateClass(fw.Get(), StatusClass::kJobStatus, sr.Get(), m_jobStatus)) ||
      FAILED(hr = CreateClass(fw.Get(), StatusClass::kCacheStatus, sr.Get(), m_cacheStatus)))
    return hr;

  // One row per level, all carrying the extent clipped to the domain.
  ComPtr<IInsertCursor> cursor;
  ComPtr<IFeatureBuffer> buffer;
  if (FAILED(hr = m_cacheStatus->Insert(VARIANT_TRUE, &cursor)) || FAILED(hr = m_cacheStatus->CreateFeatureBuffer(&buffer)))
    return hr;
  ComPtr<IGeometry> rectangle;
  // Has to come before the loop: it clips extent in place, and the tile estimates below are made
  // over the clipped extent.
  if (FAILED(hr = LevelRectangle(sr.Get(), extent, rectangle))) return hr;
  std::vector<double> scales;
  if (FAILED(hr = LevelScales(tilingScheme, scales))) return hr;
  for (double scale : scales) {
    if (FAILED(hr = InsertLevelRow(cursor.Get(), buffer.Get(), tilingScheme, extent, rectangle.Get(), scale, false)))
      return hr;
  }

  if (FAILED(hr = CreateClass(fw.Get(), StatusClass::kTaskStatus, sr.Get(), m_taskStatus))) return hr;
  AddTaskIndexes(m_taskStatus.Get());
  return S_OK;
}

// Builds the geodatabase under a hidden name and renames it into place; a failure leaves none.
// When another process's stands there first, that one is opened instead.
HRESULT StatusTables::CreateStaged(const String& name, ITileCacheInfo* tilingScheme, IEnvelope* extent) {
  ComPtr<IWorkspaceFactory> factory;
  HRESULT hr = MakeFactory(factory);
  if (FAILED(hr)) return hr;
  ComPtr<IWorkspaceFactoryStaging> staging = factory.As<IWorkspaceFactoryStaging>();
  ComPtr<IWorkspace> staged;
  if (!staging) return E_NOINTERFACE;
  if (FAILED(hr = staging->CreateStaged(m_cachePath.c_str(), name.c_str(), &staged))) return hr;
  ComPtr<IWorkspaceStaging> stage = staged.As<IWorkspaceStaging>();
  ComPtr<ITransactions> tx = staged.As<ITransactions>();
  // CreateClasses builds in m_workspace, so the staged workspace stands there for the time being.
  m_workspace = staged;
  // One transaction: nobody else sees the staged file, and the rows go in with one sync.
  hr = tx->StartTransaction();
  // Each step runs only if the one before it succeeded, so hr keeps the first error. A failed
  // build is not aborted, since Discard removes the staged file as a whole.
  if (SUCCEEDED(hr)) hr = CreateClasses(tilingScheme, extent);
  if (SUCCEEDED(hr)) hr = tx->CommitTransaction();
  // Comes before both outcomes, so the class pointers into the staged file are gone when it is
  // discarded or renamed.
  Release();
  if (FAILED(hr)) {
    stage->Discard();
    return hr;
  }
  ComPtr<IWorkspace> published;
  if (FAILED(hr = stage->Publish(&published))) return hr;
  m_workspace = published;
  // The pointers from the build are not used again: the classes are opened anew in the published
  // workspace, which may be another process's, and m_opened is set there.
  return OpenClasses();
}

// Needs at least one of the two configuration files. With both present, the JSON file is read
// second and its result is the one tested.
HRESULT StatusTables::ReadDescription(ComPtr<ITileCacheInfo>& tilingScheme, ComPtr<IEnvelope>& extent) {
  FileSystemPath confXml(InFolder(m_cachePath, names::kConfXml));
  const String rootJson = InFolder(m_cachePath, names::kRootJson);
  const bool hasXml = File::IsFile(confXml.c_str()), hasJson = File::IsFile(rootJson.c_str());
  if (!hasXml && !hasJson) return E_FAIL;
  ComPtr<ITileImageInfo> imageInfo;
  ComPtr<ICacheStorageInfo> storageInfo;
  ComPtr<ICacheDatasetInfo> datasetInfo;
  ComPtr<IPropertySet> properties;
  HRESULT hr = S_OK;
  if (hasXml) hr = ReadCacheConfiguration(confXml, &tilingScheme, &imageInfo, &storageInfo, &properties);
  if (hasJson)
    hr = ReadCacheConfigurationFromJSON(rootJson.c_str(), &tilingScheme, &imageInfo, &storageInfo, &datasetInfo,
                                        &properties, false);
  if (FAILED(hr)) return hr;
  if (hasXml && FAILED(hr = ReadCdiExtent(m_cachePath, extent))) return hr;
  // The dataset's extent replaces the one from conf.cdi. With JSON alone and no dataset extent,
  // extent stays null with S_OK, and CreateClasses then turns the null away with E_FAIL.
  if (hasJson && datasetInfo) {
    ComPtr<IEnvelope> datasetExtent;
    datasetInfo->get_Extent(&datasetExtent);
    if (datasetExtent) extent = datasetExtent;
  }
  return S_OK;
}

// Opens the geodatabase in the status folder if there is one. If there is none, create decides
// between building it from the cache's own description and returning E_PENDING. The folder is made
// in either case, and m_opened stays false unless the whole opening succeeds.
HRESULT StatusTables::InitializeStatusTables(bool create) {
  m_opened = false;
  if (!File::Exists(m_cachePath.c_str())) File::CreateDirectoryW(m_cachePath.c_str());
  ComPtr<IWorkspaceFactory> factory;
  HRESULT hr = MakeFactory(factory);
  if (FAILED(hr)) return hr;
  ComPtr<IWorkspace> ws;
  hr = factory->OpenFromFile(InFolder(m_cachePath, names::kStatusGeodatabase).c_str(), 0, &ws);
  if (SUCCEEDED(hr)) {
    m_workspace = ws;
    return OpenClasses();
  }
  // A geodatabase that is there but cannot be opened is a failure, not one to make anew.
  if (hr != GDB_E_NO_GEODATABASE) return hr;
  if (!create) return E_PENDING;
  ComPtr<ITileCacheInfo> tilingScheme;
  ComPtr<IEnvelope> extent;
  if (FAILED(hr = ReadDescription(tilingScheme, extent))) return hr;
  return CreateStaged(names::kStatusGeodatabase, tilingScheme.Get(), extent.Get());
}

// Without a workspace, builds a staged geodatabase, adding .gdb to a given name. With one, the
// classes are made in m_workspace, which must be set already, and the given pointer is only tested
// for null.
HRESULT StatusTables::InitializeStatusTables(IWorkspace* workspace, ITileCacheInfo* tilingScheme, IEnvelope* extent,
                                             String name) {
  m_opened = false;
  if (!File::Exists(m_cachePath.c_str())) File::CreateDirectoryW(m_cachePath.c_str());
  if (!workspace) return CreateStaged(name.IsEmpty() ? String(names::kStatusGeodatabase) : name + u".gdb", tilingScheme, extent);
  if (!m_workspace) return E_FAIL;
  HRESULT hr = CreateClasses(tilingScheme, extent);
  if (FAILED(hr)) return hr;
  m_opened = true;
  return S_OK;
}

// The references must go first, since a geodatabase that is open is not deleted. From then on the
// object is closed even if the deletion fails, and has to be initialized again.
HRESULT StatusTables::DeleteCacheStatus() {
  if (!m_opened) return E_PENDING;
  Release();
  m_opened = false;
  if (m_cachePath.IsEmpty()) return E_INVALIDARG;
  return geodatabase::DeleteFileGeodatabase(InFolder(m_cachePath, names::kStatusGeodatabase).c_str()) == S_OK ? S_OK : E_FAIL;
}

HRESULT StatusTables::DisconnectWorkspace() {
  ComPtr<IWorkspaceDisconnect> disconnect = m_workspace.As<IWorkspaceDisconnect>();
  if (!disconnect) return E_FAIL;
  HRESULT hr = disconnect->Disconnect();
  if (SUCCEEDED(hr)) m_opened = false;
  return hr;
}

HRESULT StatusTables::ReportStatusInfo(CacheStatusInfo*) { return S_OK; }

// Brings the level rows in line with the scheme in conf.xml. With rows for 1000 and 2000 and a
// scheme of 2000 and 4000, it adds 4000, removes 1000 and leaves 2000 with its counts. The JSON
// description is not consulted.
HRESULT StatusTables::UpdateCacheScales() {
  if (!m_opened) return E_PENDING;
  FileSystemPath confXml(InFolder(m_cachePath, names::kConfXml));
  if (!File::IsFile(confXml.c_str())) return E_FAIL;
  ComPtr<ITileCacheInfo> tilingScheme;
  ComPtr<ITileImageInfo> imageInfo;
  ComPtr<ICacheStorageInfo> storageInfo;
  ComPtr<IPropertySet> properties;
  HRESULT hr = ReadCacheConfiguration(confXml, &tilingScheme, &imageInfo, &storageInfo, &properties);
  if (FAILED(hr)) return hr;
  ComPtr<ISpatialReference> sr;
  tilingScheme->get_SpatialReference(&sr);
  ComPtr<IEnvelope> extent;
  if (FAILED(hr = ReadCdiExtent(m_cachePath, extent))) return hr;
  if (!sr) return E_FAIL;
  ComPtr<IGeometry> rectangle;
  if (FAILED(hr = LevelRectangle(sr.Get(), extent.Get(), rectangle))) return hr;
  std::vector<double> scales;
  if (FAILED(hr = LevelScales(tilingScheme.Get(), scales))) return hr;

  // The look for a level's row and the insertion of a missing one are one step for all
  // processes: no two add the same level.
  ComPtr<ITransactions> tx = m_workspace.As<ITransactions>();
  if (!tx) return E_FAIL;
  if (FAILED(hr = tx->StartTransaction())) return hr;
  auto end = [&](HRESULT result) {
    // Rows already added stay, as they would without the transaction.
    HRESULT committed = tx->CommitTransaction();
    // The error that stopped the work is reported ahead of the outcome of the commit.
    return FAILED(result) ? result : committed;
  };
  ComPtr<IInsertCursor> cursor;
  ComPtr<IFeatureBuffer> buffer;
  ComPtr<IQueryFilter> filter;
  if (FAILED(hr = m_cacheStatus->Insert(VARIANT_TRUE, &cursor)) || FAILED(hr = m_cacheStatus->CreateFeatureBuffer(&buffer)) ||
      FAILED(hr = CreateObject(kQueryFilterClass, &filter)))
    return end(hr);
  // The scale is bound as the double it is: its text need not read back as the stored value.
  filter->put_WhereClause((String(LevelScaleFieldName()) + u" = ?").c_str());
  for (double scale : scales) {
    Variant value(scale);
    // The filter is used again for each scale, and its single placeholder must have a single
    // value.
    filter->ClearValues();
    filter->AddValue(&value);
    ComPtr<ICursor> found;
    ComPtr<IRow> row;
    if (FAILED(hr = m_cacheStatus->Search(filter.Get(), VARIANT_FALSE, &found)) || FAILED(hr = found->NextRow(&row)))
      return end(hr);
    // A row was found, so the level keeps its counts and its old estimate.
    if (hr == S_OK) continue;
    if (FAILED(hr = InsertLevelRow(cursor.Get(), buffer.Get(), tilingScheme.Get(), extent.Get(), rectangle.Get(), scale, true)))
      return end(hr);
  }
  ComPtr<ICursor> all;
  // This pass has no filter and so also meets the rows just added; their scales are in the list,
  // so they stay.
  if (FAILED(hr = m_cacheStatus->Update(nullptr, VARIANT_TRUE, &all))) return end(hr);
  ComPtr<IUpdateCursor> update = all.As<IUpdateCursor>();
  ComPtr<IRow> row;
  while (all->NextRow(&row) == S_OK) {
    Variant value;
    row->get_Value(kCSScale, &value);
    bool known = false;
    // Exact comparison works because rows are written with the scheme's own double. A value that
    // is not a double matches no scale, and its row is removed.
    for (double scale : scales) known = known || (value.vt == VT_R8 && value.dblVal == scale);
    if (!known && update) update->DeleteRow();
  }
  return end(S_OK);
}

}  // namespace CacheUtils
