// The sample host's status geodatabase: Status.gdb made beside the cache's description files,
// its level rows printed with their expected tiles, the exact tile count of a polygon with a
// hole beside its envelope estimate, and a job of a few levels recorded with its tasks, updated
// as they finish and reported as JSON.
#include <cmath>
#include <cstdio>
#include <string>

#include "Sample.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/Variant.h"
#include "platform/model/geodatabase/Geodatabase.h"
#include "tessik/CacheConfig.h"
#include "tessik/JobEstimates.h"
#include "platform/model/json/JSON.h"
#include "tessik/StatusTables.h"

namespace {

constexpr double kResolution0 = 156543.03392800014;
constexpr double kScale0 = 591657527.591555;

double Number(IRow* row, LONG position) {
  Variant v;
  row->get_Value(position, &v);
  return SUCCEEDED(v.ChangeType(VT_R8)) ? v.dblVal : NAN;
}

std::string Text(IRow* row, LONG position) {
  Variant v;
  row->get_Value(position, &v);
  return v.vt == VT_BSTR ? BString(v.bstrVal).ToString().ToUtf8() : std::string();
}

// CacheStatus, read through a workspace of its own.
int PrintLevelRows(const String& gdb) {
  ComPtr<IWorkspaceFactory> factory;
  ComPtr<IWorkspace> ws;
  ComPtr<IFeatureClass> levels;
  ComPtr<ICursor> cursor;
  if (!Check(CreateObject(kFileGDBWorkspaceFactoryClass, &factory), "workspace factory") ||
      !Check(factory->OpenFromFile(gdb.c_str(), 0, &ws), "opening Status.gdb") ||
      !Check(ws.As<IFeatureWorkspace>()->OpenFeatureClass(u"CacheStatus", &levels), "CacheStatus") ||
      !Check(levels->Search(nullptr, VARIANT_FALSE, &cursor), "reading CacheStatus"))
    return 1;
  ComPtr<IRow> row;
  while (cursor->NextRow(&row) == S_OK) {
    std::printf("  level row: scale %14.3f  expected tiles %8.0f  actual %g  %s, running %s\n", Number(row.Get(), 2),
                Number(row.Get(), 4), Number(row.Get(), 5), Text(row.Get(), 6).c_str(), Text(row.Get(), 8).c_str());
  }
  return 0;
}

// A ring of n points around (cx, cy) of radius r, counterclockwise (or clockwise for a hole).
void AddRing(IPointCollection* polygon, double cx, double cy, double r, int n, bool hole) {
  for (int i = 0; i <= n; ++i) {
    const double a = 2 * M_PI * (i % n) / n * (hole ? -1 : 1);
    const double wobble = r * (1 + 0.15 * std::sin(5 * a));
    const WKSPoint p{cx + wobble * std::cos(a), cy + wobble * std::sin(a)};
    polygon->AddWKSPoints(1, &p);
  }
}

// The exact count of a polygon with a hole at a level finer than the cache's own, beside the
// envelope estimate of the same area.
int PrintExactCount(const String& folder) {
  FileSystemPath confXml(folder);
  confXml.AppendFile(u"conf.xml");
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> csi;
  if (!Check(CacheUtils::ReadCacheConfiguration(confXml, &tci, &tii, &csi), "reading conf.xml")) return 1;
  constexpr int kLevel = 14;
  ComPtr<ILODInfos> lods;
  ComPtr<ILODInfo> lod;
  tci->get_LODInfos(&lods);
  if (!Check(CreateObject(kLODInfoClass, &lod), "level")) return 1;
  lod->put_LevelID(kLevel);
  lod->put_Resolution(kResolution0 / std::ldexp(1.0, kLevel));
  lod->put_Scale(kScale0 / std::ldexp(1.0, kLevel));
  lods->Add(lod.Get());

  ComPtr<IPointCollection> polygon;
  ComPtr<IEnvelope> extent;
  if (!Check(CreateObject(kPolygonClass, &polygon), "polygon") || !Check(CreateObject(kEnvelopeClass, &extent), "extent"))
    return 1;
  AddRing(polygon.Get(), 1000, 2000, 20000, 48, false);
  AddRing(polygon.Get(), 1000, 2000, 6000, 24, true);
  extent->PutCoords(-30000, -30000, 30000, 30000);
  ComPtr<IGeometry> area = polygon.As<IGeometry>();
  ComPtr<ISpatialReference> sr;
  tci->get_SpatialReference(&sr);
  area->putref_SpatialReference(sr.Get());
  BaseArray<double> scales;
  scales.Add(kScale0 / std::ldexp(1.0, kLevel));
  LONGLONG exact = 0, envelope = 0;
  if (!Check(CacheUtils::EstimateJobTiles(tci.Get(), extent.Get(), area.Get(), scales, 1, true, &exact), "exact count") ||
      !Check(CacheUtils::EstimateJobTiles(tci.Get(), extent.Get(), area.Get(), scales, 1, &envelope), "envelope estimate"))
    return 1;
  std::printf("  polygon with a hole, 40 km across, level %d: %lld tiles exactly (its envelope: %lld)\n", kLevel,
              static_cast<long long>(exact), static_cast<long long>(envelope));
  return 0;
}

// A square of the given half side around the origin, in the tiling scheme's reference.
ComPtr<IGeometry> Square(double half) {
  ComPtr<IPointCollection> pc;
  if (FAILED(CreateObject(kPolygonClass, &pc))) return nullptr;
  const WKSPoint p[] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}, {-half, -half}};
  pc->AddWKSPoints(5, p);
  return pc.As<IGeometry>();
}

