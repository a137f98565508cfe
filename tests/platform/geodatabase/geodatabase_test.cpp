// The geodatabase on SQLite: schema and shapes read back as written, bound values, refused
// values, cursors, schema changes seen across connections, disconnection, creation and deletion.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/basekit/Variant.h"
#include "platform/model/geodatabase/Geodatabase.h"
#include "support/TempFolder.h"

namespace {

using tessiktest::TempFolder;

ComPtr<ISpatialReference> WebMercator() {
  ComPtr<ISpatialReferenceFactory> f;
  ComPtr<ISpatialReference> sr;
  EXPECT_EQ(S_OK, CreateObject(kSpatialReferenceEnvironmentClass, &f));
  EXPECT_EQ(S_OK, f->CreateSpatialReference(3857, &sr));
  return sr;
}

struct FieldSpec {
  const char16_t* name;
  kovoFieldType type;
  LONG length = 0;
  LONG precision = 0;
  Variant defaultValue = Variant();
};

ComPtr<IFields> MakeFields(const std::vector<FieldSpec>& specs, ISpatialReference* sr) {
  ComPtr<IFieldsEdit> fields;
  EXPECT_EQ(S_OK, CreateObject(kFieldsClass, &fields));
  for (const FieldSpec& s : specs) {
    ComPtr<IFieldEdit> f;
    EXPECT_EQ(S_OK, CreateObject(kFieldClass, &f));
    f->put_Name(s.name);
    f->put_Type(s.type);
    if (s.length) f->put_Length(s.length);
    if (s.precision) f->put_Precision(s.precision);
    if (s.defaultValue.vt != VT_EMPTY) f->put_DefaultValue(&s.defaultValue);
    if (s.type == kovoFieldTypeGeometry) {
      ComPtr<IGeometryDefEdit> g;
      EXPECT_EQ(S_OK, CreateObject(kGeometryDefClass, &g));
      g->put_GeometryType(kovoGeometryPolygon);
      g->putref_SpatialReference(sr);
      f->putref_GeometryDef(g.As<IGeometryDef>().Get());
    }
    fields->AddField(f.As<IField>().Get());
  }
  return fields.As<IFields>();
}

// ObjectID, Shape, Name (string 8), Count (integer), Ratio (double, precision 20), When (date),
// State (string 10, default "false").
const std::vector<FieldSpec>& Specs() {
  static const std::vector<FieldSpec> specs = {
      {u"ObjectID", kovoFieldTypeOID},
      {u"Shape", kovoFieldTypeGeometry},
      {u"Name", kovoFieldTypeString, 8},
      {u"Count", kovoFieldTypeInteger},
      {u"Ratio", kovoFieldTypeDouble, 0, 20},
      {u"When", kovoFieldTypeDate},
      {u"State", kovoFieldTypeString, 10, 0, Variant(u"false")},
  };
  return specs;
}

ComPtr<IPolygon> SquareWithHole() {
  ComPtr<IPointCollection> pc;
  EXPECT_EQ(S_OK, CreateObject(kPolygonClass, &pc));
  const WKSPoint pts[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}};
  pc->AddWKSPoints(10, pts);
  return pc.As<IPolygon>();
}

std::vector<WKSPoint> PointsOf(IGeometry* g) {
  ComPtr<IPointCollection> pc = ComPtr<IPointCollection>::QueryFrom(g);
  LONG n = 0;
  if (pc) pc->get_PointCount(&n);
  std::vector<WKSPoint> pts(static_cast<size_t>(n));
  if (n) pc->QueryWKSPoints(0, n, pts.data());
  return pts;
}

class GeodatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, CreateObject(kFileGDBWorkspaceFactoryClass, &factory_));
    ComPtr<IWorkspaceName> name;
    ASSERT_EQ(S_OK, factory_->Create(dir_.Path().c_str(), u"Test.gdb", nullptr, 0, &name));
    ws_ = Open();
    ASSERT_TRUE(ws_);
    ComPtr<IFeatureWorkspace> fw = ws_.As<IFeatureWorkspace>();
    sr_ = WebMercator();
    sr_->SetDomain(-1000, 2000, -3000, 4000);
    ASSERT_EQ(S_OK, fw->CreateFeatureClass(u"Things", MakeFields(Specs(), sr_.Get()).Get(), nullptr, nullptr,
                                           kovoFTSimple, u"Shape", u"", &fc_));
  }

  String GdbPath() const { return dir_.Path("Test.gdb"); }
  ComPtr<IWorkspace> Open() {
    ComPtr<IWorkspace> ws;
    EXPECT_EQ(S_OK, factory_->OpenFromFile(GdbPath().c_str(), 0, &ws));
    return ws;
  }
  ComPtr<IFeatureClass> OpenThings(IWorkspace* ws) {
    ComPtr<IFeatureClass> fc;
    EXPECT_EQ(S_OK, ComPtr<IFeatureWorkspace>::QueryFrom(ws)->OpenFeatureClass(u"things", &fc));
    return fc;
  }
  HRESULT Insert(IFeatureClass* fc, const OLECHAR* name, LONG count, double ratio, IGeometry* shape = nullptr) {
    ComPtr<IFeatureBuffer> buf;
    HRESULT hr = fc->CreateFeatureBuffer(&buf);
    if (FAILED(hr)) return hr;
    Variant n(name), c(count), r(ratio);
    buf->put_Value(2, &n);
    buf->put_Value(3, &c);
    buf->put_Value(4, &r);
    if (shape) buf->putref_Shape(shape);
    ComPtr<IInsertCursor> cur;
    if (FAILED(hr = fc->Insert(VARIANT_FALSE, &cur))) return hr;
    return cur->InsertRow(buf.Get(), nullptr);
  }
  std::vector<ComPtr<IRow>> Rows(IFeatureClass* fc, const OLECHAR* where = nullptr, std::vector<Variant> values = {}) {
    ComPtr<IQueryFilter> filter;
    EXPECT_EQ(S_OK, CreateObject(kQueryFilterClass, &filter));
    if (where) filter->put_WhereClause(where);
    for (const Variant& v : values) filter->AddValue(&v);
    ComPtr<ICursor> cur;
    std::vector<ComPtr<IRow>> rows;
    EXPECT_EQ(S_OK, fc->Search(filter.Get(), VARIANT_FALSE, &cur));
    if (!cur) return rows;
    ComPtr<IRow> row;
    while (cur->NextRow(&row) == S_OK) rows.push_back(row);
    return rows;
  }
  static Variant ValueOf(IRow* row, LONG i) {
    Variant v;
    row->get_Value(i, &v);
    return v;
  }
  static String TextOf(IRow* row, LONG i) {
    Variant v = ValueOf(row, i);
    return v.vt == VT_BSTR ? String(v.bstrVal) : String(u"<not text>");
  }

  TempFolder dir_;
  ComPtr<IWorkspaceFactory> factory_;
  ComPtr<IWorkspace> ws_;
  ComPtr<ISpatialReference> sr_;
  ComPtr<IFeatureClass> fc_;
};

