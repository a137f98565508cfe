// The writer object's related record sets: field descriptions, the record cap across sets,
// count-only output and record/field mismatches.
#include <gtest/gtest.h>

#include <string>

#include "platform/basekit/String.h"
#include "tessik/JSONSerializerCarto.h"

namespace {

// A geometry field also needs a geometry definition. The point type set here is what the writer
// reports as geometryType for the whole set.
ComPtr<IField> MakeField(const OLECHAR* name, kovoFieldType type, LONG length, const OLECHAR* alias) {
  ComPtr<IFieldEdit> f;
  EXPECT_EQ(CreateObject(kFieldClass, &f), S_OK);
  f->put_Name(name);
  f->put_Type(type);
  f->put_Length(length);
  f->put_AliasName(alias);
  if (type == kovoFieldTypeGeometry) {
    ComPtr<IGeometryDefEdit> def;
    CreateObject(kGeometryDefClass, &def);
    def->put_GeometryType(kovoGeometryPoint);
    f->putref_GeometryDef(def.As<IGeometryDef>());
  }
  return f.As<IField>();
}

// OBJECTID, NAME (string of length 0, no alias), NOTE (string of 50), N (integer), SHAPE (points).
ComPtr<IFields> MakeFields() {
  ComPtr<IFieldsEdit> fields;
  EXPECT_EQ(CreateObject(kFieldsClass, &fields), S_OK);
  fields->AddField(MakeField(u"OBJECTID", kovoFieldTypeOID, 4, u"Object ID"));
  fields->AddField(MakeField(u"NAME", kovoFieldTypeString, 0, u""));
  fields->AddField(MakeField(u"NOTE", kovoFieldTypeString, 50, u"Note"));
  fields->AddField(MakeField(u"N", kovoFieldTypeInteger, 4, u""));
  fields->AddField(MakeField(u"SHAPE", kovoFieldTypeGeometry, 0, u""));
  return fields.As<IFields>();
}

// The value indexes follow the field order of MakeFields, so a change there must be made here too.
// For oid 1 the record holds N = 10 and the point (1, -1), which the expected text relies on.
ComPtr<IRecord> MakeRecord(IFields* fields, LONG oid, bool extraValue = false) {
  ComPtr<IRowEdit> row;
  EXPECT_EQ(CreateObject(kMemoryRowClass, &row), S_OK);
  row->putref_Fields(fields);
  ComPtr<IRow> r = row.As<IRow>();
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = oid;
  r->put_Value(0, &v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"n");
  r->put_Value(1, &v);
  // Frees the string allocated above, so the row must have taken its own copy by now.
  VariantClear(&v);
  v.vt = VT_NULL;
  r->put_Value(2, &v);
  v.vt = VT_I4;
  v.lVal = oid * 10;
  r->put_Value(3, &v);
  ComPtr<IPoint> pt;
  CreateObject(kPointClass, &pt);
  pt->PutCoords(oid, -oid);
  v.vt = VT_UNKNOWN;
  // The pointer is lent without an added reference, and pt still owns it. Clearing this variant
  // would release a reference it doesn't hold, so no VariantClear follows.
  v.punkVal = pt.Get();
  r->put_Value(4, &v);
  // The sixth value leaves the row with more values than its five fields. Its content doesn't
  // matter, because the mismatch in number is what the test needs.
  if (extraValue) {
    v.vt = VT_I4;
    row->AppendValue(&v);
  }
  return r.As<IRecord>();
}

// Record ids run on across groups, while source ids start at 100 and go up by one per group: {2,
// 2} gives group 100 records 1 and 2, and group 101 records 3 and 4. badRecordAt is compared with
// the record id, so the default of -1 matches none.
ComPtr<IRelatedRecordSet> MakeSet(IFields* fields, std::initializer_list<int> groupSizes, LONG badRecordAt = -1) {
  ComPtr<IRelatedRecordSetEdit> set;
  EXPECT_EQ(CreateObject(kRelatedRecordSetClass, &set), S_OK);
  set->putref_Fields(fields);
  LONG oid = 1, source = 100;
  for (int size : groupSizes) {
    ComPtr<IRelatedRecordGroupEdit> g;
    CreateObject(kRelatedRecordGroupClass, &g);
    g->put_SourceObjectID(source++);
    for (int i = 0; i < size; ++i, ++oid) g->AddRecord(MakeRecord(fields, oid, oid == badRecordAt));
    set->AddGroup(g.As<IRelatedRecordGroup>());
  }
  return set.As<IRelatedRecordSet>();
}

struct Fixture : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(CreateObject(CLSID_JSONWriter, &writer), S_OK);
    // Init binds the serializer to the writer and has to come before any set is written; without
    // it WriteRelatedRecordSet returns E_UNEXPECTED.
    ASSERT_EQ(serializer.Init(writer, nullptr), S_OK);
    fields = MakeFields();
  }
  std::string Text() {
    BString t;
    writer->get_Text(&t);
    return t.ToString().ToUtf8();
  }
  ComPtr<IJSONWriter> writer;
  JSONSerializerCarto serializer;
  ComPtr<IFields> fields;
};

