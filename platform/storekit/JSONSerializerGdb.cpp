// Spatial reference, envelope and geometry JSON of the geodatabase serializer bases.
#include "platform/storekit/JSONSerializerGdb.h"

#include <cmath>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/model/recordset/RecordSet.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"

namespace {

// Web Mercator keeps its older code in "wkid" and the EPSG one in "latestWkid", as map services
// write it.
constexpr LONG kWebMercatorOld = 102100;
constexpr LONG kWebMercator = 3857;

// The creation HRESULT is dropped, so callers must test for null; those here turn it into
// E_OUTOFMEMORY.
ComPtr<IJSONObject> NewObject() {
  ComPtr<IJSONObject> o;
  CreateObject(CLSID_JSONObject, &o);
  return o;
}

// Null when the factory can't be created, which ReadSpatialReference reports as E_FAIL.
ComPtr<ISpatialReferenceFactory> Factory() {
  ComPtr<ISpatialReferenceFactory> f;
  CreateObject(kSpatialReferenceEnvironmentClass, &f);
  return f;
}

HRESULT AddSpatialReferenceOf(IGeometry* g, IJSONObject* json) {
  ComPtr<ISpatialReference> sr;
  g->get_SpatialReference(&sr);
  // A geometry without a reference is not an error; the "spatialReference" member is simply left
  // out.
  if (!sr) return S_OK;
  ComPtr<IJSONObject> child;
  HRESULT hr = json->CreateMemberObject(JSONGeodatabaseNames::gSpatialRefName, &child);
  if (FAILED(hr)) return hr;
  return JSONSerializerGdbImpl::QueryJSONSpatialReference(sr, child);
}

// Writes null for an empty shape and also for NaN or an infinity, which JSON numbers cannot
// express.
void AddCoordinate(IJSONObject* json, const OLECHAR* key, double v, bool empty) {
  if (empty || !std::isfinite(v)) {
    json->AddNull(key);
  } else {
    json->AddDouble(key, v);
  }
}

// Splits a polygon's points into rings: each closed ring ends on its first point.
HRESULT AddRings(IGeometry* g, IJSONObject* json) {
  // The polygon is read as one flat run of points, so ring boundaries have to be recovered from
  // the coordinates below.
  ComPtr<IPointCollection> pc = ComPtr<IPointCollection>::QueryFrom(g);
  if (!pc) return E_NOTIMPL;
  LONG n = 0;
  pc->get_PointCount(&n);
  // A negative count is taken as zero; cast straight to size_t it would become a huge size.
  std::vector<WKSPoint> pts(static_cast<size_t>(n > 0 ? n : 0));
  if (n > 0) {
    HRESULT hr = pc->QueryWKSPoints(0, n, pts.data());
    if (FAILED(hr)) return hr;
  }
  ComPtr<IJSONArray> rings;
  CreateObject(CLSID_JSONArray, &rings);
  if (!rings) return E_OUTOFMEMORY;
  size_t i = 0;
  // Each pass builds one ring and leaves i on the first point of the next. Points A B C A D E F D
  // give two rings, indexes 0 to 3 and 4 to 7. A run that never returns to its first point becomes
  // one ring up to the end.
  while (i < pts.size()) {
    ComPtr<IJSONArray> ring;
    CreateObject(CLSID_JSONArray, &ring);
    if (!ring) return E_OUTOFMEMORY;
    size_t start = i;
    for (; i < pts.size(); ++i) {
      ComPtr<IJSONArray> xy;
      CreateObject(CLSID_JSONArray, &xy);
      if (!xy) return E_OUTOFMEMORY;
      xy->AddDouble(pts[i].X);
      xy->AddDouble(pts[i].Y);
      ring->AddJSONArray(xy);
      // The test i > start keeps the first point from closing the ring against itself. Equality is
      // exact because the closing point is expected to repeat the first one's coordinates.
      if (i > start && pts[i].X == pts[start].X && pts[i].Y == pts[start].Y) {
        // The break skips the loop's own increment. Without this step the closing point would also
        // start the next ring.
        ++i;
        break;
      }
    }
    rings->AddJSONArray(ring);
  }
  // A polygon without points still gets the member, as an empty array.
  return json->AddJSONArray(u"rings", rings);
}

}  // namespace