TEST_F(GeodatabaseTest, SchemaAndShapesReadBackInAnotherConnection) {
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"a", 7, 1.0 / 3, SquareWithHole().As<IGeometry>().Get()));
  ComPtr<IWorkspace> other = Open();
  ComPtr<IFeatureClass> fc = OpenThings(other.Get());
  ComPtr<IFields> fields;
  ASSERT_EQ(S_OK, fc->get_Fields(&fields));
  LONG n = 0;
  fields->get_FieldCount(&n);
  ASSERT_EQ(static_cast<LONG>(Specs().size()), n);
  for (LONG i = 0; i < n; ++i) {
    const FieldSpec& want = Specs()[static_cast<size_t>(i)];
    ComPtr<IField> f;
    fields->get_Field(i, &f);
    BString name;
    kovoFieldType type;
    LONG length = 0, precision = 0;
    Variant dflt;
    f->get_Name(&name);
    f->get_Type(&type);
    f->get_Length(&length);
    f->get_Precision(&precision);
    f->get_DefaultValue(&dflt);
    EXPECT_EQ(String(want.name), name.ToString());
    EXPECT_EQ(want.type, type);
    EXPECT_EQ(want.type == kovoFieldTypeString ? want.length : 0, length) << i;
    EXPECT_EQ(want.precision, precision) << i;
    EXPECT_EQ(want.defaultValue.vt, dflt.vt) << i;
  }
  ComPtr<IField> shapeField;
  fields->get_Field(1, &shapeField);
  ComPtr<IGeometryDef> gdef;
  shapeField->get_GeometryDef(&gdef);
  ASSERT_TRUE(gdef);
  ComPtr<ISpatialReference> sr;
  gdef->get_SpatialReference(&sr);
  ASSERT_TRUE(sr);
  LONG code = 0;
  sr->get_FactoryCode(&code);
  EXPECT_EQ(3857, code);
  double d[4];
  sr->GetDomain(&d[0], &d[1], &d[2], &d[3]);
  EXPECT_EQ((std::vector<double>{-1000, 2000, -3000, 4000}), std::vector<double>(d, d + 4));

  auto rows = Rows(fc.Get());
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(String(u"a"), TextOf(rows[0].Get(), 2));
  EXPECT_EQ(7, ValueOf(rows[0].Get(), 3).lVal);
  EXPECT_EQ(1.0 / 3, ValueOf(rows[0].Get(), 4).dblVal);
  EXPECT_EQ(VT_NULL, ValueOf(rows[0].Get(), 5).vt);
  EXPECT_EQ(String(u"false"), TextOf(rows[0].Get(), 6));  // left out, so its default
  ComPtr<IGeometry> shape;
  ASSERT_EQ(S_OK, rows[0].As<IFeatureBuffer>()->get_Shape(&shape));
  ASSERT_TRUE(shape);
  ComPtr<IPolygon> poly = shape.As<IPolygon>();
  ASSERT_TRUE(poly);
  LONG rings = 0;
  poly->get_RingCount(&rings);
  EXPECT_EQ(2, rings);
  const auto want = PointsOf(SquareWithHole().As<IGeometry>().Get()), got = PointsOf(shape.Get());
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(want[i].X == got[i].X && want[i].Y == got[i].Y) << i;
  ComPtr<ISpatialReference> shapeSr;
  shape->get_SpatialReference(&shapeSr);
  EXPECT_TRUE(shapeSr);
}

TEST_F(GeodatabaseTest, RefusedValuesLeaveNoRow) {
  struct Case {
    const char* what;
    Variant value;
    LONG position;
    HRESULT expected;
  } cases[] = {
      {"text over its length", Variant(u"123456789"), 2, GDB_E_CONSTRAINT},
      {"text into an integer", Variant(u"many"), 3, DISP_E_TYPEMISMATCH},
      {"integer beyond 32 bits", Variant(static_cast<LONGLONG>(1) << 40), 3, DISP_E_OVERFLOW},
      {"a number as a shape", Variant(1.0), 1, DISP_E_TYPEMISMATCH},
  };
  for (const Case& c : cases) {
    ComPtr<IFeatureBuffer> buf;
    ASSERT_EQ(S_OK, fc_->CreateFeatureBuffer(&buf));
    ASSERT_EQ(S_OK, buf->put_Value(c.position, &c.value));
    ComPtr<IInsertCursor> cur;
    ASSERT_EQ(S_OK, fc_->Insert(VARIANT_FALSE, &cur));
    EXPECT_EQ(c.expected, cur->InsertRow(buf.Get(), nullptr)) << c.what;
  }
  EXPECT_EQ(S_OK, Insert(fc_.Get(), u"12345678", 1, 0));  // exactly its length
  EXPECT_EQ(1u, Rows(fc_.Get()).size());
}

