// The writer object and its related record sets.
#include "tessik/JSONSerializerCarto.h"

#include "platform/basekit/String.h"

using namespace JSONGeodatabaseNames;

// Writes related records as JSON, straight to the writer, under a limit on the number of records.
// A set writes its field info and then its groups, a group writes its records or just their count,
// and a record writes its attributes and then its geometry. m_relatedRecordCount and
// m_transferLimitExceeded are shared by the set and group methods and run on from set to set until
// Init clears them. Init must come first, since WriteRelatedRecordSet refuses to work without a
// writer.
JSONSerializerCarto::JSONSerializerCarto() = default;

// A member added to this class must be added here and in operator= as well, since both list the
// members by hand.
JSONSerializerCarto::JSONSerializerCarto(const JSONSerializerCarto& other)
    : JSONSerializerGdbImpl(other),
      m_pictureEncoder(other.m_pictureEncoder),
      m_relatedRecordCount(other.m_relatedRecordCount),
      m_transferLimitExceeded(other.m_transferLimitExceeded) {}

JSONSerializerCarto& JSONSerializerCarto::operator=(const JSONSerializerCarto& other) {
  if (this != &other) {
    JSONSerializerGdbImpl::operator=(other);
    m_pictureEncoder = other.m_pictureEncoder;
    m_relatedRecordCount = other.m_relatedRecordCount;
    m_transferLimitExceeded = other.m_transferLimitExceeded;
  }
  return *this;
}

JSONSerializerCarto::~JSONSerializerCarto() { m_pictureEncoder.Reset(); }

// Clearing the count and the flag lets the same object be used again; otherwise records written
// earlier would count against the new limit.
HRESULT JSONSerializerCarto::Init(IJSONWriter* writer, IPropertySet* properties) {
  m_relatedRecordCount = 0;
  m_transferLimitExceeded = false;
  return JSONSerializerGdbImpl::Init(writer, properties);
}

HRESULT JSONSerializerCarto::WriteInfo(IFields* fields, LONG* geometryFieldIndex) {
  return WriteFieldInfo(fields, m_writeFields, geometryFieldIndex);
}

// In countOnly mode the field info is skipped and geometryIndex stays -1. An error return in the
// middle leaves the started object and array open, so the output is complete only on success.
HRESULT JSONSerializerCarto::WriteRelatedRecordSet(const OLECHAR* name, IRelatedRecordSet* set, bool countOnly) {
  if (!set) return E_POINTER;
  if (!m_writer) return E_UNEXPECTED;
  m_writer->StartObject(name);  // a failure here is not the caller's concern
  ComPtr<IFields> fields;
  set->get_Fields(&fields);
  LONG geometryIndex = -1;
  HRESULT hr = S_OK;
  if (!countOnly && FAILED(hr = WriteInfo(fields, &geometryIndex))) return hr;
  if (FAILED(hr = m_writer->StartArray(u"relatedRecordGroups"))) return hr;
  LONG groups = 0;
  set->get_GroupCount(&groups);
  // Once the limit is hit the remaining groups are not written at all, and the flag follows the
  // array so that the reader knows the list was cut.
  for (LONG i = 0; i < groups && !m_transferLimitExceeded; ++i) {
    ComPtr<IRelatedRecordGroup> group;
    set->get_Group(i, &group);
    if (!group) return E_FAIL;
    if (FAILED(hr = WriteRelatedRecordGroup(group, fields, geometryIndex, countOnly))) return hr;
  }
  if (FAILED(hr = m_writer->EndArray())) return hr;
  if (m_transferLimitExceeded && FAILED(hr = m_writer->WriteBoolean(gExceededTransferLimitName, VARIANT_TRUE)))
    return hr;
  if (FAILED(hr = m_writer->EndObject())) return hr;
  return S_OK;
}