const OLECHAR* ConvertGeometryTypeToXMLString(LONG geometryType) {
  switch (geometryType) {
    case 1: return u"kovoGeometryPoint";
    case 2: return u"kovoGeometryMultipoint";
    case 3: return u"kovoGeometryPolyline";
    case 4: return u"kovoGeometryPolygon";
    case 5: return u"kovoGeometryEnvelope";
    default: return u"kovoGeometryNull";
  }
}

const OLECHAR* ConvertFieldTypeToString(LONG fieldType) {
  // The position in this array is the field type's value, so the order must not change: index 4 is
  // the string type, index 7 the geometry type.
  static const OLECHAR* const words[] = {
      u"kovoFieldTypeSmallInteger", u"kovoFieldTypeInteger",  u"kovoFieldTypeSingle",
      u"kovoFieldTypeDouble",       u"kovoFieldTypeString",   u"kovoFieldTypeDate",
      u"kovoFieldTypeOID",          u"kovoFieldTypeGeometry", u"kovoFieldTypeBlob",
      u"kovoFieldTypeRaster",       u"kovoFieldTypeGUID",     u"kovoFieldTypeGlobalID",
      u"kovoFieldTypeXML",          u"kovoFieldTypeBigInteger", u"kovoFieldTypeDateOnly",
      u"kovoFieldTypeTimeOnly",     u"kovoFieldTypeTimestampOffset"};
  // The limit follows the array's size, so a word appended at the end is accepted without a change
  // here.
  if (fieldType < 0 || fieldType >= static_cast<LONG>(sizeof words / sizeof words[0])) return u"";
  return words[fieldType];
}

// ---- JSONSerializerGdbImpl ----

JSONSerializerGdbImpl::JSONSerializerGdbImpl() = default;
JSONSerializerGdbImpl::JSONSerializerGdbImpl(const JSONSerializerGdbImpl&) = default;
JSONSerializerGdbImpl& JSONSerializerGdbImpl::operator=(const JSONSerializerGdbImpl&) = default;
JSONSerializerGdbImpl::~JSONSerializerGdbImpl() = default;

HRESULT JSONSerializerGdbImpl::Init(IJSONWriter* writer, IPropertySet* properties) {
  if (!writer) return E_POINTER;
  m_writer = writer;
  m_properties = properties;
  // Starting over with a new writer drops the error object kept from earlier use.
  m_error.Reset();
  return S_OK;
}

HRESULT JSONSerializerGdbImpl::QueryJSONSpatialReference(ISpatialReference* sr, IJSONObject* json) {
  if (!json) return E_POINTER;
  // S_FALSE passes a SUCCEEDED test, so a caller that must tell "nothing written" from "written"
  // has to compare with it.
  if (!sr) return S_FALSE;
  // The code stays 0 when the reference reports none, which leads past both code branches to the
  // WKT form.
  LONG code = 0;
  sr->get_FactoryCode(&code);
  // Either code produces the same pair, so a reference made from 3857 and one made from 102100
  // print alike.
  if (code == kWebMercator || code == kWebMercatorOld) {
    json->AddLong(u"wkid", kWebMercatorOld);
    json->AddLong(u"latestWkid", kWebMercator);
    return S_OK;
  }
  if (code > 0) {
    json->AddLong(u"wkid", code);
    BString authority;
    sr->get_Authority(&authority);
    // An EPSG 4326 gives both members with 4326; a code from another authority gives "wkid" alone.
    if (CompareNoCase(authority.view(), u"EPSG") == 0) json->AddLong(u"latestWkid", code);
    return S_OK;
  }
  // Reached for a zero or negative code. When there is no text either, no member is added and the
  // result is still S_OK.
  ComPtr<ISpatialReferenceText> text = ComPtr<ISpatialReferenceText>::QueryFrom(sr);
  BString wkt;
  if (text) text->ExportToWkt(&wkt);
  if (!wkt.IsEmpty()) json->AddString(u"wkt", wkt);
  return S_OK;
}

