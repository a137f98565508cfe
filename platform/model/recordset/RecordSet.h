#pragma once
// Fields, rows, cursors and related record sets of the object model, as small in-memory objects.
// The interfaces are plain so that tables of a real store can serve them too.
//
// A row's values are VARIANTs copied in and out (VariantCopy). Put a field list on a row first:
// it sizes the row to one VT_EMPTY value per field. Objects (fields, rows, groups) are held by
// reference, not copied.
#include "platform/com/ClassRegistry.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/spatialref/SpatialReference.h"
#include "platform/ole/Variant.h"

enum kovoFieldType : int32_t {
  kovoFieldTypeSmallInteger = 0,
  kovoFieldTypeInteger = 1,
  kovoFieldTypeSingle = 2,
  kovoFieldTypeDouble = 3,
  kovoFieldTypeString = 4,
  kovoFieldTypeDate = 5,
  kovoFieldTypeOID = 6,
  kovoFieldTypeGeometry = 7,
  kovoFieldTypeBlob = 8,
  kovoFieldTypeRaster = 9,
  kovoFieldTypeGUID = 10,
  kovoFieldTypeGlobalID = 11,
  kovoFieldTypeXML = 12,
  kovoFieldTypeBigInteger = 13,
  kovoFieldTypeDateOnly = 14,
  kovoFieldTypeTimeOnly = 15,
  kovoFieldTypeTimestampOffset = 16,
};

struct IFields;
struct IRecord;

QZ_INTERFACE(IGeometryDef, IUnknown, "{E79222F5-76F6-410C-9AED-0EAC3E6B6095}")
  virtual HRESULT get_GeometryType(kovoGeometryType* type) = 0;
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
};

QZ_INTERFACE(IGeometryDefEdit, IUnknown, "{F52AE630-CBDB-45D0-9261-87CBF581E4BF}")
  virtual HRESULT put_GeometryType(kovoGeometryType type) = 0;
  virtual HRESULT putref_SpatialReference(ISpatialReference* sr) = 0;
};

// A new field: empty name and alias, type kovoFieldTypeString, length 0, precision 0, nullable,
// no default value, no geometry definition.
QZ_INTERFACE(IField, IUnknown, "{22B0C9C6-0143-4F5A-835D-AC90B2620F4D}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_AliasName(BSTR* alias) = 0;
  virtual HRESULT get_Editable(VARIANT_BOOL* editable) = 0;
  virtual HRESULT get_IsNullable(VARIANT_BOOL* nullable) = 0;
  virtual HRESULT get_Length(LONG* length) = 0;
  virtual HRESULT get_Precision(LONG* precision) = 0;
  virtual HRESULT get_Required(VARIANT_BOOL* required) = 0;
  virtual HRESULT get_Scale(LONG* scale) = 0;
  virtual HRESULT get_GeometryDef(IGeometryDef** def) = 0;
  virtual HRESULT get_DomainFixed(VARIANT_BOOL* fixed) = 0;
  virtual HRESULT get_Type(kovoFieldType* type) = 0;
  // VT_EMPTY when the field has none.
  virtual HRESULT get_DefaultValue(VARIANT* value) = 0;
};

QZ_INTERFACE(IFieldEdit, IUnknown, "{7C833C90-A605-412B-BD1C-2F484A6013D5}")
  virtual HRESULT put_Name(const OLECHAR* name) = 0;
  virtual HRESULT put_AliasName(const OLECHAR* alias) = 0;
  virtual HRESULT put_Type(kovoFieldType type) = 0;
  virtual HRESULT put_Length(LONG length) = 0;
  virtual HRESULT put_IsNullable(VARIANT_BOOL nullable) = 0;
  virtual HRESULT putref_GeometryDef(IGeometryDef* def) = 0;
  // Total digits of a number; below 0 is E_INVALIDARG.
  virtual HRESULT put_Precision(LONG precision) = 0;
  // A copy of value; VT_EMPTY removes the default.
  virtual HRESULT put_DefaultValue(const VARIANT* value) = 0;
};

QZ_INTERFACE(IFields, IUnknown, "{0CCF2174-ED1A-4C64-ABAE-54C24B70C1EF}")
  virtual HRESULT get_FieldCount(LONG* count) = 0;
  // E_INVALIDARG outside 0 .. count - 1.
  virtual HRESULT get_Field(LONG index, IField** field) = 0;
  // Matched without regard to case; -1 when absent.
  virtual HRESULT FindField(const OLECHAR* name, LONG* index) = 0;
};

QZ_INTERFACE(IFieldsEdit, IFields, "{2928E208-EC96-421A-95C7-01549CCF3BD4}")
  // Null is E_POINTER.
  virtual HRESULT AddField(IField* field) = 0;
};