// Job "sample-job" on the first three levels: its rows, one task per bundle, the tasks finishing
// (one of them failing), the job and level rows following; then its status report.
int RecordSampleJob(CacheUtils::StatusTables& tables) {
  constexpr int kLevels = 3;
  BaseArray<double> scales;
  BaseArray<LONG> expected, tasks;
  for (int i = 0; i < kLevels; ++i) {
    scales.Add(kScale0 / std::ldexp(1.0, i));
    expected.Add(1 << (2 * i));
    tasks.Add(i + 1);
  }
  const OLECHAR* job = u"sample-job";
  if (!Check(tables.InsertJob(job, u"CACHE", scales, expected, tasks, Square(2e7).Get()), "recording the job") ||
      !Check(tables.InsertJobDetails(job, u"{\"levels\":[0,1,2]}", 2, u"0;1;2", u"CACHE", Square(2e7).Get()),
             "recording its details"))
    return 1;
  for (int level = 0; level < kLevels; ++level) {
    for (LONG task = 0; task <= level; ++task) {
      const String bundle = String::FromUtf8("R0000C" + std::to_string(task * 128));
      const bool fails = level == 2 && task == 2;
      const LONG tiles = fails ? 0 : expected.elements[level] / (level + 1);
      if (!Check(tables.InsertTaskStatus(scales.elements[level], 0, Square(1e6).Get(), u"Processing", u"", job,
                                         bundle.c_str(), nullptr),
                 "recording a task") ||
          !Check(tables.UpdateTaskStatus(scales.elements[level], tiles, nullptr, fails ? u"Failed" : u"Succeeded",
                                         fails ? u"the disk was full" : u"", job, bundle.c_str(), u"Full", nullptr,
                                         false),
                 "finishing a task") ||
          !Check(tables.UpdateJobStatus(job, scales.elements[level], tiles, u"PROCESSING", 0, fails ? 1 : 0,
                                        fails ? 0 : 1, false),
                 "updating the job") ||
          !Check(tables.UpdateCacheStatus(scales.elements[level], tiles, u"", 1000.0 * tiles, false), "updating the level"))
        return 1;
    }
    const bool failed = level == 2;
    if (!Check(tables.UpdateJobStatus(job, scales.elements[level], 0, failed ? u"PARTIALERROR" : u"DONE", 100, 0, 0, true),
               "ending the level"))
      return 1;
  }
  ComPtr<IJSONObject> report;
  BString text;
  if (!Check(CreateObject(CLSID_JSONObject, &report), "JSON object") ||
      !Check(tables.ReportJobStatus(job, report.Get()), "job status report") || !Check(report->ToJSONString(&text), "JSON text"))
    return 1;
  std::printf("  job status report: %s\n", text.ToString().ToUtf8().c_str());
  return 0;
}

}  // namespace

// Makes (or opens) Status.gdb in the cache folder, records and reports a job and prints the level
// rows; 0 on success.
int WriteSampleStatus(const std::string& cacheDir) {
  const String folder = String::FromUtf8(cacheDir);
  std::printf("\nstatus geodatabase in %s\n", cacheDir.c_str());
  CacheUtils::StatusTables tables(folder);
  if (!Check(tables.InitializeStatusTables(true), "Status.gdb")) return 1;
  if (!Check(tables.UpdateCacheScales(), "level rows")) return 1;
  FileSystemPath gdb(folder);
  gdb.Append(u"Status.gdb");
  if (int rc = RecordSampleJob(tables)) return rc;
  if (int rc = PrintLevelRows(gdb.GetPath())) return rc;
  if (!Check(tables.DisconnectWorkspace(), "disconnecting")) return 1;
  return PrintExactCount(folder);
}