HRESULT JSONSerializerGdbImpl::QueryJSONEnvelope(IEnvelope* envelope, LONG options, IJSONObject* json) {
  if (!json) return E_POINTER;
  if (!envelope) return S_FALSE;
  VARIANT_BOOL empty = VARIANT_FALSE;
  envelope->get_IsEmpty(&empty);
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  // An empty envelope is not asked for coordinates; the zeros stay as placeholders that
  // AddCoordinate replaces with null.
  if (!empty) envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  AddCoordinate(json, u"xmin", xmin, empty);
  AddCoordinate(json, u"ymin", ymin, empty);
  AddCoordinate(json, u"xmax", xmax, empty);
  AddCoordinate(json, u"ymax", ymax, empty);
  if (options & kJSONEnvelopeNoSpatialReference) return S_OK;
  return AddSpatialReferenceOf(envelope, json);
}

HRESULT JSONSerializerGdbImpl::QueryJSONGeometry(IGeometry* geometry, bool includeSpatialReference, IJSONObject* json) {
  if (!json) return E_POINTER;
  if (!geometry) return S_FALSE;
  // The envelope is handled first and returns at once, because QueryJSONEnvelope adds the spatial
  // reference itself.
  if (ComPtr<IEnvelope> env = ComPtr<IEnvelope>::QueryFrom(geometry)) {
    return QueryJSONEnvelope(env, includeSpatialReference ? 0 : kJSONEnvelopeNoSpatialReference, json);
  }
  HRESULT hr = S_OK;
  if (ComPtr<IPoint> pt = ComPtr<IPoint>::QueryFrom(geometry)) {
    VARIANT_BOOL empty = VARIANT_FALSE;
    pt->get_IsEmpty(&empty);
    double x = 0, y = 0;
    if (!empty) pt->QueryCoords(&x, &y);
    AddCoordinate(json, u"x", x, empty);
    AddCoordinate(json, u"y", y, empty);
  } else if (ComPtr<IPolygon>::QueryFrom(geometry)) {
    hr = AddRings(geometry, json);
  } else {
    // An unsupported kind leaves before any member is added, so the caller's object is unchanged.
    return E_NOTIMPL;
  }
  if (FAILED(hr) || !includeSpatialReference) return hr;
  return AddSpatialReferenceOf(geometry, json);
}

HRESULT JSONSerializerGdbImpl::WriteSpatialReference(const OLECHAR* name, ISpatialReference* sr) {
  if (!m_writer) return E_UNEXPECTED;
  if (!sr) return m_writer->WriteNull(name);
  // The object is completed in memory before it is streamed, so a failed conversion puts nothing
  // into the writer.
  ComPtr<IJSONObject> o = NewObject();
  if (!o) return E_OUTOFMEMORY;
  HRESULT hr = QueryJSONSpatialReference(sr, o);
  if (FAILED(hr)) return hr;
  return o->ToJSON(name, m_writer);
}

HRESULT JSONSerializerGdbImpl::WriteGeometry(const OLECHAR* name, IGeometry* geometry) {
  // This goes through the virtual three-argument form, so a derived class that overrides that one
  // changes both.
  return WriteGeometry(name, geometry, true);
}

HRESULT JSONSerializerGdbImpl::WriteGeometry(const OLECHAR* name, IGeometry* geometry, bool includeSpatialReference) {
  if (!m_writer) return E_UNEXPECTED;
  if (!geometry) return m_writer->WriteNull(name);
  ComPtr<IJSONObject> o = NewObject();
  if (!o) return E_OUTOFMEMORY;
  HRESULT hr = QueryJSONGeometry(geometry, includeSpatialReference, o);
  // An unsupported kind stops here with E_NOTIMPL, before the writer has received the name or any
  // of the value.
  if (FAILED(hr)) return hr;
  return o->ToJSON(name, m_writer);
}

HRESULT JSONSerializerGdbImpl::WriteErrorObject(LONG code, const OLECHAR* message) {
  ComPtr<IJSONObject> error = NewObject();
  if (!error) return E_OUTOFMEMORY;
  ComPtr<IJSONObject> inner;
  HRESULT hr = error->CreateMemberObject(JSONGeodatabaseNames::gErrorName, &inner);
  if (FAILED(hr)) return hr;
  inner->AddLong(u"code", code);
  inner->AddString(u"message", message ? message : u"");
  // The error is kept before the writer is checked, so this method works without Init and
  // GetErrorObject can still return the object. A later call replaces it.
  m_error = error;
  if (!m_writer) return S_OK;
  return error->ToJSON(nullptr, m_writer);
}