TEST_F(GeodatabaseTest, WhereClausesTakeBoundValues) {
  const double third = 1.0 / 3, scale = 591657527.591555;
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"it's", 1, third));
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"x'OR 1=1", 2, scale));
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"c", 3, 2.5));
  EXPECT_EQ(1u, Rows(fc_.Get(), u"Ratio = ?", {Variant(third)}).size());
  EXPECT_EQ(1u, Rows(fc_.Get(), u"Ratio = ?", {Variant(scale)}).size());
  auto quoted = Rows(fc_.Get(), u"Name = ?", {Variant(u"x'OR 1=1")});
  ASSERT_EQ(1u, quoted.size());
  EXPECT_EQ(2, ValueOf(quoted[0].Get(), 3).lVal);
  EXPECT_EQ(2u, Rows(fc_.Get(), u"Count >= ? AND Count < ?", {Variant(LONG{2}), Variant(LONG{9})}).size());

  ComPtr<IQueryFilter> filter;
  ASSERT_EQ(S_OK, CreateObject(kQueryFilterClass, &filter));
  ComPtr<ICursor> cur;
  filter->put_WhereClause(u"Count = ?");
  EXPECT_EQ(E_INVALIDARG, fc_->Search(filter.Get(), VARIANT_FALSE, &cur)) << "a value missing";
  filter->put_WhereClause(u"1) ; DELETE FROM Things; SELECT (1");
  EXPECT_EQ(GDB_E_SQL, fc_->Search(filter.Get(), VARIANT_FALSE, &cur));
  filter->put_WhereClause(u"NoSuchField = 1");
  EXPECT_EQ(GDB_E_SQL, fc_->Search(filter.Get(), VARIANT_FALSE, &cur));
  EXPECT_EQ(3u, Rows(fc_.Get()).size());
}

TEST_F(GeodatabaseTest, UpdateCursorChangesAndDeletesTheCurrentRow) {
  for (LONG i = 1; i <= 3; ++i) ASSERT_EQ(S_OK, Insert(fc_.Get(), u"r", i, i));
  ComPtr<ICursor> cur;
  ASSERT_EQ(S_OK, fc_->Update(nullptr, VARIANT_TRUE, &cur));
  ComPtr<IUpdateCursor> upd = cur.As<IUpdateCursor>();
  ASSERT_TRUE(upd);
  EXPECT_EQ(E_FAIL, upd->DeleteRow()) << "before the first row";
  ComPtr<IRow> row;
  while (cur->NextRow(&row) == S_OK) {
    const LONG count = ValueOf(row.Get(), 3).lVal;
    if (count == 2) {
      EXPECT_EQ(S_OK, upd->DeleteRow());
    } else {
      Variant v(count * 10);
      row->put_Value(3, &v);
      EXPECT_EQ(S_OK, upd->UpdateRow(row.Get()));
    }
  }
  auto rows = Rows(fc_.Get());
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(10, ValueOf(rows[0].Get(), 3).lVal);
  EXPECT_EQ(30, ValueOf(rows[1].Get(), 3).lVal);
  ComPtr<ICursor> search;
  ASSERT_EQ(S_OK, fc_->Search(nullptr, VARIANT_FALSE, &search));
  EXPECT_FALSE(search.As<IUpdateCursor>()) << "a search cursor changes nothing";
}

TEST_F(GeodatabaseTest, BufferedRowsGoInAtFlushOrRelease) {
  ComPtr<IInsertCursor> cur;
  ASSERT_EQ(S_OK, fc_->Insert(VARIANT_TRUE, &cur));
  ComPtr<IFeatureBuffer> buf;
  fc_->CreateFeatureBuffer(&buf);
  Variant id;
  ASSERT_EQ(S_OK, cur->InsertRow(buf.Get(), &id));
  EXPECT_EQ(VT_EMPTY, id.vt);
  EXPECT_EQ(0u, Rows(fc_.Get()).size());
  ASSERT_EQ(S_OK, cur->Flush());
  EXPECT_EQ(1u, Rows(fc_.Get()).size());
  ASSERT_EQ(S_OK, cur->InsertRow(buf.Get(), nullptr));
  cur = nullptr;
  EXPECT_EQ(2u, Rows(fc_.Get()).size());
}

