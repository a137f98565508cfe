// Lookups, row values, times, words and levels of the status rows and reports.
#include <cmath>

#include "cachejobs/StatusTablesInternal.h"
#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/model/json/JSONConverterGeometry.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/win/Time.h"
#include "tessik/CacheConfig.h"
#include "tessik/StatusTables.h"

namespace CacheUtils {

// FILETIME counts steps of 100 nanoseconds from 1601; the subtraction moves the start to the Unix
// epoch and the division turns steps into seconds. A null or invalid time counts as zero steps and
// so yields -11644473600, not 0.
void SystemTimeToTime_t(const SYSTEMTIME* time, LONGLONG* seconds) {
  if (!seconds) return;
  FILETIME ft{0, 0};
  if (!time || !SystemTimeToFileTime(time, &ft)) ft = FILETIME{0, 0};
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  *seconds = (ticks - 116444736000000000LL) / 10000000LL;
}

namespace status_rows {

HRESULT MakeFilter(const OLECHAR* where, const std::vector<Variant>& values, ComPtr<IQueryFilter>& out) {
  HRESULT hr = CreateObject(kQueryFilterClass, &out);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = out->put_WhereClause(where))) return hr;
  // Values are added in the order of the question marks in the where clause, which is the only
  // link between the two.
  for (const Variant& v : values)
    if (FAILED(hr = out->AddValue(&v))) return hr;
  return S_OK;
}

HRESULT FindRows(IFeatureClass* fc, const OLECHAR* where, const std::vector<Variant>& values,
                 std::vector<ComPtr<IRow>>* rows) {
  // Cleared before anything can fail, so the caller never sees rows of an earlier query. If a
  // fetch fails midway, the rows read so far remain next to the error.
  rows->clear();
  if (!fc) return E_FAIL;
  ComPtr<IQueryFilter> filter;
  HRESULT hr = MakeFilter(where, values, filter);
  ComPtr<ICursor> cursor;
  if (FAILED(hr) || FAILED(hr = fc->Search(filter.Get(), VARIANT_TRUE, &cursor))) return hr;
  ComPtr<IRow> row;
  while ((hr = cursor->NextRow(row.ReleaseAndGetAddressOf())) == S_OK) rows->push_back(row);
  return FAILED(hr) ? hr : S_OK;
}

// A null row gives an empty variant, which the readers below turn into 0, empty text or a null
// geometry.
Variant ValueAt(IRow* row, LONG position) {
  Variant v;
  if (row) row->get_Value(position, &v);
  return v;
}

int64_t CountAt(IRow* row, LONG position) {
  Variant v = ValueAt(row, position);
  // A 64-bit value is taken as it is, because a double holds whole numbers exactly only up to 2 to
  // the power of 53. Other types go through a double and lose their fraction, so 12.7 becomes 12.
  // Text that is no number, NaN and infinity give 0, as casting the latter two to an integer is
  // undefined.
  if (v.vt == VT_I8) return v.llVal;
  return SUCCEEDED(v.ChangeType(VT_R8)) && std::isfinite(v.dblVal) ? static_cast<int64_t>(v.dblVal) : 0;
}

double NumberAt(IRow* row, LONG position) {
  Variant v = ValueAt(row, position);
  return SUCCEEDED(v.ChangeType(VT_R8)) ? v.dblVal : 0;
}

String TextAt(IRow* row, LONG position) {
  Variant v = ValueAt(row, position);
  // Only a stored string gives text; numbers and dates are not converted and come back empty.
  // Using the BSTR's own length keeps characters after an embedded null.
  return v.vt == VT_BSTR && v.bstrVal ? String(v.bstrVal, static_cast<LONG>(SysStringLen(v.bstrVal))) : String();
}

ComPtr<IGeometry> GeometryAt(IRow* row, LONG position) {
  Variant v = ValueAt(row, position);
  if (v.vt != VT_UNKNOWN && v.vt != VT_DISPATCH) return nullptr;
  return ComPtr<IGeometry>::QueryFrom(v.punkVal);
}

LONG FieldAt(IFeatureClass* fc, const OLECHAR* name) {
  // Stays -1 when there is no class to search.
  LONG at = -1;
  if (fc) fc->FindField(name, &at);
  return at;
}

DATE Now() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  // Times are stamped in local time and in whole seconds.
  local.wMilliseconds = 0;
  DATE date = 0;
  SystemTimeToVariantTime(&local, &date);
  return date;
}