HRESULT JSONSerializerGdbImpl::GetErrorObject(IJSONObject** error) {
  return OutObject(m_error, error);
}

// Writes members into an object that the caller has already opened, and neither opens nor closes
// that object. The index stays -1 when geometry is not being described, since the search is then
// skipped.
HRESULT JSONSerializerGdbImpl::WriteFieldInfo(IFields* fields, bool includeFields, LONG* geometryFieldIndex) {
  if (!geometryFieldIndex) return E_POINTER;
  *geometryFieldIndex = -1;
  if (!fields) return S_OK;
  if (!m_writer) return E_UNEXPECTED;
  LONG count = 0;
  fields->get_FieldCount(&count);
  if (m_describeGeometry) {
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IField> f;
      fields->get_Field(i, &f);
      kovoFieldType type = kovoFieldTypeString;
      // A field that can't be read is passed over in this search, whereas the field list below
      // fails with E_FAIL on a missing one.
      if (!f || FAILED(f->get_Type(&type)) || type != kovoFieldTypeGeometry) continue;
      *geometryFieldIndex = i;
      ComPtr<IGeometryDef> def;
      f->get_GeometryDef(&def);
      // These defaults are what gets written for a geometry field without a definition:
      // "kovoGeometryNull" and a null reference.
      kovoGeometryType geometryType = kovoGeometryNull;
      ComPtr<ISpatialReference> sr;
      if (def) {
        def->get_GeometryType(&geometryType);
        def->get_SpatialReference(&sr);
      }
      HRESULT hr = m_writer->WriteString(JSONGeodatabaseNames::gGeometryTypeName,
                                         ConvertGeometryTypeToXMLString(geometryType));
      if (FAILED(hr)) return hr;
      // Through the virtual slot, so that a derived serializer's form applies.
      hr = static_cast<IExternalSerializerGdb*>(this)->WriteSpatialReference(JSONGeodatabaseNames::gSpatialRefName, sr);
      if (FAILED(hr)) return hr;
      // Only the first geometry field is described, matching WriteRow, which takes its shape from
      // the first one too.
      break;
    }
  }
  if (!includeFields) return S_OK;
  HRESULT hr = m_writer->StartArray(JSONGeodatabaseNames::gFieldsName);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> f;
    fields->get_Field(i, &f);
    if (!f) return E_FAIL;
    kovoFieldType type = kovoFieldTypeString;
    f->get_Type(&type);
    // Geometry columns are not listed as fields because WriteRow puts the shape under "geometry",
    // outside the attributes.
    if (type == kovoFieldTypeGeometry) continue;
    BString name, alias;
    f->get_Name(&name);
    f->get_AliasName(&alias);
    LONG length = 0;
    f->get_Length(&length);
    if (FAILED(hr = m_writer->StartObject(nullptr))) return hr;
    if (FAILED(hr = m_writer->WriteString(JSONGeodatabaseNames::gFieldName, name ? name.Get() : u""))) return hr;
    if (FAILED(hr = m_writer->WriteString(JSONGeodatabaseNames::gFieldType, ConvertFieldTypeToString(type)))) return hr;
    // A field without an alias shows its name in both places, so "alias" is present for each
    // listed field.
    const OLECHAR* shownAlias = alias.IsEmpty() ? (name ? name.Get() : u"") : alias.Get();
    if (FAILED(hr = m_writer->WriteString(JSONGeodatabaseNames::gFieldAlias, shownAlias))) return hr;
    // Length is written just for these types, and only when positive: a string field of length 50
    // gets "length": 50, while an integer field gets no such member whatever get_Length returned.
    bool sized = type == kovoFieldTypeString || type == kovoFieldTypeDate || type == kovoFieldTypeGUID ||
                 type == kovoFieldTypeGlobalID || type == kovoFieldTypeXML;
    if (sized && length > 0 && FAILED(hr = m_writer->WriteLong(JSONGeodatabaseNames::gFieldLength, length))) return hr;
    if (FAILED(hr = m_writer->EndObject())) return hr;
  }
  return m_writer->EndArray();
}