TEST_F(GeodatabaseTest, FieldsAndIndexesAddedElsewhereAreFound) {
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"old", 1, 0));
  ComPtr<IFeatureClass> elsewhere = OpenThings(Open().Get());
  LONG at = 0;
  EXPECT_EQ(S_FALSE, fc_->FindField(u"Extra", &at));
  EXPECT_EQ(-1, at);

  ComPtr<IFieldEdit> f;
  ASSERT_EQ(S_OK, CreateObject(kFieldClass, &f));
  f->put_Name(u"Extra");
  f->put_Type(kovoFieldTypeString);
  f->put_Length(12);
  Variant dflt(u"Empty");
  f->put_DefaultValue(&dflt);
  ASSERT_EQ(S_OK, elsewhere->AddField(f.As<IField>().Get()));
  EXPECT_EQ(S_OK, fc_->FindField(u"extra", &at));
  EXPECT_EQ(7, at);
  EXPECT_EQ(S_OK, fc_->AddField(f.As<IField>().Get())) << "added twice";
  f->put_Type(kovoFieldTypeInteger);
  Variant none;
  f->put_DefaultValue(&none);
  EXPECT_EQ(GDB_E_EXISTS, fc_->AddField(f.As<IField>().Get())) << "same name, other type";
  auto rows = Rows(fc_.Get());
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(String(u"Empty"), TextOf(rows[0].Get(), 7)) << "rows from before take the default";
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"new", 2, 0));
  EXPECT_EQ(String(u"Empty"), TextOf(Rows(fc_.Get()).back().Get(), 7));

  ComPtr<IIndexEdit> index;
  ASSERT_EQ(S_OK, CreateObject(kAttributeIndexClass, &index));
  ComPtr<IFieldsEdit> indexFields;
  CreateObject(kFieldsClass, &indexFields);
  ComPtr<IFields> all;
  fc_->get_Fields(&all);
  ComPtr<IField> name;
  all->get_Field(2, &name);
  indexFields->AddField(name.Get());
  index->put_Name(u"nameIndex");
  index->putref_Fields(indexFields.As<IFields>().Get());
  EXPECT_EQ(S_OK, fc_->AddIndex(index.As<IIndex>().Get()));
  EXPECT_EQ(S_OK, elsewhere->AddIndex(index.As<IIndex>().Get())) << "an index that exists";
}

TEST_F(GeodatabaseTest, DisconnectedObjectsFailCleanly) {
  ComPtr<ICursor> cur;
  ASSERT_EQ(S_OK, fc_->Search(nullptr, VARIANT_FALSE, &cur));
  ComPtr<IInsertCursor> ins;
  ASSERT_EQ(S_OK, fc_->Insert(VARIANT_FALSE, &ins));
  ComPtr<IFeatureBuffer> buf;
  ASSERT_EQ(S_OK, fc_->CreateFeatureBuffer(&buf));
  ASSERT_EQ(S_OK, ws_.As<IWorkspaceDisconnect>()->Disconnect());
  EXPECT_EQ(S_OK, ws_.As<IWorkspaceDisconnect>()->Disconnect());
  ComPtr<IRow> row;
  EXPECT_EQ(GDB_E_DISCONNECTED, cur->NextRow(&row));
  EXPECT_EQ(GDB_E_DISCONNECTED, ins->InsertRow(buf.Get(), nullptr));
  LONG at = 0;
  EXPECT_EQ(GDB_E_DISCONNECTED, fc_->FindField(u"Name", &at));
  ComPtr<IFeatureClass> again;
  EXPECT_EQ(GDB_E_DISCONNECTED, ws_.As<IFeatureWorkspace>()->OpenFeatureClass(u"Things", &again));
  EXPECT_EQ(GDB_E_DISCONNECTED, ws_.As<ITransactions>()->StartTransaction());
}