double UnixSecondsOf(const Variant& date) {
  Variant d(date);
  // Empty values need their own exit: converting VT_EMPTY to a date succeeds with day 0, which
  // would come out as a large negative number of seconds instead of 0. As an example of a real
  // value, 25569.5 is noon on the first Unix day and gives 43200.
  if (d.vt == VT_EMPTY || d.vt == VT_NULL || FAILED(d.ChangeType(VT_DATE))) return 0;
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(d.date, &st)) st = SYSTEMTIME{};
  LONGLONG seconds = 0;
  SystemTimeToTime_t(&st, &seconds);
  return static_cast<double>(seconds);
}

// Any step that fails gives null instead of an error code, which ClipToDomain then reports as
// E_FAIL.
ComPtr<ISpatialReference> ClassSpatialReference(IFeatureClass* fc) {
  ComPtr<IFields> fields;
  BString shape;
  if (!fc || FAILED(fc->get_Fields(&fields)) || FAILED(fc->get_ShapeFieldName(&shape))) return nullptr;
  LONG at = -1;
  fields->FindField(shape, &at);
  ComPtr<IField> field;
  ComPtr<IGeometryDef> def;
  ComPtr<ISpatialReference> sr;
  if (at < 0 || FAILED(fields->get_Field(at, &field)) || FAILED(field->get_GeometryDef(&def)) || !def) return nullptr;
  def->get_SpatialReference(&sr);
  return sr;
}

HRESULT ClipToDomain(IGeometry* geometry, ISpatialReference* sr) {
  if (!geometry) return E_POINTER;
  if (!sr) return E_FAIL;
  // The geometry and the envelope built below must share one reference, or the domain's
  // coordinates would not be comparable with the shape's. This alters the caller's object.
  HRESULT hr = geometry->putref_SpatialReference(sr);
  if (FAILED(hr)) return hr;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  if (FAILED(hr = sr->GetDomain(&xmin, &xmax, &ymin, &ymax))) return hr;
  ComPtr<IEnvelope> domain;
  if (FAILED(hr = CreateObject(kEnvelopeClass, &domain))) return hr;
  domain->putref_SpatialReference(sr);
  domain->PutCoords(xmin, ymin, xmax, ymax);
  ComPtr<ITopologicalOperator> topo = ComPtr<ITopologicalOperator>::QueryFrom(geometry);
  if (!topo) return E_NOINTERFACE;
  return topo->Clip(domain.Get());
}

HRESULT Execute(IWorkspace* workspace, const OLECHAR* statement, const std::vector<Variant>& values) {
  ComPtr<IWorkspaceSQL> sql = ComPtr<IWorkspaceSQL>::QueryFrom(workspace);
  if (!sql) return E_FAIL;
  return sql->ExecuteSQL(statement, static_cast<LONG>(values.size()), values.data(), nullptr);
}

// Flags are only ever raised, so the order of the rows does not matter. A word that matches none
// of these leaves no trace, and a job with only such words ends up as Done.
void JobWords::Add(const String& word) {
  processing = processing || Is(word, kProcessing) || Is(word, kSubmitted);
  canceled = canceled || Is(word, kCanceled);
  partial = partial || Is(word, kError) || Is(word, kPartialError);
  failed = failed || Is(word, kFailed);
}

// The numeric value of order picks a row of kOrders, so the enumerators must stay in step with the
// rows. If both processing and failed hold, the first row gives Processing and the other two give
// Failed. For processing with canceled, the second row gives Canceled and the third Processing.
const OLECHAR* CombinedWord(const JobWords& w, WordOrder order) {
  const bool holds[4] = {w.processing, w.canceled, w.partial, w.failed};
  const OLECHAR* const words[4] = {kProcessing, kCanceled, kPartialError, kFailed};
  // Per order, the facts (indexes above) in the order they win.
  static constexpr int kOrders[3][4] = {{0, 1, 2, 3}, {3, 1, 2, 0}, {3, 0, 1, 2}};
  for (int i : kOrders[static_cast<int>(order)])
    if (holds[i]) return words[i];
  return kDone;
}

namespace {

HRESULT LevelsOf(ITileCacheInfo* scheme, std::vector<Level>* out) {
  out->clear();
  ComPtr<ILODInfos> lods;
  LONG n = 0;
  // A missing scheme or level list leaves n at 0, so the result is success with no levels.
  if (scheme && SUCCEEDED(scheme->get_LODInfos(&lods)) && lods) lods->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<ILODInfo> lod;
    Level level{};
    HRESULT hr = lods->get_Element(i, &lod);
    if (FAILED(hr)) return hr;
    lod->get_LevelID(&level.id);
    lod->get_Scale(&level.scale);
    lod->get_Resolution(&level.resolution);
    out->push_back(level);
  }
  return S_OK;
}