using RelatedRecords = Fixture;

// An empty alias falls back to the field name, as for NAME. A length is written for the string
// field of 50 but not for the string of length 0 or for the OID and integer fields of length 4.
// SHAPE is left out of the field list and the attributes, and appears as each record's geometry.
TEST_F(RelatedRecords, WritesFieldsGroupsAndRecords) {
  serializer.SetMaxRecordCount(10);
  ASSERT_EQ(serializer.WriteRelatedRecordSet(nullptr, MakeSet(fields, {1}), false), S_OK);
  EXPECT_EQ(Text(),
            R"({"geometryType":"kovoGeometryPoint","spatialReference":null,"fields":[)"
            R"({"name":"OBJECTID","type":"kovoFieldTypeOID","alias":"Object ID"},)"
            R"({"name":"NAME","type":"kovoFieldTypeString","alias":"NAME"},)"
            R"({"name":"NOTE","type":"kovoFieldTypeString","alias":"Note","length":50},)"
            R"({"name":"N","type":"kovoFieldTypeInteger","alias":"N"}],)"
            R"("relatedRecordGroups":[{"objectId":100,"relatedRecords":[)"
            R"({"attributes":{"OBJECTID":1,"NAME":"n","NOTE":null,"N":10},"geometry":{"x":1.0,"y":-1.0}}]}]})");
}

// The cap of 3 is shared by both sets: the first uses it up with 2 + 1 of its four records, so
// nothing is left for the second. Both sets must report that the limit was exceeded.
TEST_F(RelatedRecords, CapHoldsAcrossSetsUntilInit) {
  serializer.SetMaxRecordCount(3);
  serializer.SetDescribeGeometry(false);
  serializer.SetWriteFieldDescriptions(false);
  // A named set is written as a member of an object that is already open, so the test opens and
  // closes the outer object itself. The tests that pass a null name get a complete object without
  // this.
  writer->StartObject(nullptr);
  ASSERT_EQ(serializer.WriteRelatedRecordSet(u"first", MakeSet(fields, {2, 2}), false), S_OK);
  ASSERT_EQ(serializer.WriteRelatedRecordSet(u"second", MakeSet(fields, {1}), false), S_OK);
  writer->EndObject();
  ComPtr<IJSONObject> doc;
  ASSERT_EQ(json::ParseObject(Text(), &doc), S_OK) << Text();
  // Besides collecting the record count of each group, this checks the exceededTransferLimit flag
  // of the set it is given.
  auto groupSizes = [&](const OLECHAR* set) {
    ComPtr<IJSONObject> s;
    VARIANT_BOOL found = VARIANT_FALSE;
    doc->TryGetValueAsObject(set, &s, &found);
    VARIANT_BOOL exceeded = VARIANT_FALSE;
    s->TryGetValueAsBoolean(u"exceededTransferLimit", &exceeded, &found);
    EXPECT_EQ(exceeded, VARIANT_TRUE);
    ComPtr<IJSONArray> groups;
    s->TryGetValueAsArray(u"relatedRecordGroups", &groups, &found);
    std::vector<LONG> sizes;
    LONG n = 0;
    groups->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IJSONObject> g;
      groups->TryGetValueAsObject(i, &g, &found);
      ComPtr<IJSONArray> records;
      g->TryGetValueAsArray(u"relatedRecords", &records, &found);
      LONG c = 0;
      records->get_Count(&c);
      sizes.push_back(c);
    }
    return sizes;
  };
  EXPECT_EQ(groupSizes(u"first"), (std::vector<LONG>{2, 1}));
  // Once the cap is used up, the group itself is left out, so the list is empty and does not hold
  // a single 0.
  EXPECT_EQ(groupSizes(u"second"), std::vector<LONG>{});
  EXPECT_EQ(serializer.GetRelatedRecordCount(), 3u);

  // Init starts a new count.
  ComPtr<IJSONWriter> w2;
  CreateObject(CLSID_JSONWriter, &w2);
  serializer.Init(w2, nullptr);
  EXPECT_EQ(serializer.GetRelatedRecordCount(), 0u);
  EXPECT_FALSE(serializer.GetTransferLimitExceeded());
}