TEST_F(GeodatabaseTest, TransactionsAreWholeAndHoldOtherWritersOff) {
  ComPtr<ITransactions> tx = ws_.As<ITransactions>();
  ASSERT_EQ(S_OK, tx->StartTransaction());
  EXPECT_EQ(GDB_E_TRANSACTION, tx->StartTransaction());
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"gone", 1, 0));
  {
    geodatabase::ScopedBusyTimeout shortWait(100);
    ComPtr<IWorkspace> other = Open();
    EXPECT_EQ(GDB_E_BUSY, Insert(OpenThings(other.Get()).Get(), u"blocked", 2, 0));
  }
  ASSERT_EQ(S_OK, tx->AbortTransaction());
  EXPECT_EQ(0u, Rows(fc_.Get()).size());
  ASSERT_EQ(S_OK, tx->StartTransaction());
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"kept", 1, 0));
  ASSERT_EQ(S_OK, tx->CommitTransaction());
  EXPECT_EQ(1u, Rows(OpenThings(Open().Get()).Get()).size());
  EXPECT_EQ(GDB_E_TRANSACTION, tx->CommitTransaction());
}

TEST_F(GeodatabaseTest, ClassNamesAndFieldListsAreChecked) {
  ComPtr<IFeatureWorkspace> fw = ws_.As<IFeatureWorkspace>();
  ComPtr<IFeatureClass> fc;
  EXPECT_EQ(GDB_E_EXISTS, fw->CreateFeatureClass(u"THINGS", MakeFields(Specs(), sr_.Get()).Get(), nullptr, nullptr,
                                                 kovoFTSimple, u"Shape", u"", &fc));
  EXPECT_EQ(E_INVALIDARG, fw->CreateFeatureClass(u"", MakeFields(Specs(), sr_.Get()).Get(), nullptr, nullptr,
                                                 kovoFTSimple, u"Shape", u"", &fc));
  EXPECT_EQ(E_INVALIDARG, fw->CreateFeatureClass(u"Two", MakeFields({{u"A", kovoFieldTypeOID}, {u"a", kovoFieldTypeInteger}}, nullptr).Get(),
                                                 nullptr, nullptr, kovoFTSimple, u"", u"", &fc));
  // Quotes in a name stay part of it.
  ASSERT_EQ(S_OK, fw->CreateFeatureClass(u"a\"b; DROP TABLE Things", MakeFields({{u"ObjectID", kovoFieldTypeOID}, {u"x\"y", kovoFieldTypeInteger}}, nullptr).Get(),
                                         nullptr, nullptr, kovoFTSimple, u"", u"", &fc));
  EXPECT_EQ(S_OK, fw->OpenFeatureClass(u"a\"b; DROP TABLE Things", &fc));
  EXPECT_EQ(S_OK, fw->OpenFeatureClass(u"Things", &fc));
  EXPECT_EQ(GDB_E_NO_CLASS, fw->OpenFeatureClass(u"Nothing", &fc));
}

TEST(GeodatabaseFolders, CreationIsWholeOrNothing) {
  TempFolder dir;
  ComPtr<IWorkspaceFactory> f;
  ASSERT_EQ(S_OK, CreateObject(kFileGDBWorkspaceFactoryClass, &f));
  ComPtr<IWorkspaceName> name;
  for (const char16_t* bad : {u"", u"a/b.gdb", u"..", u"x\\y", u"tab\there"})
    EXPECT_EQ(E_INVALIDARG, f->Create(dir.Path().c_str(), bad, nullptr, 0, &name)) << String(bad).ToUtf8();
  ASSERT_EQ(S_OK, f->Create(dir.Path().c_str(), u"Jobs", nullptr, 0, &name));
  EXPECT_TRUE(dir.Has("Jobs.gdb"));
  EXPECT_EQ(GDB_E_EXISTS, f->Create(dir.Path().c_str(), u"Jobs.gdb", nullptr, 0, &name));
  ASSERT_EQ(S_OK, f->Create(dir.Path().c_str(), u"Upper.GDB", nullptr, 0, &name));
  EXPECT_TRUE(dir.Has("Upper.GDB"));

  // A staged geodatabase is seen only once published; a discarded one leaves nothing.
  ComPtr<IWorkspaceFactoryStaging> staging = f.As<IWorkspaceFactoryStaging>();
  ComPtr<IWorkspace> staged;
  ASSERT_EQ(S_OK, staging->CreateStaged(dir.Path().c_str(), u"Status.gdb", &staged));
  EXPECT_FALSE(dir.Has("Status.gdb"));
  ASSERT_EQ(S_OK, staged.As<IWorkspaceStaging>()->Discard());
  EXPECT_EQ((std::vector<std::string>{"Jobs.gdb", "Upper.GDB"}), dir.Names());

  // Of two staged ones the first published stands; the second opens it.
  ComPtr<IWorkspace> a, b, pa, pb;
  ASSERT_EQ(S_OK, staging->CreateStaged(dir.Path().c_str(), u"Status.gdb", &a));
  ASSERT_EQ(S_OK, staging->CreateStaged(dir.Path().c_str(), u"Status.gdb", &b));
  ComPtr<IFeatureClass> fc;
  ASSERT_EQ(S_OK, a.As<IFeatureWorkspace>()->CreateFeatureClass(u"FromA", MakeFields({{u"ObjectID", kovoFieldTypeOID}}, nullptr).Get(),
                                                                 nullptr, nullptr, kovoFTSimple, u"", u"", &fc));
  EXPECT_EQ(S_OK, a.As<IWorkspaceStaging>()->Publish(&pa));
  EXPECT_EQ(S_FALSE, b.As<IWorkspaceStaging>()->Publish(&pb));
  ASSERT_TRUE(pb);
  EXPECT_EQ(S_OK, pb.As<IFeatureWorkspace>()->OpenFeatureClass(u"FromA", &fc));
  EXPECT_EQ((std::vector<std::string>{"Jobs.gdb", "Status.gdb", "Upper.GDB"}), dir.Names());
}

