// In-memory fields, rows, cursors and related record sets.
#include "platform/model/recordset/RecordSet.h"

#include <vector>

#include "platform/basekit/String.h"
#include "platform/basekit/Variant.h"
#include "platform/com/ObjectHelpers.h"

namespace {

// One VARIANT value owned by a row.
class Value {
 public:
  Value() { VariantInit(&v_); }
  // VariantCopy clears its destination first, so the new member must be made empty before it is
  // copied into.
  Value(const Value& o) {
    VariantInit(&v_);
    VariantCopy(&v_, &o.v_);
  }
  Value& operator=(const Value& o) {
    // Without this test, assigning a value to itself would clear the source before it is copied.
    if (this != &o) {
      VariantClear(&v_);
      VariantCopy(&v_, &o.v_);
    }
    return *this;
  }
  ~Value() { VariantClear(&v_); }
  // Copies into a local first, so a failed copy leaves the old value intact and the input may even
  // be this value's own VARIANT. The plain assignment then hands over ownership of any string or
  // object, which is why copy is not cleared afterwards.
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

// The spatial reference is shared, not cloned: a change made inside that object shows through each
// geometry definition that holds it.
class GeometryDef final : public ComObject<IGeometryDef, IGeometryDefEdit> {
 public:
  HRESULT get_GeometryType(kovoGeometryType* type) override { return OutValue(type_, type); }
  HRESULT get_SpatialReference(ISpatialReference** sr) override { return OutObject(sr_, sr); }
  HRESULT put_GeometryType(kovoGeometryType type) override { return PutValue(type_, type); }
  HRESULT putref_SpatialReference(ISpatialReference* sr) override { return PutValue(sr_, sr); }

 private:
  kovoGeometryType type_ = kovoGeometryNull;
  ComPtr<ISpatialReference> sr_;
};

class Field final : public ComObject<IField, IFieldEdit> {
 public:
  HRESULT get_Name(BSTR* name) override { return OutText(name_.view(), name); }
  // The alias is stored apart from the name and does not fall back to it, so it stays empty until
  // put_AliasName is called.
  HRESULT get_AliasName(BSTR* alias) override { return OutText(alias_.view(), alias); }
  HRESULT get_Editable(VARIANT_BOOL* editable) override { return OutBool(true, editable); }
  HRESULT get_IsNullable(VARIANT_BOOL* nullable) override { return OutBool(nullable_, nullable); }
  HRESULT get_Length(LONG* length) override { return OutValue(length_, length); }
  HRESULT get_Precision(LONG* precision) override { return OutValue(precision_, precision); }
  // Derived from the type rather than stored: a field becomes required as soon as put_Type makes
  // it an OID field, and stops being so when the type changes.
  HRESULT get_Required(VARIANT_BOOL* required) override { return OutBool(type_ == kovoFieldTypeOID, required); }
  HRESULT get_Scale(LONG* scale) override { return OutValue(0, scale); }
  HRESULT get_GeometryDef(IGeometryDef** def) override { return OutObject(def_, def); }
  HRESULT get_DomainFixed(VARIANT_BOOL* fixed) override { return OutBool(false, fixed); }
  HRESULT get_Type(kovoFieldType* type) override { return OutValue(type_, type); }
  HRESULT put_Name(const OLECHAR* name) override { return PutValue(name_, name); }
  HRESULT put_AliasName(const OLECHAR* alias) override { return PutValue(alias_, alias); }
  HRESULT put_Type(kovoFieldType type) override { return PutValue(type_, type); }
  HRESULT put_Length(LONG length) override {
    // A negative length is refused and the earlier one kept; zero is allowed and is also the
    // starting value. Precision follows the same rule.
    if (length < 0) return E_INVALIDARG;
    length_ = length;
    return S_OK;
  }
  HRESULT put_IsNullable(VARIANT_BOOL nullable) override { return PutBool(nullable_, nullable); }
  HRESULT putref_GeometryDef(IGeometryDef* def) override { return PutValue(def_, def); }
  HRESULT get_DefaultValue(VARIANT* value) override { return default_.CopyTo(value); }
  HRESULT put_Precision(LONG precision) override {
    if (precision < 0) return E_INVALIDARG;
    precision_ = precision;
    return S_OK;
  }
  HRESULT put_DefaultValue(const VARIANT* value) override { return default_.CopyFrom(value); }

