// CacheUtils::StatusTables: auxiliary classes of the status workspace that record one measure per
// bundle (its size, time or slack).
#include "cachejobs/StatusSchema.h"
#include "cachejobs/StatusTablesInternal.h"
#include "tessik/StatusTables.h"

namespace CacheUtils {

using namespace status_schema;
using namespace status_rows;

namespace {
// The values serve as field positions in put_Value, so they have to follow the order of the list
// that CreateAuxTable hands to MakeFields. A field added in one place only would shift the columns
// InsertAuxFeature writes.
enum AuxField : LONG { kAuxObjectID, kAuxShape, kAuxScale, kAuxBundleName, kAuxMeasure };

// A measure name that is none of the three known ones makes a text field.
kovoFieldType MeasureType(const String& name) {
  if (Is(name, u"BUNDLE_SIZE") || Is(name, u"BUNDLE_SLACK")) return kovoFieldTypeInteger;
  if (Is(name, u"BUNDLE_TIME")) return kovoFieldTypeDate;
  return kovoFieldTypeString;
}
}  // namespace

HRESULT StatusTables::CreateAuxTable(const OLECHAR* measureField, const OLECHAR* className, ISpatialReference* sr,
                                     IFeatureClass** featureClass) {
  if (!m_opened) return E_PENDING;
  if (!featureClass) return E_POINTER;
  *featureClass = nullptr;
  const String measure = TextOf(measureField);
  ComPtr<IFields> fields;
  HRESULT hr = MakeFields({{ObjectIDFieldName(), kovoFieldTypeOID},
                           {ShapeFieldName(), kovoFieldTypeGeometry},
                           {ScaleFieldName(), kovoFieldTypeDouble, 0, 20},
                           {BundleNameFieldName(), kovoFieldTypeString},
                           {measure.c_str(), MeasureType(measure)}},
                          sr, fields);
  // The result of MakeFields is tested before the workspace, so its own error is returned rather
  // than the general E_FAIL.
  ComPtr<IFeatureWorkspace> fw = m_workspace.As<IFeatureWorkspace>();
  if (FAILED(hr)) return hr;
  if (!fw) return E_FAIL;
  hr = fw->CreateFeatureClass(TextOf(className).c_str(), fields.Get(), nullptr, nullptr, kovoFTSimple, ShapeFieldName(),
                              u"", featureClass);
  return FAILED(hr) ? hr : S_OK;
}

// The caller's geometry is changed: ClipToDomain gives it the class's spatial reference and clips
// it to that reference's domain before it goes into the buffer. The variant in measure has to suit
// the type MeasureType chose for the field.
HRESULT StatusTables::InsertAuxFeature(IFeatureClass* featureClass, IInsertCursor* cursor, LONG scale,
                                       const OLECHAR* bundleName, IGeometry* geometry, VARIANT measure) {
  if (!featureClass || !cursor || !geometry) return E_POINTER;
  ComPtr<IFeatureBuffer> buffer;
  HRESULT hr = featureClass->CreateFeatureBuffer(&buffer);
  if (FAILED(hr) || FAILED(hr = ClipToDomain(geometry, ClassSpatialReference(featureClass).Get())) ||
      FAILED(hr = buffer->putref_Shape(geometry)))
    return hr;
  Variant name;
  name.vt = VT_BSTR;
  name.bstrVal = bundleName ? SysAllocString(bundleName) : nullptr;  // no name: a null BSTR
  const Variant at(scale);
  buffer->put_Value(kAuxScale, &at);
  buffer->put_Value(kAuxBundleName, &name);
  buffer->put_Value(kAuxMeasure, &measure);
  // A row the class refuses is told, not passed over as written.
  if (FAILED(hr = cursor->InsertRow(buffer.Get(), nullptr))) return hr;
  // Flushing after each row lets a write that fails late show in this call's result, at the cost
  // of one flush per feature.
  return cursor->Flush();
}

}  // namespace CacheUtils
