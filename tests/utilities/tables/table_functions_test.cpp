// The table functions over real maps, layers, standalone tables, workspace descriptions, fields
// and rows; the feature class is the map tests' fixture (the geodatabase's classes are tables but
// not datasets).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/basekit/Variant.h"
#include "platform/model/recordset/RecordSet.h"
#include "support/FeatureClassFixture.h"
#include "support/MapBuilders.h"
#include "tessik/TableFunctions.h"

namespace {

using modeltest::As;
using modeltest::FixtureFeatureClass;
using modeltest::New;

// A table that is no dataset.
class PlainTable final : public ComObject<ITable> {
 public:
  // Out parameters are reset before the error code is returned, so code that ignores the result
  // reads null, -1 or 0 and not stale memory. FindField alone answers S_FALSE, which the SUCCEEDED
  // macro accepts, so a caller has to look at the position to learn that nothing was found.
  HRESULT get_Fields(IFields** fields) override {
    if (fields) *fields = nullptr;
    return E_NOTIMPL;
  }
  HRESULT FindField(const OLECHAR*, LONG* position) override {
    if (position) *position = -1;
    return S_FALSE;
  }
  HRESULT Search(IQueryFilter*, VARIANT_BOOL, ICursor** cursor) override {
    if (cursor) *cursor = nullptr;
    return E_NOTIMPL;
  }
  HRESULT RowCount(IQueryFilter*, LONGLONG* count) override {
    if (count) *count = 0;
    return E_NOTIMPL;
  }
};

// Properties are put in the order given, so a key may appear twice and the later value is the one
// left standing. An empty Variant as the later value is how a case takes a property away again.
// Each key is a pair of property group and property number.
ComPtr<IWorkspace> Workspace(std::vector<std::pair<std::pair<LONG, LONG>, Variant>> properties) {
  auto w = New<IWorkspaceDescription>(kWorkspaceDescriptionClass);
  for (auto& [key, value] : properties) EXPECT_EQ(w->put_Property(key.first, key.second, value), S_OK);
  return As<IWorkspace>(w);
}

// A null workspace is allowed and stands for a class that belongs to none.
ComPtr<FixtureFeatureClass> ClassIn(IWorkspace* workspace) {
  auto fc = MakeComObject<FixtureFeatureClass>();
  fc->workspace = workspace;
  return fc;
}

// The cast starts from the fixture's canonical object, so the table and the class handed to a
// layer have a common identity to be compared by.
ComPtr<ITable> TableOf(FixtureFeatureClass* fc) { return As<ITable>(fc->Canonical()); }

// The class is attached through IFeatureLayer after the layer is made, so a layer made with
// MakeLayer alone has no class; a later test relies on that.
ComPtr<ILayer> LayerOf(IFeatureClass* fc, const OLECHAR* name = u"layer") {
  auto layer = modeltest::MakeLayer(kFeatureLayerClass, name);
  As<IFeatureLayer>(layer)->putref_FeatureClass(fc);
  return layer;
}

// Every workspace is tried twice, once through the class as a table and once through a layer over
// the same class, and both must give the same answer.
TEST(CanGetRowCount, CountsUnlessTheWorkspaceSaysNot) {
  const std::pair<LONG, LONG> noCount{kWorkspacePropertyGroupTable, kWorkspaceTablePropertyNoRowCount};
  struct Case {
    const char* name;
    ComPtr<IWorkspace> workspace;
    bool countable;
  };
  // Only a value that reads as true blocks counting. The number 1 does so although it is no
  // VARIANT_BOOL, while "maybe" has no boolean reading and leaves the table countable, just as a
  // missing property does.
  const Case cases[] = {
      {"no workspace", nullptr, true},
      {"a workspace without properties", Workspace({}), true},
      {"another property only", Workspace({{{2, 7}, Variant(true)}}), true},
      {"the property false", Workspace({{noCount, Variant(false)}}), true},
      {"the property true", Workspace({{noCount, Variant(true)}}), false},
      {"the property 1 as a number", Workspace({{noCount, Variant(LONG(1))}}), false},
      {"the property as text that is no boolean", Workspace({{noCount, Variant(u"maybe")}}), true},
      {"the property put, then taken away", Workspace({{noCount, Variant(true)}, {noCount, Variant()}}), true},
  };
  for (const Case& c : cases) {
    auto fc = ClassIn(c.workspace);
    EXPECT_EQ(CanGetRowCount(TableOf(fc)), c.countable) << c.name;
    EXPECT_EQ(CanGetRowCount(LayerOf(fc)), c.countable) << "layer on " << c.name;
  }
}

TEST(CanGetRowCount, SourcesThatAreNoDatasetCannotBeCounted) {
  // A bare nullptr would fit both the table and the layer overload, so the cast picks which one is
  // tested.
  EXPECT_FALSE(CanGetRowCount(static_cast<ITable*>(nullptr)));
  EXPECT_FALSE(CanGetRowCount(static_cast<ILayer*>(nullptr)));
  EXPECT_FALSE(CanGetRowCount(MakeComObject<PlainTable, ITable>()));
  EXPECT_FALSE(CanGetRowCount(modeltest::MakeGroup(u"group", {}))) << "no data object";
  EXPECT_FALSE(CanGetRowCount(modeltest::MakeLayer(kFeatureLayerClass, u"no class")));
  // This layer does have a data object, unlike the group and the layer without a class, but the
  // object is a table that is no dataset. It shows that having data is not enough.
  auto layer = modeltest::MakeLayer(kFeatureLayerClass, u"other data");
  As<IDataLayer>(layer)->putref_DataObject(MakeComObject<PlainTable, IUnknown>());
  EXPECT_FALSE(CanGetRowCount(layer));
}

ComPtr<IStandaloneTable> Standalone(ITable* table, const OLECHAR* name) {
  auto st = New<IStandaloneTable>(kStandaloneTableClass);
  st->put_Name(name);
  st->putref_Table(table);
  return st;
}

// Reads the names in array order, so a comparison checks both the content and the sequence. An
// element is asked for both interfaces because the array mixes layers and standalone tables, and
// the one it supports supplies the name.
std::vector<std::u16string> Names(IArray* array) {
  std::vector<std::u16string> names;
  LONG n = 0;
  array->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IUnknown> e;
    array->get_Element(i, &e);
    BSTR b = nullptr;
    if (auto l = As<ILayer>(e)) l->get_Name(&b);
    if (auto t = As<IStandaloneTable>(e)) t->get_Name(&b);
    names.push_back(modeltest::Take(b));
  }
  return names;
}