// Count-only output drops the fields and the geometry description even though neither was switched
// off. A group without records is still listed, with a count of 0.
TEST_F(RelatedRecords, CountOnlyWritesCountsWithoutFields) {
  serializer.SetMaxRecordCount(10);
  ASSERT_EQ(serializer.WriteRelatedRecordSet(nullptr, MakeSet(fields, {2, 0, 1}), true), S_OK);
  EXPECT_EQ(Text(), R"({"relatedRecordGroups":[{"objectId":100,"count":2},{"objectId":101,"count":0},)"
                    R"({"objectId":102,"count":1}]})");
}

TEST_F(RelatedRecords, ValueCountMismatchEndsTheSet) {
  serializer.SetWriteFieldDescriptions(false);
  serializer.SetDescribeGeometry(false);
  // The record with id 2 carries the extra value. The error ends the call, but what was already
  // sent to the writer stays there.
  EXPECT_EQ(serializer.WriteRelatedRecordSet(nullptr, MakeSet(fields, {3}, 2), false), E_UNEXPECTED);
  // The first record was written before the bad one.
  EXPECT_EQ(Text().rfind(R"({"relatedRecordGroups":[{"objectId":100,"relatedRecords":[{"attributes":{"OBJECTID":1,)", 0),
            0u);
  // No attribute of the bad record may appear, so the counts have to be compared before its values
  // are written.
  EXPECT_EQ(Text().find(R"("OBJECTID":2)"), std::string::npos);
}

// The serializer is a plain member of the fixture and isn't kept alive by references: AddRef and
// Release return 0, and QueryInterface refuses even IID_IUnknown. Code that is handed one of these
// interfaces can't extend the object's life through it.
TEST_F(RelatedRecords, ArgumentsAndIdentity) {
  EXPECT_EQ(serializer.WriteRelatedRecordSet(nullptr, nullptr, false), E_POINTER);
  IExternalSerializerGdb* s1 = &serializer;
  IExternalSerializerGdb2* s2 = &serializer;
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(s1->QueryInterface(IID_IUnknown, &out), E_NOTIMPL);
  EXPECT_EQ(s2->QueryInterface(IExternalSerializerGdb::iid, &out), E_NOTIMPL);
  EXPECT_EQ(s1->AddRef(), 0u);
  EXPECT_EQ(s2->Release(), 0u);
  JSONSerializerCarto unbound;
  EXPECT_EQ(unbound.WriteRelatedRecordSet(nullptr, MakeSet(fields, {1}), false), E_UNEXPECTED);
}

}  // namespace