QZ_INTERFACE(IRow, IUnknown, "{3E19B7FD-FA83-4B22-B081-50048D12DF0C}")
  virtual HRESULT get_HasOID(VARIANT_BOOL* has) = 0;
  virtual HRESULT get_OID(LONG* oid) = 0;
  virtual HRESULT get_Fields(IFields** fields) = 0;
  // E_INVALIDARG outside 0 .. value count - 1.
  virtual HRESULT get_Value(LONG index, VARIANT* value) = 0;
  virtual HRESULT put_Value(LONG index, const VARIANT* value) = 0;
};

// A record as related record groups hand it out: its values by position.
QZ_INTERFACE(IRecord, IUnknown, "{89A591C5-3169-4A6B-AD04-AE7C9F01DB77}")
  virtual HRESULT get_ValueCount(LONG* count) = 0;
  virtual HRESULT get_Value(LONG index, VARIANT* value) = 0;
  virtual HRESULT get_Fields(IFields** fields) = 0;
};

QZ_INTERFACE(IRowEdit, IUnknown, "{8F9F5154-0E91-4774-A2B8-E3EF453EEDEB}")
  // Holds the fields and resets the values to one VT_EMPTY per field.
  virtual HRESULT putref_Fields(IFields* fields) = 0;
  virtual HRESULT put_OID(LONG oid) = 0;
  // Appends a value past the fields' count (for records that carry more values than fields).
  virtual HRESULT AppendValue(const VARIANT* value) = 0;
};

// Rows one after the other; NextRow gives S_FALSE and a null row at the end.
QZ_INTERFACE(ICursor, IUnknown, "{7597E68E-86A3-4196-8F4F-0EB0F620DF62}")
  virtual HRESULT NextRow(IRow** row) = 0;
  virtual HRESULT get_Fields(IFields** fields) = 0;
};

QZ_INTERFACE(IMemoryCursorEdit, IUnknown, "{8E055DCD-3C0D-4714-BF50-E49AA9B1D151}")
  virtual HRESULT putref_Fields(IFields* fields) = 0;
  virtual HRESULT AddRow(IRow* row) = 0;
  // Starts over at the first row.
  virtual HRESULT Reset() = 0;
};

QZ_INTERFACE(IRelatedRecordGroup, IUnknown, "{7F1C5095-ED21-4DCC-9356-03070FC5F80B}")
  virtual HRESULT get_RecordCount(LONG* count) = 0;
  virtual HRESULT get_Record(LONG index, IRecord** record) = 0;
};

QZ_INTERFACE(IRelatedRecordGroup2, IUnknown, "{5A4FA341-581F-45F5-B59B-8622DA282B7C}")
  // Object id of the source feature the records relate to.
  virtual HRESULT get_SourceObjectID(LONGLONG* oid) = 0;
};

QZ_INTERFACE(IRelatedRecordGroupEdit, IUnknown, "{F04B43E8-9CCC-494C-997A-11E190FFEA42}")
  virtual HRESULT put_SourceObjectID(LONGLONG oid) = 0;
  virtual HRESULT AddRecord(IRecord* record) = 0;
};

QZ_INTERFACE(IRelatedRecordSet, IUnknown, "{71869FEC-084C-475B-83D4-17D48E4EA31E}")
  virtual HRESULT get_Fields(IFields** fields) = 0;
  virtual HRESULT get_GroupCount(LONG* count) = 0;
  virtual HRESULT get_Group(LONG index, IRelatedRecordGroup** group) = 0;
};

QZ_INTERFACE(IRelatedRecordSetEdit, IUnknown, "{2E5D4BC4-36DB-481C-831B-FA84DC267D68}")
  virtual HRESULT putref_Fields(IFields* fields) = 0;
  virtual HRESULT AddGroup(IRelatedRecordGroup* group) = 0;
};

constexpr CLSID kFieldClass = MakeGuid("{F94F7534-9FDF-11D0-BEC7-00805F7C4268}");             // "kovoGeoDatabase.Field"
constexpr CLSID kFieldsClass = MakeGuid("{F94F7535-9FDF-11D0-BEC7-00805F7C4268}");            // "kovoGeoDatabase.Fields"
constexpr CLSID kGeometryDefClass = MakeGuid("{439A0D52-3915-11D1-9CA7-0000F8780619}");       // "kovoGeoDatabase.GeometryDef"
constexpr CLSID kMemoryRowClass = MakeGuid("{DB394EF9-F36A-42B7-8484-32D8427BDB77}");         // "kovoGeoDatabase.MemoryRow"
constexpr CLSID kMemoryCursorClass = MakeGuid("{9728A9AF-137F-42AD-A836-9FECABE77237}");      // "kovoGeoDatabase.MemoryCursor"
constexpr CLSID kRelatedRecordGroupClass = MakeGuid("{FC42E8F6-FDA2-4179-BA2C-304014907695}");  // "kovoGeoDatabase.RelatedRecordGroup"
constexpr CLSID kRelatedRecordSetClass = MakeGuid("{B369D47A-849B-4F81-B7F9-17BF5EA1E86B}");  // "kovoGeoDatabase.RelatedRecordSet"