// Two sources share the map: "elsewhere" and "other table" sit on the second class and must be
// left out. The layer inside the group must be found too, placed after "top", which precedes the
// group in the map.
TEST(FindTableInMap, ListsLayersFirstThenStandaloneTables) {
  auto fc = ClassIn(nullptr), other = ClassIn(nullptr);
  auto table = TableOf(fc);
  auto map = modeltest::MakeMap({LayerOf(other, u"elsewhere"), LayerOf(fc, u"top"),
                                 modeltest::MakeGroup(u"group", {LayerOf(fc, u"inner")})});
  auto tables = As<IStandaloneTableCollection>(map);
  ASSERT_TRUE(tables);
  tables->AddStandaloneTable(Standalone(TableOf(other), u"other table"));
  tables->AddStandaloneTable(Standalone(table, u"standalone"));

  ComPtr<IArray> found;
  ASSERT_TRUE(FindTableInMap(As<IBasicMap>(map), table, &found));
  ASSERT_TRUE(found);
  EXPECT_EQ(Names(found), (std::vector<std::u16string>{u"top", u"inner", u"standalone"}));
  // The array hands out plain IUnknown, so this checks that the first element is the layer itself
  // and not the table it draws from.
  ComPtr<IUnknown> first;
  found->get_Element(0, &first);
  EXPECT_TRUE(As<IFeatureLayer>(first));
}