HRESULT ReadXml(const String& path, std::vector<Level>* out) {
  FileSystemPath p(path);
  ComPtr<ITileCacheInfo> scheme;
  ComPtr<ITileImageInfo> image;
  ComPtr<ICacheStorageInfo> storage;
  HRESULT hr = ReadCacheConfiguration(p, &scheme, &image, &storage);
  return FAILED(hr) ? hr : LevelsOf(scheme.Get(), out);
}

HRESULT ReadJson(const String& path, std::vector<Level>* out) {
  ComPtr<ITileCacheInfo> scheme;
  ComPtr<ITileImageInfo> image;
  ComPtr<ICacheStorageInfo> storage;
  ComPtr<ICacheDatasetInfo> dataset;
  HRESULT hr = ReadCacheConfigurationFromJSON(path.c_str(), &scheme, &image, &storage, &dataset, nullptr, false);
  return FAILED(hr) ? hr : LevelsOf(scheme.Get(), out);
}

}  // namespace

// Reads each listed file that exists, and a later success replaces the levels of an earlier one,
// so the last file in the list takes precedence. With none of the files present the result is
// E_FAIL.
HRESULT ReadLevels(const String& folder, LevelFiles files, std::vector<Level>* levels) {
  const String xml = FileSystemPath(folder).Append(u"conf.xml").GetPath();
  const String json = FileSystemPath(folder).Append(u"root.json").GetPath();
  struct Step {
    const String* path;
    HRESULT (*read)(const String&, std::vector<Level>*);
  };
  std::vector<Step> steps;
  if (files == LevelFiles::kJsonThenXml) steps = {{&json, ReadJson}, {&xml, ReadXml}};
  else if (files == LevelFiles::kXmlThenJson) steps = {{&xml, ReadXml}, {&json, ReadJson}};
  else steps = {{&xml, ReadXml}};
  bool any = false;
  HRESULT last = E_FAIL;
  for (const Step& s : steps) {
    if (!File::IsFile(s.path->c_str())) continue;
    any = true;
    // Reading into a separate list keeps levels unchanged when a file fails partway.
    std::vector<Level> read;
    last = s.read(*s.path, &read);
    // Only kXmlThenJson gives up at the first unreadable file. With kJsonThenXml, a broken
    // root.json followed by a good conf.xml still succeeds, since the last file read decides the
    // result.
    if (FAILED(last) && files == LevelFiles::kXmlThenJson) return last;
    if (SUCCEEDED(last)) *levels = std::move(read);
  }
  return any ? last : E_FAIL;
}

// Compares for exact equality, without tolerance. The pointer leads into the vector, so it is
// valid only while the vector lives and is not changed.
const Level* LevelOfScale(const std::vector<Level>& levels, double scale) {
  for (const Level& l : levels)
    if (l.scale == scale) return &l;
  return nullptr;
}

HRESULT AddCount(IJSONObject* json, const OLECHAR* key, int64_t value) {
  // Values that fit 32 bits use the plain interface, so only larger ones, from 2147483648 up or
  // below INT32_MIN, depend on IJSONObject2.
  if (value >= INT32_MIN && value <= INT32_MAX) return json->AddLong(key, static_cast<LONG>(value));
  ComPtr<IJSONObject2> wide = ComPtr<IJSONObject2>::QueryFrom(json);
  return wide ? wide->AddLongLong(key, value) : E_NOINTERFACE;
}

HRESULT AddExtent(IJSONObject* json, IGeometry* shape) {
  ComPtr<IJSONObject> extent;
  HRESULT hr = json->CreateMemberObject(u"extent", &extent);
  if (FAILED(hr)) return hr;
  // A caller for whom the shape is optional has to test for it first, as ReportErrors does.
  if (!shape) return E_FAIL;
  ComPtr<IEnvelope> envelope;
  ComPtr<IJSONConverterGeometry> converter;
  if (FAILED(hr = shape->get_Envelope(&envelope)) || FAILED(hr = CreateObject(CLSID_JSONConverterGeometry, &converter)))
    return hr;
  hr = converter->QueryJSONGeometry(envelope.Get(), VARIANT_TRUE, extent.Get());
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace status_rows
}  // namespace CacheUtils