// Writes "attributes" first and "geometry" after it. The writer is a stream, so a shape met in the
// middle of the columns is held back until the attributes object has been closed.
HRESULT JSONSerializerGdbImpl::WriteRow(const OLECHAR* name, IRow* row) {
  if (!row) return E_POINTER;
  if (!m_writer) return E_UNEXPECTED;
  ComPtr<IFields> fields;
  row->get_Fields(&fields);
  LONG count = 0;
  if (fields) fields->get_FieldCount(&count);
  HRESULT hr = m_writer->StartObject(name);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = m_writer->StartObject(JSONGeodatabaseNames::gAttributesName))) return hr;
  ComPtr<IGeometry> geometry;
  bool hasGeometry = false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> f;
    fields->get_Field(i, &f);
    if (!f) return E_FAIL;
    kovoFieldType type = kovoFieldTypeString;
    f->get_Type(&type);
    VARIANT v;
    VariantInit(&v);
    row->get_Value(i, &v);
    if (type == kovoFieldTypeGeometry) {
      // Only the first geometry column counts. The ComPtr holds its own reference, so the shape
      // outlives the VariantClear below.
      if (!hasGeometry && v.vt == VT_UNKNOWN) geometry = ComPtr<IGeometry>::QueryFrom(v.punkVal);
      hasGeometry = true;
    } else {
      BString fieldName;
      f->get_Name(&fieldName);
      hr = m_writer->WriteVariant(fieldName ? fieldName.Get() : u"", &v);
    }
    // The value is cleared before the result is tested, so that a failed write does not leak a
    // string or an object reference.
    VariantClear(&v);
    if (FAILED(hr)) return hr;
  }
  if (FAILED(hr = m_writer->EndObject())) return hr;
  // The flag and the pointer are tested apart: a geometry column with no shape writes "geometry":
  // null, while a row without such a column has no "geometry" member.
  if (hasGeometry && FAILED(hr = static_cast<IExternalSerializerGdb*>(this)->WriteGeometry(
                                JSONGeodatabaseNames::gGeometryName, geometry)))
    return hr;
  return m_writer->EndObject();
}

HRESULT JSONSerializerGdbImpl::WriteRecordSet(const OLECHAR* name, ICursor* cursor) {
  // The shorter forms all end in WriteRecordSetEx4 and fill in what they lack. This one takes its
  // cap from m_maxRecordCount, 1000 unless it has been set.
  return WriteRecordSetEx4(name, cursor, m_maxRecordCount, false, true, m_writeFields);
}

HRESULT JSONSerializerGdbImpl::WriteRecordSetEx(const OLECHAR* name, ICursor* cursor, LONG maxRecords) {
  // The caller's cap replaces m_maxRecordCount here; the two are not combined, so a negative value
  // lifts the limit.
  return WriteRecordSetEx4(name, cursor, maxRecords, false, true, m_writeFields);
}

HRESULT JSONSerializerGdbImpl::WriteRecordSetEx2(const OLECHAR* name, ICursor* cursor, LONG maxRecords, bool countOnly) {
  return WriteRecordSetEx4(name, cursor, maxRecords, countOnly, true, m_writeFields);
}

HRESULT JSONSerializerGdbImpl::WriteRecordSetEx3(const OLECHAR* name, ICursor* cursor, LONG maxRecords, bool countOnly,
                                                 bool includeGeometry) {
  return WriteRecordSetEx4(name, cursor, maxRecords, countOnly, includeGeometry, m_writeFields);
}

