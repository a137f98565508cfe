// In-memory fields, rows, cursors and related record sets.
#include "platform/model/recordset/RecordSet.h"

#include <vector>

#include "platform/basekit/String.h"
#include "platform/basekit/Variant.h"

namespace {

// One VARIANT value owned by a row.
class Value {
 public:
  Value() { VariantInit(&v_); }
  Value(const Value& o) {
    VariantInit(&v_);
    VariantCopy(&v_, &o.v_);
  }
  Value& operator=(const Value& o) {
    if (this != &o) {
      VariantClear(&v_);
      VariantCopy(&v_, &o.v_);
    }
    return *this;
  }
  ~Value() { VariantClear(&v_); }
  HRESULT Set(const VARIANT* in) {
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, in);
    if (FAILED(hr)) return hr;
    VariantClear(&v_);
    v_ = copy;
    return S_OK;
  }
  // out is an out-parameter: whatever it held is not freed.
  HRESULT Get(VARIANT* out) const {
    VariantInit(out);
    return VariantCopy(out, &v_);
  }

 private:
  VARIANT v_;
};

HRESULT CopyText(const String& s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = s.AllocSysString();
  return *out ? S_OK : E_OUTOFMEMORY;
}

class GeometryDef final : public ComObject<IGeometryDef, IGeometryDefEdit> {
 public:
  HRESULT get_GeometryType(kovoGeometryType* type) override {
    if (!type) return E_POINTER;
    *type = type_;
    return S_OK;
  }
  HRESULT get_SpatialReference(ISpatialReference** sr) override { return sr_.CopyTo(sr); }
  HRESULT put_GeometryType(kovoGeometryType type) override {
    type_ = type;
    return S_OK;
  }
  HRESULT putref_SpatialReference(ISpatialReference* sr) override {
    sr_ = sr;
    return S_OK;
  }

 private:
  kovoGeometryType type_ = kovoGeometryNull;
  ComPtr<ISpatialReference> sr_;
};

class Field final : public ComObject<IField, IFieldEdit> {
 public:
  HRESULT get_Name(BSTR* name) override { return CopyText(name_, name); }
  HRESULT get_AliasName(BSTR* alias) override { return CopyText(alias_, alias); }
  HRESULT get_Editable(VARIANT_BOOL* editable) override { return Flag(true, editable); }
  HRESULT get_IsNullable(VARIANT_BOOL* nullable) override { return Flag(nullable_, nullable); }
  HRESULT get_Length(LONG* length) override { return Number(length_, length); }
  HRESULT get_Precision(LONG* precision) override { return Number(precision_, precision); }
  HRESULT get_Required(VARIANT_BOOL* required) override { return Flag(type_ == kovoFieldTypeOID, required); }
  HRESULT get_Scale(LONG* scale) override { return Number(0, scale); }
  HRESULT get_GeometryDef(IGeometryDef** def) override { return def_.CopyTo(def); }
  HRESULT get_DomainFixed(VARIANT_BOOL* fixed) override { return Flag(false, fixed); }
  HRESULT get_Type(kovoFieldType* type) override {
    if (!type) return E_POINTER;
    *type = type_;
    return S_OK;
  }
  HRESULT get_DefaultValue(VARIANT* value) override { return default_.CopyTo(value); }
  HRESULT put_Precision(LONG precision) override {
    if (precision < 0) return E_INVALIDARG;
    precision_ = precision;
    return S_OK;
  }
  HRESULT put_DefaultValue(const VARIANT* value) override { return default_.CopyFrom(value); }
  HRESULT put_Name(const OLECHAR* name) override {
    name_ = name;
    return S_OK;
  }
  HRESULT put_AliasName(const OLECHAR* alias) override {
    alias_ = alias;
    return S_OK;
  }
  HRESULT put_Type(kovoFieldType type) override {
    type_ = type;
    return S_OK;
  }
  HRESULT put_Length(LONG length) override {
    if (length < 0) return E_INVALIDARG;
    length_ = length;
    return S_OK;
  }
  HRESULT put_IsNullable(VARIANT_BOOL nullable) override {
    nullable_ = nullable != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT putref_GeometryDef(IGeometryDef* def) override {
    def_ = def;
    return S_OK;
  }

 private:
  static HRESULT Flag(bool v, VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = v ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  static HRESULT Number(LONG v, LONG* out) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
  }

  String name_, alias_;
  kovoFieldType type_ = kovoFieldTypeString;
  LONG length_ = 0;
  LONG precision_ = 0;
  bool nullable_ = true;
  Variant default_;
  ComPtr<IGeometryDef> def_;
};

class Fields final : public ComObject<IFieldsEdit> {
 public:
  HRESULT get_FieldCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(fields_.size());
    return S_OK;
  }
  HRESULT get_Field(LONG index, IField** field) override {
    if (!field) return E_POINTER;
    *field = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= fields_.size()) return E_INVALIDARG;
    return fields_[static_cast<size_t>(index)].CopyTo(field);
  }
  HRESULT FindField(const OLECHAR* name, LONG* index) override {
    if (!index) return E_POINTER;
    *index = -1;
    if (!name) return S_OK;
    for (size_t i = 0; i < fields_.size(); ++i) {
      BString n;
      fields_[i]->get_Name(&n);
      if (CompareNoCase(n.view(), name) == 0) {
        *index = static_cast<LONG>(i);
        break;
      }
    }
    return S_OK;
  }
  HRESULT AddField(IField* field) override {
    if (!field) return E_POINTER;
    fields_.emplace_back(field);
    return S_OK;
  }

 private:
  std::vector<ComPtr<IField>> fields_;
};