HRESULT JSONSerializerCarto::WriteRelatedRecordGroup(IRelatedRecordGroup* group, IFields* fields,
                                                     LONG geometryFieldIndex, bool countOnly) {
  // -1 is what gets written for a group that does not offer IRelatedRecordGroup2.
  LONGLONG oid = -1;
  if (ComPtr<IRelatedRecordGroup2> g2 = ComPtr<IRelatedRecordGroup2>::QueryFrom(group)) g2->get_SourceObjectID(&oid);
  HRESULT hr = m_writer->StartObject(nullptr);
  if (FAILED(hr)) return hr;
  ComPtr<IJSONWriter2> w2 = m_writer.As<IJSONWriter2>();
  if (!w2) return E_NOINTERFACE;
  if (FAILED(hr = w2->WriteLongLong(u"objectId", oid))) return hr;
  if (!countOnly && FAILED(hr = m_writer->StartArray(u"relatedRecords"))) return hr;
  LONG records = 0, counted = 0;
  group->get_RecordCount(&records);
  for (LONG i = 0; i < records; ++i) {
    // The flag is set only when a further record is waiting, so an exact fit is not reported. With
    // a limit of 3 and two groups of 2, the second group writes one record and sets the flag on
    // its next. The cast turns a limit of -1 into 4294967295, in effect no limit.
    if (m_relatedRecordCount == static_cast<uint32_t>(m_maxRecordCount)) {
      m_transferLimitExceeded = true;
      break;
    }
    if (!countOnly) {
      ComPtr<IRecord> record;
      group->get_Record(i, &record);
      if (!record) return E_FAIL;
      if (FAILED(hr = WriteRecord(record, fields, geometryFieldIndex))) return hr;
    }
    ++counted;
    ++m_relatedRecordCount;
  }
  if (!countOnly) {
    if (FAILED(hr = m_writer->EndArray())) return hr;
  } else if (FAILED(hr = m_writer->WriteLong(u"count", counted))) {
    return hr;
  }
  return m_writer->EndObject();
}

HRESULT JSONSerializerCarto::WriteRecord(IRecord* record, IFields* fields, LONG geometryFieldIndex) {
  LONG values = 0, fieldCount = 0;
  record->get_ValueCount(&values);
  if (fields) fields->get_FieldCount(&fieldCount);
  // Fields and values are matched by index, so their numbers must agree. Null fields count as 0
  // and pass only with a record that has no values.
  if (values != fieldCount) return E_UNEXPECTED;
  HRESULT hr = m_writer->StartObject(nullptr);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = m_writer->StartObject(gAttributesName))) return hr;
  for (LONG i = 0; i < fieldCount; ++i) {
    // The geometry column is kept out of the attributes because it gets its own member after them.
    if (i == geometryFieldIndex) continue;
    ComPtr<IField> field;
    fields->get_Field(i, &field);
    if (!field) return E_FAIL;
    BString name;
    field->get_Name(&name);
    VARIANT v;
    VariantInit(&v);
    record->get_Value(i, &v);
    m_writer->WriteVariant(name ? name.Get() : u"", &v);  // a value that can't be written is left out
    VariantClear(&v);
  }
  if (FAILED(hr = m_writer->EndObject())) return hr;
  if (geometryFieldIndex >= 0) {
    VARIANT v;
    VariantInit(&v);
    record->get_Value(geometryFieldIndex, &v);
    ComPtr<IGeometry> geometry;
    // VT_DISPATCH can be read through punkVal because the union members share the pointer and
    // IDispatch derives from IUnknown. geometry holds its own reference, so clearing the variant
    // next does not end it.
    if ((v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH) && v.punkVal) geometry = ComPtr<IGeometry>::QueryFrom(v.punkVal);
    VariantClear(&v);
    hr = static_cast<IExternalSerializerGdb*>(this)->WriteGeometry(gGeometryName, geometry);
    if (FAILED(hr)) return hr;
  }
  return m_writer->EndObject();
}