// {"geometryType", "spatialReference", "fields", "features": [rows], "exceededTransferLimit"}, or
// {"count": n} with countOnly. maxRecords below 0 means no cap.
HRESULT JSONSerializerGdbImpl::WriteRecordSetEx4(const OLECHAR* name, ICursor* cursor, LONG maxRecords, bool countOnly,
                                                 bool includeGeometry, bool includeFields) {
  if (!cursor) return E_POINTER;
  if (!m_writer) return E_UNEXPECTED;
  HRESULT hr = m_writer->StartObject(name);
  if (FAILED(hr)) return hr;
  ComPtr<IFields> fields;
  cursor->get_Fields(&fields);
  // Counting walks the cursor from its current position to the end and ignores maxRecords: 5000
  // remaining rows under a cap of 1000 give "count": 5000. The cursor is used up afterwards.
  if (countOnly) {
    LONG n = 0;
    ComPtr<IRow> row;
    while (cursor->NextRow(&row) == S_OK && row) ++n;
    if (FAILED(hr = m_writer->WriteLong(u"count", n))) return hr;
    return m_writer->EndObject();
  }
  LONG geometryIndex = -1;
  bool describe = m_describeGeometry;
  // WriteFieldInfo reads this member rather than a parameter, so it is switched off just for that
  // call.
  if (!includeGeometry) m_describeGeometry = false;
  hr = WriteFieldInfo(fields, includeFields, &geometryIndex);
  // Restored before the result is tested; otherwise a failed call would leave the option off for
  // later record sets.
  m_describeGeometry = describe;
  if (FAILED(hr)) return hr;
  if (FAILED(hr = m_writer->StartArray(JSONGeodatabaseNames::gFeaturesName))) return hr;
  LONG written = 0;
  bool exceeded = false;
  ComPtr<IRow> row;
  while (cursor->NextRow(&row) == S_OK && row) {
    // The cap is tested after a row has been fetched, which is how a further row is noticed. With
    // a cap of 2, three rows write two and set the flag, while exactly two rows end the loop
    // without it. A cap of 0 writes no row but still sets the flag when one exists.
    if (maxRecords >= 0 && written >= maxRecords) {
      exceeded = true;
      break;
    }
    // Array elements carry no name, hence the null. The call is virtual, so a derived serializer's
    // row form is used.
    if (FAILED(hr = WriteRow(nullptr, row))) return hr;
    ++written;
  }
  if (FAILED(hr = m_writer->EndArray())) return hr;
  // Whether rows were left over is known only after the loop, so the member follows "features". It
  // is absent, not false, when everything fitted.
  if (exceeded && FAILED(hr = m_writer->WriteBoolean(JSONGeodatabaseNames::gExceededTransferLimitName, VARIANT_TRUE)))
    return hr;
  return m_writer->EndObject();
}

HRESULT JSONSerializerGdbImpl::GetCodedValueDescriptionForField(IFields*, LONG, const OLECHAR*, BSTR* description) {
  // The output is cleared before the failure is returned, so a caller never frees or reads a stale
  // pointer.
  if (!description) return E_POINTER;
  *description = nullptr;
  return E_NOTIMPL;  // no attribute domains here
}

HRESULT JSONSerializerGdbImpl::WriteRelatedRecordSet(const OLECHAR*, IRelatedRecordSet*, bool) { return E_NOTIMPL; }

HRESULT JSONSerializerGdbImpl::GetQuantizationTransform(IUnknown** transform) {
  if (!transform) return E_POINTER;
  *transform = nullptr;
  return E_NOTIMPL;
}

// ---- JSONDeserializerGdbImpl ----

HRESULT JSONDeserializerGdbImpl::ReadSpatialReference(IJSONObject* json, ISpatialReference** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!json) return E_INVALIDARG;
  ComPtr<ISpatialReferenceFactory> f = Factory();
  if (!f) return E_FAIL;
  // The newer code is tried first. For {"wkid": 102100, "latestWkid": 3857} the factory is asked
  // for 3857, then for 102100 if that fails, and after both for the WKT text.
  for (const OLECHAR* key : {u"latestWkid", u"wkid"}) {
    LONG code = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    json->TryGetValueAsLong(key, &code, &found);
    if (found && code > 0 && SUCCEEDED(f->CreateSpatialReference(code, out)) && *out) return S_OK;
  }
  BString wkt;
  VARIANT_BOOL found = VARIANT_FALSE;
  json->TryGetValueAsString(u"wkt", &wkt, &found);
  if (found && !wkt.IsEmpty() && SUCCEEDED(f->CreateSpatialReferenceFromWkt(wkt, out)) && *out) return S_OK;
  // A failed attempt may have left an object behind; releasing it keeps the promise that the
  // output is null on failure.
  if (*out) {
    (*out)->Release();
    *out = nullptr;
  }
  return E_INVALIDARG;
}