class MemoryRow final : public ComObject<IRow, IRecord, IRowEdit> {
 public:
  HRESULT get_HasOID(VARIANT_BOOL* has) override {
    if (!has) return E_POINTER;
    *has = hasOid_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_OID(LONG* oid) override {
    if (!oid) return E_POINTER;
    *oid = oid_;
    return S_OK;
  }
  HRESULT get_Fields(IFields** fields) override { return fields_.CopyTo(fields); }
  HRESULT get_Value(LONG index, VARIANT* value) override {
    if (!value) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= values_.size()) return E_INVALIDARG;
    return values_[static_cast<size_t>(index)].Get(value);
  }
  HRESULT put_Value(LONG index, const VARIANT* value) override {
    if (!value) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= values_.size()) return E_INVALIDARG;
    return values_[static_cast<size_t>(index)].Set(value);
  }
  HRESULT get_ValueCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(values_.size());
    return S_OK;
  }
  HRESULT putref_Fields(IFields* fields) override {
    LONG n = 0;
    if (fields) fields->get_FieldCount(&n);
    fields_ = fields;
    values_.assign(static_cast<size_t>(n > 0 ? n : 0), Value());
    return S_OK;
  }
  HRESULT put_OID(LONG oid) override {
    oid_ = oid;
    hasOid_ = true;
    return S_OK;
  }
  HRESULT AppendValue(const VARIANT* value) override {
    if (!value) return E_POINTER;
    Value v;
    HRESULT hr = v.Set(value);
    if (FAILED(hr)) return hr;
    values_.push_back(v);
    return S_OK;
  }

 private:
  ComPtr<IFields> fields_;
  std::vector<Value> values_;
  LONG oid_ = -1;
  bool hasOid_ = false;
};

class MemoryCursor final : public ComObject<ICursor, IMemoryCursorEdit> {
 public:
  HRESULT NextRow(IRow** row) override {
    if (!row) return E_POINTER;
    *row = nullptr;
    if (next_ >= rows_.size()) return S_FALSE;
    return rows_[next_++].CopyTo(row);
  }
  HRESULT get_Fields(IFields** fields) override { return fields_.CopyTo(fields); }
  HRESULT putref_Fields(IFields* fields) override {
    fields_ = fields;
    return S_OK;
  }
  HRESULT AddRow(IRow* row) override {
    if (!row) return E_POINTER;
    rows_.emplace_back(row);
    return S_OK;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  ComPtr<IFields> fields_;
  std::vector<ComPtr<IRow>> rows_;
  size_t next_ = 0;
};

class RelatedRecordGroup final : public ComObject<IRelatedRecordGroup, IRelatedRecordGroup2, IRelatedRecordGroupEdit> {
 public:
  HRESULT get_RecordCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(records_.size());
    return S_OK;
  }
  HRESULT get_Record(LONG index, IRecord** record) override {
    if (!record) return E_POINTER;
    *record = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= records_.size()) return E_INVALIDARG;
    return records_[static_cast<size_t>(index)].CopyTo(record);
  }
  HRESULT get_SourceObjectID(LONGLONG* oid) override {
    if (!oid) return E_POINTER;
    *oid = oid_;
    return S_OK;
  }
  HRESULT put_SourceObjectID(LONGLONG oid) override {
    oid_ = oid;
    return S_OK;
  }
  HRESULT AddRecord(IRecord* record) override {
    if (!record) return E_POINTER;
    records_.emplace_back(record);
    return S_OK;
  }

 private:
  std::vector<ComPtr<IRecord>> records_;
  LONGLONG oid_ = -1;
};

class RelatedRecordSet final : public ComObject<IRelatedRecordSet, IRelatedRecordSetEdit> {
 public:
  HRESULT get_Fields(IFields** fields) override { return fields_.CopyTo(fields); }
  HRESULT get_GroupCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(groups_.size());
    return S_OK;
  }
  HRESULT get_Group(LONG index, IRelatedRecordGroup** group) override {
    if (!group) return E_POINTER;
    *group = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= groups_.size()) return E_INVALIDARG;
    return groups_[static_cast<size_t>(index)].CopyTo(group);
  }
  HRESULT putref_Fields(IFields* fields) override {
    fields_ = fields;
    return S_OK;
  }
  HRESULT AddGroup(IRelatedRecordGroup* group) override {
    if (!group) return E_POINTER;
    groups_.emplace_back(group);
    return S_OK;
  }

 private:
  ComPtr<IFields> fields_;
  std::vector<ComPtr<IRelatedRecordGroup>> groups_;
};

}  // namespace

QZ_REGISTER_CLASS(Field, "{F94F7534-9FDF-11D0-BEC7-00805F7C4268}", u"kovoGeoDatabase.Field");
QZ_REGISTER_CLASS(Fields, "{F94F7535-9FDF-11D0-BEC7-00805F7C4268}", u"kovoGeoDatabase.Fields");
QZ_REGISTER_CLASS(GeometryDef, "{439A0D52-3915-11D1-9CA7-0000F8780619}", u"kovoGeoDatabase.GeometryDef");
QZ_REGISTER_CLASS(MemoryRow, "{DB394EF9-F36A-42B7-8484-32D8427BDB77}", u"kovoGeoDatabase.MemoryRow");
QZ_REGISTER_CLASS(MemoryCursor, "{9728A9AF-137F-42AD-A836-9FECABE77237}", u"kovoGeoDatabase.MemoryCursor");
QZ_REGISTER_CLASS(RelatedRecordGroup, "{FC42E8F6-FDA2-4179-BA2C-304014907695}", u"kovoGeoDatabase.RelatedRecordGroup");
QZ_REGISTER_CLASS(RelatedRecordSet, "{B369D47A-849B-4F81-B7F9-17BF5EA1E86B}", u"kovoGeoDatabase.RelatedRecordSet");