 private:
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
  HRESULT get_FieldCount(LONG* count) override { return OutCount(fields_, count); }
  HRESULT get_Field(LONG index, IField** field) override { return OutElement(fields_, index, field); }
  // A missing name is not an error: the result is S_OK with index -1, as it is for a null name, so
  // callers must test the index. Case is ignored and the first match wins. With fields "Shape",
  // "NAME", "name", looking for "Name" gives 1.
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
  // Names are not compared with those already present, so duplicates can occur. The field is held
  // by reference, and renaming it later changes what FindField matches.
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
  HRESULT get_HasOID(VARIANT_BOOL* has) override { return OutBool(hasOid_, has); }
  HRESULT get_OID(LONG* oid) override { return OutValue(oid_, oid); }
  HRESULT get_Fields(IFields** fields) override { return OutObject(fields_, fields); }
  // The index is tested for a negative value before the cast, which would otherwise turn -1 into a
  // huge unsigned number. Values are reached by position alone; put_Value does not compare the
  // type with the field at that index.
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
  HRESULT get_ValueCount(LONG* count) override { return OutCount(values_, count); }
  HRESULT putref_Fields(IFields* fields) override {
    LONG n = 0;
    if (fields) fields->get_FieldCount(&n);
    fields_ = fields;
    // Gives the row one empty value per field and discards what it held, so fields go in before
    // values. Three fields give indexes 0 to 2; null fields give none. Fields added to the
    // collection afterwards do not lengthen the row.
    values_.assign(static_cast<size_t>(n > 0 ? n : 0), Value());
    return S_OK;
  }
  HRESULT put_OID(LONG oid) override {
    oid_ = oid;
    // Set for whatever number is passed, even -1. A row without an OID also reads as -1 with S_OK,
    // so get_HasOID is what tells the two apart.
    hasOid_ = true;
    return S_OK;
  }
  // Adds a slot after the existing ones instead of filling the first empty one: on a row given
  // three fields, the new value lands at index 3. To fill the slots made by putref_Fields, use
  // put_Value.
  HRESULT AppendValue(const VARIANT* value) override {
    if (!value) return E_POINTER;
    Value v;
    // Set is used because it reports a failed copy, which a constructor could not; the row grows
    // only after it succeeds.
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
    // The end is S_FALSE with a null row, a success code, so a loop must compare with S_OK rather
    // than use SUCCEEDED.
    if (next_ >= rows_.size()) return S_FALSE;
    return rows_[next_++].CopyTo(row);
  }
  HRESULT get_Fields(IFields** fields) override { return OutObject(fields_, fields); }
  HRESULT putref_Fields(IFields* fields) override { return PutValue(fields_, fields); }
  // The read position is an index, so rows may be added while reading: after two rows and an
  // S_FALSE, a third one added is returned by the next NextRow. The row object itself is shared,
  // so edits made to a returned row are seen again after Reset.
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
  HRESULT get_RecordCount(LONG* count) override { return OutCount(records_, count); }
  HRESULT get_Record(LONG index, IRecord** record) override { return OutElement(records_, index, record); }
  // A 64-bit id, wider than the 32-bit OID of a row; -1 until one is put.
  HRESULT get_SourceObjectID(LONGLONG* oid) override { return OutValue(oid_, oid); }
  HRESULT put_SourceObjectID(LONGLONG oid) override { return PutValue(oid_, oid); }
  // Records keep the order in which they were added, and the same one may appear more than once. A
  // MemoryRow fits here through its IRecord interface.
  HRESULT AddRecord(IRecord* record) override {
    if (!record) return E_POINTER;
    records_.emplace_back(record);
    return S_OK;
  }

 private:
  std::vector<ComPtr<IRecord>> records_;
  LONGLONG oid_ = -1;
};

// References run downwards from the set to its groups and from a group to its records, with none
// back up, so releasing the set can free the whole tree. The fields are kept as given and are not
// compared with those of the records.
class RelatedRecordSet final : public ComObject<IRelatedRecordSet, IRelatedRecordSetEdit> {
 public:
  HRESULT get_Fields(IFields** fields) override { return OutObject(fields_, fields); }
  HRESULT get_GroupCount(LONG* count) override { return OutCount(groups_, count); }
  HRESULT get_Group(LONG index, IRelatedRecordGroup** group) override { return OutElement(groups_, index, group); }
  HRESULT putref_Fields(IFields* fields) override { return PutValue(fields_, fields); }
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

// Each creation yields an independent, empty object. Callers assemble them through the edit
// interfaces and then pass on the reading ones.
QZ_REGISTER_CLASS(Field, kFieldClass, u"kovoGeoDatabase.Field");
QZ_REGISTER_CLASS(Fields, kFieldsClass, u"kovoGeoDatabase.Fields");
QZ_REGISTER_CLASS(GeometryDef, kGeometryDefClass, u"kovoGeoDatabase.GeometryDef");
QZ_REGISTER_CLASS(MemoryRow, kMemoryRowClass, u"kovoGeoDatabase.MemoryRow");
QZ_REGISTER_CLASS(MemoryCursor, kMemoryCursorClass, u"kovoGeoDatabase.MemoryCursor");
QZ_REGISTER_CLASS(RelatedRecordGroup, kRelatedRecordGroupClass, u"kovoGeoDatabase.RelatedRecordGroup");
QZ_REGISTER_CLASS(RelatedRecordSet, kRelatedRecordSetClass, u"kovoGeoDatabase.RelatedRecordSet");
