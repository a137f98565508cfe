#pragma once
// StoreKit's geodatabase JSON serializer and deserializer bases: spatial references, envelopes,
// points and polygons in the map service protocol's JSON form, written into JSON objects or a
// streaming JSON writer, and read back.
//
//   spatial reference  {"wkid": 102100, "latestWkid": 3857}, {"wkid": 4326, "latestWkid": 4326}
//                      for a code (latestWkid only for an EPSG code), {"wkt": "..."} without one
//   envelope           {"xmin", "ymin", "xmax", "ymax", "spatialReference"}; an empty envelope
//                      has null coordinates
//   point              {"x", "y", "spatialReference"}
//   polygon            {"rings": [[[x, y], ...], ...], "spatialReference"}
#include "platform/Export.h"
#include "platform/com/ComPtr.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/json/JSON.h"
#include "platform/model/spatialref/SpatialReference.h"

struct IPropertySet;
struct IRow;
struct ICursor;
struct IFields;

// Keys of the geodatabase JSON.
namespace JSONGeodatabaseNames {
inline constexpr const OLECHAR* gGeometryTypeName = u"geometryType";
inline constexpr const OLECHAR* gSpatialRefName = u"spatialReference";
inline constexpr const OLECHAR* gFieldsName = u"fields";
inline constexpr const OLECHAR* gFieldName = u"name";
inline constexpr const OLECHAR* gFieldType = u"type";
inline constexpr const OLECHAR* gFieldAlias = u"alias";
inline constexpr const OLECHAR* gFieldLength = u"length";
inline constexpr const OLECHAR* gAttributesName = u"attributes";
inline constexpr const OLECHAR* gGeometryName = u"geometry";
inline constexpr const OLECHAR* gFeaturesName = u"features";
inline constexpr const OLECHAR* gExceededTransferLimitName = u"exceededTransferLimit";
inline constexpr const OLECHAR* gErrorName = u"error";
}  // namespace JSONGeodatabaseNames

// "kovoGeometryPoint", "kovoGeometryMultipoint", "kovoGeometryPolyline", "kovoGeometryPolygon",
// "kovoGeometryEnvelope"; "kovoGeometryNull" for anything else.
PLATFORM_API const OLECHAR* ConvertGeometryTypeToXMLString(LONG geometryType);

// The field type word ("kovoFieldTypeSmallInteger" .. "kovoFieldTypeTimestampOffset" for 0 .. 16);
// empty for any other value.
PLATFORM_API const OLECHAR* ConvertFieldTypeToString(LONG fieldType);

// QueryJSONEnvelope option: leave out "spatialReference".
constexpr LONG kJSONEnvelopeNoSpatialReference = 1;

struct IRelatedRecordSet;

// The serializer's two interfaces. Their first three slots are IUnknown's, but a serializer is a
// plain C++ object: QueryInterface gives E_NOTIMPL and AddRef/Release count nothing.
QZ_INTERFACE(IExternalSerializerGdb, IUnknown, "{5E142BB4-8731-4C0C-B69F-A2201DD2DE8F}")
  virtual HRESULT WriteSpatialReference(const OLECHAR* name, ISpatialReference* sr) = 0;
  virtual HRESULT WriteGeometry(const OLECHAR* name, IGeometry* geometry) = 0;
  virtual HRESULT WriteRow(const OLECHAR* name, IRow* row) = 0;
  virtual HRESULT WriteRecordSet(const OLECHAR* name, ICursor* cursor) = 0;
  virtual HRESULT WriteErrorObject(LONG code, const OLECHAR* message) = 0;
  // The {"error": {"code", "message"}} object of the last WriteErrorObject (null before one).
  virtual HRESULT GetErrorObject(IJSONObject** error) = 0;
  virtual ~IExternalSerializerGdb() = default;
  // With includeSpatialReference false the geometry is written without "spatialReference".
  virtual HRESULT WriteGeometry(const OLECHAR* name, IGeometry* geometry, bool includeSpatialReference) = 0;
  virtual HRESULT GetCodedValueDescriptionForField(IFields* fields, LONG fieldIndex, const OLECHAR* code,
                                                   BSTR* description) = 0;
  virtual HRESULT WriteRelatedRecordSet(const OLECHAR* name, IRelatedRecordSet* set, bool countOnly) = 0;
};

QZ_INTERFACE(IExternalSerializerGdb2, IUnknown, "{D852F8D1-3DDE-43DA-BCD0-6548D826125E}")
  virtual HRESULT WriteSpatialReference(const OLECHAR* name, ISpatialReference* sr) = 0;
  virtual HRESULT WriteGeometry(const OLECHAR* name, IGeometry* geometry) = 0;
  virtual HRESULT WriteRow(const OLECHAR* name, IRow* row) = 0;
  virtual HRESULT WriteRecordSet(const OLECHAR* name, ICursor* cursor) = 0;
  virtual HRESULT WriteErrorObject(LONG code, const OLECHAR* message) = 0;
  virtual HRESULT GetErrorObject(IJSONObject** error) = 0;
  virtual HRESULT WriteRecordSetEx(const OLECHAR* name, ICursor* cursor, LONG maxRecords) = 0;
  virtual HRESULT WriteRecordSetEx2(const OLECHAR* name, ICursor* cursor, LONG maxRecords, bool countOnly) = 0;
  virtual HRESULT GetQuantizationTransform(IUnknown** transform) = 0;
  virtual HRESULT WriteRecordSetEx3(const OLECHAR* name, ICursor* cursor, LONG maxRecords, bool countOnly,
                                    bool includeGeometry) = 0;
  virtual HRESULT WriteRecordSetEx4(const OLECHAR* name, ICursor* cursor, LONG maxRecords, bool countOnly,
                                    bool includeGeometry, bool includeFields) = 0;

 protected:
  ~IExternalSerializerGdb2() = default;
};