TEST(GeodatabaseFolders, DeletionWaitsForNobodyAndRefusesWhileOpen) {
  TempFolder dir;
  ComPtr<IWorkspaceFactory> f;
  ASSERT_EQ(S_OK, CreateObject(kFileGDBWorkspaceFactoryClass, &f));
  ComPtr<IWorkspaceName> name;
  ASSERT_EQ(S_OK, f->Create(dir.Path().c_str(), u"Status.gdb", nullptr, 0, &name));
  const String path = dir.Path("Status.gdb");
  ComPtr<IWorkspace> ws;
  ASSERT_EQ(S_OK, f->OpenFromFile(path.c_str(), 0, &ws));
  EXPECT_EQ(E_FAIL, geodatabase::DeleteFileGeodatabase(path.c_str()));
  EXPECT_TRUE(dir.Has("Status.gdb/geodatabase.sqlite"));
  ws.As<IWorkspaceDisconnect>()->Disconnect();
  EXPECT_EQ(S_OK, geodatabase::DeleteFileGeodatabase(path.c_str()));
  EXPECT_TRUE(dir.Names().empty());
  EXPECT_EQ(S_OK, geodatabase::DeleteFileGeodatabase(path.c_str())) << "nothing there";
  EXPECT_EQ(GDB_E_NO_GEODATABASE, f->OpenFromFile(path.c_str(), 0, &ws));
}

TEST(GeodatabaseFolders, ForeignFilesAreNoGeodatabase) {
  TempFolder dir;
  ComPtr<IWorkspaceFactory> f;
  ASSERT_EQ(S_OK, CreateObject(kFileGDBWorkspaceFactoryClass, &f));
  ComPtr<IWorkspace> ws;
  std::filesystem::create_directories(dir.Utf8() + "/Empty.gdb");
  EXPECT_EQ(GDB_E_NO_GEODATABASE, f->OpenFromFile(dir.Path("Empty.gdb").c_str(), 0, &ws));
  std::filesystem::create_directories(dir.Utf8() + "/Junk.gdb");
  std::ofstream(dir.Utf8("Junk.gdb/geodatabase.sqlite")) << std::string(4096, 'x');
  EXPECT_EQ(GDB_E_DAMAGED, f->OpenFromFile(dir.Path("Junk.gdb").c_str(), 0, &ws));
  VARIANT_BOOL is = VARIANT_TRUE;
  f->IsWorkspace(dir.Path("Empty.gdb").c_str(), &is);
  EXPECT_EQ(VARIANT_FALSE, is);
}

}  // namespace