namespace {
ComPtr<ISpatialReference> OptionalSpatialReference(IJSONObject* json) {
  ComPtr<IJSONObject> srJson;
  VARIANT_BOOL found = VARIANT_FALSE;
  json->TryGetValueAsObject(JSONGeodatabaseNames::gSpatialRefName, &srJson, &found);
  ComPtr<ISpatialReference> sr;
  // The result is ignored on purpose of the member being optional: a reference that can't be read
  // gives null, and the geometry is then built without one.
  if (srJson) JSONDeserializerGdbImpl::ReadSpatialReference(srJson, &sr);
  return sr;
}

// Reads the coordinates of keys: all numbers (true), all null (false, an empty geometry), or
// E_INVALIDARG for anything else.
HRESULT ReadCoordinates(IJSONObject* json, const OLECHAR* const* keys, int n, double* v, bool* numbers) {
  int found = 0, nulls = 0;
  for (int i = 0; i < n; ++i) {
    VARIANT_BOOL f = VARIANT_FALSE;
    json->TryGetValueAsDouble(keys[i], &v[i], &f);
    LONG type = -1;
    if (f) {
      ++found;
    } else if (SUCCEEDED(json->GetMemberType(keys[i], &type)) && type == kovoJSONTypeNull) {
      ++nulls;
    }
  }
  // One of the two counts must cover every key. Three numbers and one null among four keys give
  // found 3 and nulls 1, which is refused; a value that is neither number nor null adds to neither
  // count and is refused as well.
  if (found != n && nulls != n) return E_INVALIDARG;
  *numbers = found == n;
  return S_OK;
}
}  // namespace

HRESULT JSONDeserializerGdbImpl::ReadEnvelope(IJSONObject* json, IEnvelope** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!json) return E_INVALIDARG;
  const OLECHAR* const keys[4] = {u"xmin", u"ymin", u"xmax", u"ymax"};
  double v[4] = {0, 0, 0, 0};
  bool numbers = false;
  if (FAILED(ReadCoordinates(json, keys, 4, v, &numbers))) return E_INVALIDARG;
  ComPtr<IEnvelope> env;
  CreateObject(kEnvelopeClass, &env);
  if (!env) return E_FAIL;
  // For null coordinates the new envelope is left as created, which stands for the empty one;
  // putting the zeros of v would make it a real envelope at the origin.
  if (numbers) {
    HRESULT hr = env->PutCoords(v[0], v[1], v[2], v[3]);
    if (FAILED(hr)) return hr;
  }
  if (ComPtr<ISpatialReference> sr = OptionalSpatialReference(json)) env->putref_SpatialReference(sr);
  return OutNew(std::move(env), out);
}

HRESULT JSONDeserializerGdbImpl::ReadGeometry(IJSONObject* json, IGeometry** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!json) return E_INVALIDARG;
  VARIANT_BOOL has = VARIANT_FALSE;
  json->DoesMemberExist(u"xmin", &has);
  // The presence of "xmin" settles the kind. If the envelope then proves invalid, its error is
  // returned and the point form is not tried.
  if (has) {
    ComPtr<IEnvelope> env;
    HRESULT hr = ReadEnvelope(json, &env);
    if (FAILED(hr)) return hr;
    return OutNew(std::move(env), out);
  }
  json->DoesMemberExist(u"x", &has);
  if (!has) return E_INVALIDARG;
  const OLECHAR* const keys[2] = {u"x", u"y"};
  double xy[2] = {0, 0};
  bool numbers = false;
  if (FAILED(ReadCoordinates(json, keys, 2, xy, &numbers))) return E_INVALIDARG;
  ComPtr<IPoint> pt;
  CreateObject(kPointClass, &pt);
  if (!pt) return E_FAIL;
  // As with the envelope, a point with null coordinates is left as created rather than placed at
  // 0, 0.
  if (numbers) pt->PutCoords(xy[0], xy[1]);
  if (ComPtr<ISpatialReference> sr = OptionalSpatialReference(json)) pt->putref_SpatialReference(sr);
  return OutNew(std::move(pt), out);
}