class PLATFORM_API JSONSerializerGdbImpl : public IExternalSerializerGdb, public IExternalSerializerGdb2 {
 public:
  JSONSerializerGdbImpl();
  // Copies share the writer, the properties and the error object.
  JSONSerializerGdbImpl(const JSONSerializerGdbImpl&);
  JSONSerializerGdbImpl& operator=(const JSONSerializerGdbImpl&);
  ~JSONSerializerGdbImpl() override;

  // Not reference counted.
  HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  ULONG AddRef() override { return 0; }
  ULONG Release() override { return 0; }

  // Binds the streaming writer (held with a reference) and keeps the properties. A null writer is
  // E_POINTER.
  virtual HRESULT Init(IJSONWriter* writer, IPropertySet* properties);

  HRESULT WriteSpatialReference(const OLECHAR* name, ISpatialReference* sr) override;
  HRESULT WriteGeometry(const OLECHAR* name, IGeometry* geometry) override;
  HRESULT WriteGeometry(const OLECHAR* name, IGeometry* geometry, bool includeSpatialReference) override;
  HRESULT WriteRow(const OLECHAR* name, IRow* row) override;
  HRESULT WriteRecordSet(const OLECHAR* name, ICursor* cursor) override;
  HRESULT WriteErrorObject(LONG code, const OLECHAR* message) override;
  HRESULT GetErrorObject(IJSONObject** error) override;
  HRESULT GetCodedValueDescriptionForField(IFields* fields, LONG fieldIndex, const OLECHAR* code,
                                           BSTR* description) override;
  HRESULT WriteRelatedRecordSet(const OLECHAR* name, IRelatedRecordSet* set, bool countOnly) override;
  HRESULT WriteRecordSetEx(const OLECHAR* name, ICursor* cursor, LONG maxRecords) override;
  HRESULT WriteRecordSetEx2(const OLECHAR* name, ICursor* cursor, LONG maxRecords, bool countOnly) override;
  HRESULT GetQuantizationTransform(IUnknown** transform) override;
  HRESULT WriteRecordSetEx3(const OLECHAR* name, ICursor* cursor, LONG maxRecords, bool countOnly,
                            bool includeGeometry) override;
  HRESULT WriteRecordSetEx4(const OLECHAR* name, ICursor* cursor, LONG maxRecords, bool countOnly,
                            bool includeGeometry, bool includeFields) override;

  // Options. The maximum record count caps related and record set output (1000 by default).
  void SetMaxRecordCount(LONG count) { m_maxRecordCount = count; }
  LONG GetMaxRecordCount() const { return m_maxRecordCount; }
  void SetDescribeGeometry(bool on) { m_describeGeometry = on; }
  bool GetDescribeGeometry() const { return m_describeGeometry; }
  void SetWriteFieldDescriptions(bool on) { m_writeFields = on; }
  bool GetWriteFieldDescriptions() const { return m_writeFields; }
  IJSONWriter* GetWriter() const { return m_writer.Get(); }

  // The field list of a record set: the geometry type and spatial reference of the first
  // geometry field (when describing geometry), then "fields" without geometry fields (when
  // includeFields). geometryFieldIndex gets that field's position, or -1.
  HRESULT WriteFieldInfo(IFields* fields, bool includeFields, LONG* geometryFieldIndex);

  // Fill a caller's object. A null geometry or reference gives S_FALSE and writes nothing; a null
  // object is E_POINTER.
  static HRESULT QueryJSONSpatialReference(ISpatialReference* sr, IJSONObject* json);
  // options: kJSONEnvelopeNoSpatialReference or 0.
  static HRESULT QueryJSONEnvelope(IEnvelope* envelope, LONG options, IJSONObject* json);
  // Points, envelopes and polygons; E_NOTIMPL for other kinds.
  static HRESULT QueryJSONGeometry(IGeometry* geometry, bool includeSpatialReference, IJSONObject* json);

 protected:
  ComPtr<IJSONWriter> m_writer;
  ComPtr<IPropertySet> m_properties;
  ComPtr<IJSONObject> m_error;
  LONG m_maxRecordCount = 1000;
  bool m_describeGeometry = true;
  bool m_writeFields = true;
};

// Readers of the same forms.
class PLATFORM_API JSONDeserializerGdbImpl {
 public:
  // From "latestWkid" (when the factory knows it), else "wkid", else "wkt"; E_INVALIDARG when none
  // of them gives a reference.
  static HRESULT ReadSpatialReference(IJSONObject* json, ISpatialReference** out);
  // All four coordinates must be numbers, or all null (an empty envelope); "spatialReference" is
  // optional. E_INVALIDARG otherwise.
  static HRESULT ReadEnvelope(IJSONObject* json, IEnvelope** out);
  // A point ("x", "y": both numbers, or both null for an empty point) or an envelope ("xmin" ...);
  // E_INVALIDARG for anything else (polygons are written, not read).
  static HRESULT ReadGeometry(IJSONObject* json, IGeometry** out);
};