TEST(FindTableInMap, NothingFoundOrNothingToLookFor) {
  auto fc = ClassIn(nullptr);
  auto map = As<IBasicMap>(modeltest::MakeMap({LayerOf(fc)}));
  auto unused = TableOf(ClassIn(nullptr));

  // A made-up non-null address that is never dereferenced. It lets the test tell an out pointer
  // set to null from one left alone, which a null start value could not. It is put back before
  // each call whose effect on the pointer is checked.
  IArray* sentinel = reinterpret_cast<IArray*>(uintptr_t(0x10));
  IArray* out = sentinel;
  EXPECT_FALSE(FindTableInMap(map, unused, &out));
  EXPECT_EQ(out, nullptr) << "the out pointer is cleared";
  out = sentinel;
  EXPECT_FALSE(FindTableInMap(map, nullptr, &out));
  EXPECT_EQ(out, sentinel) << "without a table the out pointer is not touched";
  EXPECT_FALSE(FindTableInMap(map, unused, nullptr));
  out = sentinel;
  EXPECT_FALSE(FindTableInMap(nullptr, unused, &out));
  EXPECT_EQ(out, nullptr);
}

struct FieldSpec {
  const char16_t* name;
  const char16_t* alias;
  kovoFieldType type;
};

// Fields are added in the order of the specs, so the index a case expects is the position in its
// list, counted from 0. The fields are complete before the row receives them.
ComPtr<IRow> RowWith(std::initializer_list<FieldSpec> specs) {
  auto fields = New<IFieldsEdit>(kFieldsClass);
  for (const FieldSpec& s : specs) {
    auto f = New<IFieldEdit>(kFieldClass);
    f->put_Name(s.name);
    f->put_AliasName(s.alias);
    f->put_Type(s.type);
    fields->AddField(As<IField>(f));
  }
  auto row = New<IRowEdit>(kMemoryRowClass);
  row->putref_Fields(fields);
  return As<IRow>(row);
}

// The cases fix an order of preference: the source's display field, then a text field whose name
// or alias is exactly the word "name" in any case, then a text field that merely contains it, and
// -1 when none fits.
TEST(FindRowName, PicksTheDisplayFieldThenTheNameWord) {
  constexpr auto kText = kovoFieldTypeString, kNumber = kovoFieldTypeInteger;
  auto withDisplay = [](const char16_t* field) {
    auto layer = modeltest::MakeLayer(kFeatureLayerClass, u"l");
    As<IDisplayFieldName>(layer)->put_DisplayField(field);
    return ComPtr<IUnknown>(layer);
  };
  struct Case {
    const char* name;
    ComPtr<IRow> row;
    ComPtr<IUnknown> source;
    long index;
  };
  // In the first case Street_Name at 1 contains the word, but NAME at 2 equals it, so 2 is
  // expected. With "parcel_no" as display field the answer is 1: the case of letters is ignored,
  // the numeric type is accepted, and the exact NAME at 0 is passed over.
  const Case cases[] = {
      {"exact match beats an earlier partial one",
       RowWith({{u"OBJECTID", u"", kNumber}, {u"Street_Name", u"", kText}, {u"NAME", u"", kText}}), nullptr, 2},
      {"a partial match", RowWith({{u"OBJECTID", u"", kNumber}, {u"Street_Name", u"", kText}}), nullptr, 1},
      {"a name that is no text is never chosen", RowWith({{u"Name", u"", kNumber}, {u"CODE", u"", kText}}), nullptr, -1},
      {"the alias matches exactly", RowWith({{u"F1", u"Owner", kText}, {u"F2", u"name", kText}}), nullptr, 1},
      {"the alias holds the word", RowWith({{u"F1", u"Place names", kText}}), nullptr, 0},
      {"the display field, whatever its type",
       RowWith({{u"NAME", u"", kText}, {u"PARCEL_NO", u"", kNumber}}), withDisplay(u"parcel_no"), 1},
      {"a display field the row lacks falls back",
       RowWith({{u"NAME", u"", kText}}), withDisplay(u"missing"), 0},
      {"a standalone table's display field", RowWith({{u"NAME", u"", kText}, {u"ID", u"", kNumber}}),
       [] {
         // Built in a lambda called on the spot, because the display field has to be set on the
         // object before it becomes the case's source.
         auto st = New<IStandaloneTable>(kStandaloneTableClass);
         As<IDisplayFieldName>(st)->put_DisplayField(u"ID");
         return ComPtr<IUnknown>(st);
       }(),
       1},
      {"no fields", RowWith({}), nullptr, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindRowName(nullptr, c.row, c.source), c.index) << c.name;
  EXPECT_EQ(FindRowName(nullptr, nullptr, nullptr), -1);
}

}  // namespace
