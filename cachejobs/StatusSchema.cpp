// The four status classes, their indexes and their level rows.
#include "cachejobs/StatusSchema.h"

#include <vector>

#include "platform/basekit/Variant.h"
#include "tessik/JobEstimates.h"

namespace CacheUtils {
namespace status_schema {

namespace {

constexpr kovoFieldType kOID = kovoFieldTypeOID, kText = kovoFieldTypeString, kInt = kovoFieldTypeInteger,
                        kDouble = kovoFieldTypeDouble, kDate = kovoFieldTypeDate, kShape = kovoFieldTypeGeometry;

// The order of each list is a contract with the position enums in the header, because rows are
// read and written by position. JobStatus is third in its list, so kJSJobStatus is 2. A field put
// in the middle moves all later ones, and tables already on disk keep the old order.
std::vector<FieldSpec> FieldsOf(StatusClass c) {
  switch (c) {
    case StatusClass::kJobDetails:
      return {{ObjectIDFieldName(), kOID}, {JobIDFieldName(), kText},  {u"JobDetails", kText, 2000},
              {u"NumThreads", kInt},       {u"Scales", kText, 2000}, {u"JobType", kText},
              {ShapeFieldName(), kShape}};
    case StatusClass::kJobStatus:
      return {{ObjectIDFieldName(), kOID},      {ShapeFieldName(), kShape},      {u"JobStatus", kText},
              {JobIDFieldName(), kText},        {PercentFieldName(), kDouble},   {ScaleFieldName(), kDouble, 0, 20},
              {ExpectedTilesFieldName(), kInt}, {ActualTilesFieldName(), kInt},  {StartTimeFieldName(), kDate},
              {u"JobType", kText},              {EndTimeFieldName(), kDate},     {u"PercentComplete", kInt},
              {u"TotalTasks", kInt},            {u"DoneTasks", kInt},            {u"FailedTasks", kInt},
              {u"CancelJobID", kText}};
    case StatusClass::kCacheStatus:
      // Tile counts are doubles here but integers in JobStatus, which is why UpdateCacheStatus
      // does its sums in doubles. The seven fields from the scale to IsRunning must stay together,
      // since InsertLevelRow fills them in one run.
      return {{ObjectIDFieldName(), kOID},         {ShapeFieldName(), kShape},
              {LevelScaleFieldName(), kDouble, 0, 20}, {PercentFieldName(), kDouble},
              {ExpectedTilesFieldName(), kDouble}, {ActualTilesFieldName(), kDouble},
              {StatusFieldName(), kText},          {u"SizeOnDisk", kDouble},
              {u"IsRunning", kText, 10, 0, u"false"}};
    case StatusClass::kTaskStatus:
      // WorkerJobID is left out although the enum has a position for it: InsertTaskStatus adds it
      // on first need. BundleStatus is the last field and has no default here, unlike the one
      // UpgradeBundleStatusField makes.
      return {{ObjectIDFieldName(), kOID}, {ShapeFieldName(), kShape},      {JobIDFieldName(), kText},
              {ScaleFieldName(), kDouble, 0, 20}, {StatusFieldName(), kText}, {u"Errors", kText, 32768},
              {TileCountFieldName(), kInt},  {BundleNameFieldName(), kText}, {StartTimeFieldName(), kDate},
              {EndTimeFieldName(), kDate},   {BundleStatusFieldName(), kText, 12}};
  }
  // Reached only by a value outside the enumeration, since every enumerator returns above.
  return {};
}

const OLECHAR* NameOf(StatusClass c) {
  switch (c) {
    case StatusClass::kJobDetails:
      return kJobDetailsClass;
    case StatusClass::kJobStatus:
      return kJobStatusClass;
    case StatusClass::kCacheStatus:
      return CacheStatusClassName();
    case StatusClass::kTaskStatus:
      return TaskStatusClassName();
  }
  return u"";
}

// A length or precision of 0 is not passed on, which leaves the field's own setting in place. sr
// is used for geometry fields alone, so a text field may be made with a null one, as
// UpgradeBundleStatusField does.
HRESULT MakeField(const FieldSpec& spec, ISpatialReference* sr, ComPtr<IField>& out) {
  ComPtr<IFieldEdit> f;
  HRESULT hr = CreateObject(kFieldClass, &f);
  if (FAILED(hr)) return hr;
  f->put_Name(spec.name);
  f->put_Type(spec.type);
  if (spec.length) f->put_Length(spec.length);
  if (spec.precision) f->put_Precision(spec.precision);
  if (spec.defaultText) {
    Variant v(spec.defaultText);
    if (FAILED(hr = f->put_DefaultValue(&v))) return hr;
  }
  if (spec.type == kShape) {
    ComPtr<IGeometryDefEdit> def;
    if (FAILED(hr = CreateObject(kGeometryDefClass, &def))) return hr;
    def->put_GeometryType(spec.geometry);
    def->putref_SpatialReference(sr);
    f->putref_GeometryDef(def.As<IGeometryDef>().Get());
  }
  out = f.As<IField>();
  return out ? S_OK : E_NOINTERFACE;
}

}  // namespace

HRESULT MakeFields(const std::vector<FieldSpec>& specs, ISpatialReference* sr, ComPtr<IFields>& out) {
  ComPtr<IFieldsEdit> fields;
  HRESULT hr = CreateObject(kFieldsClass, &fields);
  if (FAILED(hr)) return hr;
  for (const FieldSpec& spec : specs) {
    ComPtr<IField> field;
    if (FAILED(hr = MakeField(spec, sr, field)) || FAILED(hr = fields->AddField(field.Get()))) return hr;
  }
  out = fields.As<IFields>();
  return out ? S_OK : E_NOINTERFACE;
}

// out is assigned only after the class has been made, so a failed call leaves the pointer it
// refers to as it was.
HRESULT CreateClass(IFeatureWorkspace* workspace, StatusClass which, ISpatialReference* sr, ComPtr<IFeatureClass>& out) {
  ComPtr<IFields> fields;
  HRESULT hr = MakeFields(FieldsOf(which), sr, fields);
  if (FAILED(hr)) return hr;
  ComPtr<IFeatureClass> made;
  hr = workspace->CreateFeatureClass(NameOf(which), fields.Get(), nullptr, nullptr, kovoFTSimple,
                                     ShapeFieldName(), u"", &made);
  if (FAILED(hr)) return hr;
  out = made;
  return S_OK;
}

HRESULT UpgradeBundleStatusField(ComPtr<IField>& out) {
  return MakeField(FieldSpec{BundleStatusFieldName(), kText, 12, 0, u"Empty"}, nullptr, out);
}

// GetTaskStatus and UpdateTaskStatus match on exactly these three fields. Each index covers one
// field.
void AddTaskIndexes(IFeatureClass* taskStatus) {
  const struct {
    const OLECHAR* index;
    const OLECHAR* field;
  } indexes[] = {{u"jobIDIndex", JobIDFieldName()}, {u"bundleNameIndex", BundleNameFieldName()},
                 {u"scaleIndex", ScaleFieldName()}};
  ComPtr<IFields> all;
  taskStatus->get_Fields(&all);
  if (!all) return;
  for (const auto& ix : indexes) {
    LONG at = -1;
    taskStatus->FindField(ix.field, &at);
    ComPtr<IField> field;
    ComPtr<IFieldsEdit> fields;
    ComPtr<IIndexEdit> index;
    // A failure here skips this index and goes on to the next, because the table can be used
    // without it.
    if (FAILED(all->get_Field(at, &field)) || FAILED(CreateObject(kFieldsClass, &fields)) ||
        FAILED(CreateObject(kAttributeIndexClass, &index)))
      continue;
    fields->AddField(field.Get());
    index->put_Name(ix.index);
    index->putref_Fields(fields.As<IFields>().Get());
    taskStatus->AddIndex(index.As<IIndex>().Get());
  }
}

// Clips each side by itself. In a domain of 0 to 100, an extent from -20 to 150 becomes 0 to 100.
// The caller's envelope is changed too, and InsertLevelRow must get that same envelope so that its
// estimate fits the polygon.
HRESULT LevelRectangle(ISpatialReference* sr, IEnvelope* extent, ComPtr<IGeometry>& rectangle) {
  double dxmin = 0, dxmax = 0, dymin = 0, dymax = 0, xmin, ymin, xmax, ymax;
  HRESULT hr = sr->GetDomain(&dxmin, &dxmax, &dymin, &dymax);
  if (FAILED(hr) || FAILED(hr = extent->QueryCoords(&xmin, &ymin, &xmax, &ymax))) return hr;
  if (dxmin > xmin) xmin = dxmin;
  if (xmax > dxmax) xmax = dxmax;
  if (dymin > ymin) ymin = dymin;
  if (ymax > dymax) ymax = dymax;
  // The caller's envelope is clipped itself; PutCoords would put a minimum above its maximum
  // back in order, which the level rectangle does not do.
  extent->put_XMin(xmin);
  extent->put_YMin(ymin);
  extent->put_XMax(xmax);
  extent->put_YMax(ymax);
  ComPtr<IPointCollection> polygon;
  if (FAILED(hr = CreateObject(kPolygonClass, &polygon))) return hr;
  // The first corner comes again as the fifth point, which closes the ring.
  const double corners[5][2] = {{xmin, ymin}, {xmax, ymin}, {xmax, ymax}, {xmin, ymax}, {xmin, ymin}};
  for (const auto& c : corners) {
    ComPtr<IPoint> p;
    if (FAILED(hr = CreateObject(kPointClass, &p))) return hr;
    p->PutCoords(c[0], c[1]);
    if (FAILED(hr = polygon->AddPoint(p.Get(), nullptr, nullptr))) return hr;
  }
  rectangle = polygon.As<IGeometry>();
  rectangle->putref_SpatialReference(sr);
  if (ComPtr<ITopologicalOperator> topo = rectangle.As<ITopologicalOperator>()) topo->Simplify();
  return S_OK;
}

// The estimate is made for a list holding just this scale. perLevelEstimate chooses the overload
// that also fills a map by level; the map is dropped and only the total in tiles is used.
HRESULT InsertLevelRow(IInsertCursor* cursor, IFeatureBuffer* buffer, ITileCacheInfo* tilingScheme,
                       IEnvelope* extent, IGeometry* rectangle, double scale, bool perLevelEstimate) {
  BaseArray<double> scales;
  scales.Add(scale);
  ComPtr<IGeometry> area = ComPtr<IGeometry>::QueryFrom(extent);
  LONGLONG tiles = 0;
  std::map<LONG, LONGLONG> perLevel;
  HRESULT hr = perLevelEstimate ? EstimateJobTiles(tilingScheme, extent, area.Get(), scales, 1, &tiles, perLevel)
                                : EstimateJobTiles(tilingScheme, extent, area.Get(), scales, 1, &tiles);
  if (FAILED(hr) || FAILED(hr = buffer->putref_Shape(rectangle))) return hr;
  // The order must follow the enum from kCSScale at 2 to kCSIsRunning at 8: scale, percent,
  // expected tiles, actual tiles, status, size, running. The estimate is converted because the
  // expected count is a double field.
  const Variant values[] = {Variant(scale), Variant(0.0), Variant(static_cast<double>(tiles)), Variant(0.0),
                            Variant(u"Empty"), Variant(0.0), Variant(u"false")};
  for (LONG i = 0; i < 7; ++i) {
    if (FAILED(hr = buffer->put_Value(kCSScale + i, &values[i]))) return hr;
  }
  if (FAILED(hr = cursor->InsertRow(buffer, nullptr))) return hr;
  return cursor->Flush();
}

}  // namespace status_schema
}  // namespace CacheUtils
