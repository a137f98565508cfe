// The geodatabase on each of its stores (a file geodatabase, a folder workspace, a PostgreSQL
// database behind a connection file): schema and shapes read back as written, bound values,
// refused values, cursors, schema changes seen across connections, disconnection, SQL, row
// counts, sorts, query definitions and deletion; then what only file geodatabases have (creation
// and deletion of the folder).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "platform/basekit/Variant.h"
#include "platform/model/geodatabase/DataSources.h"
#include "platform/model/geodatabase/Geodatabase.h"
#include "cachestore/bundles/support/Child.h"
#include "support/FieldSpecs.h"
#include "support/PostgresServer.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace {

using tessiktest::TempFolder;

// Runs one set of tests against three stores behind the same COM interfaces, so that results and
// error codes agree whichever store is used. The fixture opens a store as ws_ and creates the
// class Things as fc_; tests often read through a second connection from Open() to see what
// reached the store. Bare field numbers follow the order in Specs(): 1 Shape, 2 Name, 3 Count, 4
// Ratio, 5 When, 6 State. Folder workspaces have neither SQL nor transactions, so some tests
// branch on HasSql(). The plain tests after the instantiation cover geodatabase folders, a
// transaction ended by the database, and connection files.
enum class Store { kFileGdb, kFolder, kServer };

// Gives each instantiation its suffix in the test name. Googletest wants these different from each
// other and made of letters, digits and underscores.
std::string StoreName(const ::testing::TestParamInfo<Store>& info) {
  switch (info.param) {
    case Store::kFileGdb:
      return "FileGeodatabase";
    case Store::kFolder:
      return "FolderWorkspace";
    case Store::kServer:
      return "PostgreSQL";
  }
  // None of the three values gets here, but the compiler cannot rule out other values of the enum.
  return "";
}

// Uses EXPECT, because googletest's ASSERT macros return without a value and so do not compile in
// a function that returns one.
ComPtr<ISpatialReference> WebMercator() {
  ComPtr<ISpatialReferenceFactory> f;
  ComPtr<ISpatialReference> sr;
  EXPECT_EQ(S_OK, CreateObject(kSpatialReferenceEnvironmentClass, &f));
  EXPECT_EQ(S_OK, f->CreateSpatialReference(3857, &sr));
  return sr;
}

using modeltest::FieldSpec;
using modeltest::MakeFields;

// ObjectID, Shape, Name (string 8), Count (integer), Ratio (double, precision 20), When (date),
// State (string 10, default "false").
const std::vector<FieldSpec>& Specs() {
  // Built once and shared. After name and type come length, precision and default, so Ratio has
  // length 0 and precision 20. Adding a field in the middle would shift the numbers used in the
  // tests.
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

// Two rings in one list of points, each closed by repeating its first point: the outer square runs
// counterclockwise, the hole from 2 to 4 clockwise. The closing points are what separates them,
// and the schema test expects two rings from these ten points.
ComPtr<IPolygon> SquareWithHole() {
  ComPtr<IPointCollection> pc;
  EXPECT_EQ(S_OK, CreateObject(kPolygonClass, &pc));
  const WKSPoint pts[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}};
  pc->AddWKSPoints(10, pts);
  return pc.As<IPolygon>();
}

// A geometry without a point collection gives an empty list, which the size checks of the caller
// then report.
std::vector<WKSPoint> PointsOf(IGeometry* g) {
  ComPtr<IPointCollection> pc = ComPtr<IPointCollection>::QueryFrom(g);
  LONG n = 0;
  if (pc) pc->get_PointCount(&n);
  std::vector<WKSPoint> pts(static_cast<size_t>(n));
  // Skipped for no points, when data() may be null.
  if (n) pc->QueryWKSPoints(0, n, pts.data());
  return pts;
}

class GeodatabaseTest : public ::testing::TestWithParam<Store> {
 protected:
  // Each case sets factory_ and path_; the rest is common. A failed ASSERT in here keeps
  // googletest from running the test body, so tests may rely on ws_ and fc_ being set.
  void SetUp() override {
    switch (GetParam()) {
      case Store::kFileGdb: {
        ASSERT_EQ(S_OK, CreateObject(kFileGDBWorkspaceFactoryClass, &factory_));
        ComPtr<IWorkspaceName> name;
        // A file geodatabase has to be created before it can be opened, unlike the folder and the
        // server, which are there already.
        ASSERT_EQ(S_OK, factory_->Create(dir_.Path().c_str(), u"Test.gdb", nullptr, 0, &name));
        path_ = dir_.Path("Test.gdb");
        break;
      }
      case Store::kFolder:
        ASSERT_EQ(S_OK, CreateObject(kFolderWorkspaceFactoryClass, &factory_));
        // The temporary folder itself is the workspace, so its listing shows nothing but what the
        // workspace made.
        path_ = dir_.Path();
        break;
      case Store::kServer: {
        auto& server = tessiktest::PostgresServer::Get();
        ASSERT_TRUE(server.Ok()) << server.Error();
        ASSERT_EQ(S_OK, CreateObject(kConnectionFileWorkspaceFactoryClass, &factory_));
        // What is opened here is the connection file, which leads to the database.
        path_ = String::FromUtf8(server.WriteConnectionFile(dir_, "test.zdw"));
        break;
      }
    }
    ws_ = Open();
    // Open() only records a failure and returns null, so the pointer is checked before its first
    // use.
    ASSERT_TRUE(ws_);
    ComPtr<IFeatureWorkspace> fw = ws_.As<IFeatureWorkspace>();
    sr_ = WebMercator();
    // Four different bounds, so that a swapped pair would show when the domain is read back.
    sr_->SetDomain(-1000, 2000, -3000, 4000);
    ASSERT_EQ(S_OK, fw->CreateFeatureClass(u"Things", MakeFields(Specs(), sr_.Get()).Get(), nullptr, nullptr,
                                           kovoFTSimple, u"Shape", u"", &fc_));
  }

  // Also stands for transactions, which the same two stores have.
  bool HasSql() const { return GetParam() != Store::kFolder; }
  // Opens the same store once more, as a connection beside ws_. Null after a failure, which is
  // already recorded by then.
  ComPtr<IWorkspace> Open() {
    ComPtr<IWorkspace> ws;
    EXPECT_EQ(S_OK, factory_->OpenFromFile(path_.c_str(), 0, &ws));
    return ws;
  }
  // Asks for "things" although the class was created as "Things": each use also checks that ASCII
  // case does not matter.
  ComPtr<IFeatureClass> OpenThings(IWorkspace* ws) {
    ComPtr<IFeatureClass> fc;
    EXPECT_EQ(S_OK, ComPtr<IFeatureWorkspace>::QueryFrom(ws)->OpenFeatureClass(u"things", &fc));
    return fc;
  }
  // Inserts one row and returns the first error. The put_Value results can be dropped, because an
  // unfit value is refused by InsertRow, as RefusedValuesLeaveNoRow shows. When and State are left
  // unset, so they read back as null and as the default.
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
    // VARIANT_FALSE asks for no buffering: the row is in the store when InsertRow returns.
    if (FAILED(hr = fc->Insert(VARIANT_FALSE, &cur))) return hr;
    return cur->InsertRow(buf.Get(), nullptr);
  }
  // Without a clause this gives all rows. The values fill the question marks of the clause in
  // order. A search that fails is recorded as a test failure and gives an empty list, and an error
  // while reading ends the loop like the end of the rows, so it shows as rows missing.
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
  // The marker text makes a value of another type show up in the comparison, and keeps bstrVal
  // from being read when the variant holds something else.
  static String TextOf(IRow* row, LONG i) {
    Variant v = ValueOf(row, i);
    return v.vt == VT_BSTR ? String(v.bstrVal) : String(u"<not text>");
  }

  // A row of Things: Name, Count (VT_NULL for none), Ratio.
  HRESULT InsertCount(const OLECHAR* name, const Variant& count, double ratio) {
    ComPtr<IFeatureBuffer> buf;
    HRESULT hr = fc_->CreateFeatureBuffer(&buf);
    if (FAILED(hr)) return hr;
    Variant n(name), r(ratio);
    buf->put_Value(2, &n);
    // Taken as a Variant so that a test can store a null, which the LONG of Insert() cannot
    // express.
    buf->put_Value(3, &count);
    buf->put_Value(4, &r);
    ComPtr<IInsertCursor> cur;
    if (FAILED(hr = fc_->Insert(VARIANT_FALSE, &cur))) return hr;
    return cur->InsertRow(buf.Get(), nullptr);
  }
  // Reads the cursor to its end, so a second column needs a second cursor. Nulls become "null",
  // and numbers go through a double and lose their fraction, so 10 gives "10". A value that
  // converts to neither text nor number is left out, which shortens the list.
  static std::vector<std::string> Column(ICursor* cursor, LONG i) {
    std::vector<std::string> out;
    ComPtr<IRow> row;
    while (cursor && cursor->NextRow(&row) == S_OK) {
      Variant v = ValueOf(row.Get(), i);
      if (v.vt == VT_NULL) out.push_back("null");
      else if (v.vt == VT_BSTR) out.push_back(String(v.bstrVal).ToUtf8());
      else if (SUCCEEDED(v.ChangeType(VT_R8))) out.push_back(std::to_string(static_cast<long long>(v.dblVal)));
    }
    return out;
  }

  // Declared first and so destroyed last, after the COM pointers below have let go of the files in
  // the folder.
  TempFolder dir_;
  String path_;
  ComPtr<IWorkspaceFactory> factory_;
  ComPtr<IWorkspace> ws_;
  // Kept for tests that create further classes with the same fields and shape.
  ComPtr<ISpatialReference> sr_;
  ComPtr<IFeatureClass> fc_;
};

TEST_P(GeodatabaseTest, SchemaAndShapesReadBackInAnotherConnection) {
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"a", 7, 1.0 / 3, SquareWithHole().As<IGeometry>().Get()));
  // Read through another connection, so that nothing can come from what ws_ and fc_ remember.
  ComPtr<IWorkspace> other = Open();
  ComPtr<IFeatureClass> fc = OpenThings(other.Get());
  ComPtr<IFields> fields;
  ASSERT_EQ(S_OK, fc->get_Fields(&fields));
  LONG n = 0;
  fields->get_FieldCount(&n);
  // Asserted, because the loop uses the same index for Specs().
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
    // Only text fields report a length; the others are expected to give 0.
    EXPECT_EQ(want.type == kovoFieldTypeString ? want.length : 0, length) << i;
    EXPECT_EQ(want.precision, precision) << i;
    // Just the type of the default is compared here; its value is seen in the row below, where
    // State was left out.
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
  // The bounds set in SetUp() have to come back exactly and in the same order.
  EXPECT_EQ((std::vector<double>{-1000, 2000, -3000, 4000}), std::vector<double>(d, d + 4));

  auto rows = Rows(fc.Get());
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(String(u"a"), TextOf(rows[0].Get(), 2));
  EXPECT_EQ(7, ValueOf(rows[0].Get(), 3).lVal);
  // Compared exactly: 1/3 has no finite decimal form, so any rounding on the way through the store
  // would fail here.
  EXPECT_EQ(1.0 / 3, ValueOf(rows[0].Get(), 4).dblVal);
  // When was never set and has no default, so it is null.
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
  // Order and closing points must be kept too, as the points are compared one by one.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(want[i].X == got[i].X && want[i].Y == got[i].Y) << i;
  ComPtr<ISpatialReference> shapeSr;
  shape->get_SpatialReference(&shapeSr);
  EXPECT_TRUE(shapeSr);
}

TEST_P(GeodatabaseTest, RefusedValuesLeaveNoRow) {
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
    // The buffer takes any value; length, type and range are checked when the row goes in, so the
    // expected error belongs to InsertRow.
    ASSERT_EQ(S_OK, buf->put_Value(c.position, &c.value));
    ComPtr<IInsertCursor> cur;
    ASSERT_EQ(S_OK, fc_->Insert(VARIANT_FALSE, &cur));
    EXPECT_EQ(c.expected, cur->InsertRow(buf.Get(), nullptr)) << c.what;
  }
  EXPECT_EQ(S_OK, Insert(fc_.Get(), u"12345678", 1, 0));  // exactly its length
  // Just the row with the eight-character name is there, so none of the four refused ones left
  // anything behind.
  EXPECT_EQ(1u, Rows(fc_.Get()).size());
}

TEST_P(GeodatabaseTest, WhereClausesTakeBoundValues) {
  // Both go into the row and into the clause as doubles, and "=" finds the row only when every bit
  // arrives unchanged.
  const double third = 1.0 / 3, scale = 591657527.591555;
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"it's", 1, third));
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"x'OR 1=1", 2, scale));
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"c", 3, 2.5));
  EXPECT_EQ(1u, Rows(fc_.Get(), u"Ratio = ?", {Variant(third)}).size());
  EXPECT_EQ(1u, Rows(fc_.Get(), u"Ratio = ?", {Variant(scale)}).size());
  // Pasted into the clause as text, this name would end the literal and match every row; bound, it
  // matches the one row that has it.
  auto quoted = Rows(fc_.Get(), u"Name = ?", {Variant(u"x'OR 1=1")});
  ASSERT_EQ(1u, quoted.size());
  EXPECT_EQ(2, ValueOf(quoted[0].Get(), 3).lVal);
  // Two marks filled in order: counts 2 and 3 are at least 2 and below 9.
  EXPECT_EQ(2u, Rows(fc_.Get(), u"Count >= ? AND Count < ?", {Variant(LONG{2}), Variant(LONG{9})}).size());

  ComPtr<IQueryFilter> filter;
  ASSERT_EQ(S_OK, CreateObject(kQueryFilterClass, &filter));
  ComPtr<ICursor> cur;
  filter->put_WhereClause(u"Count = ?");
  EXPECT_EQ(E_INVALIDARG, fc_->Search(filter.Get(), VARIANT_FALSE, &cur)) << "a value missing";
  // The clause tries to close a bracket around it and start a new statement. The count at the end
  // shows that nothing was deleted.
  filter->put_WhereClause(u"1) ; DELETE FROM Things; SELECT (1");
  EXPECT_EQ(GDB_E_SQL, fc_->Search(filter.Get(), VARIANT_FALSE, &cur));
  filter->put_WhereClause(u"NoSuchField = 1");
  EXPECT_EQ(GDB_E_SQL, fc_->Search(filter.Get(), VARIANT_FALSE, &cur));
  EXPECT_EQ(3u, Rows(fc_.Get()).size());
}

TEST_P(GeodatabaseTest, UpdateCursorChangesAndDeletesTheCurrentRow) {
  for (LONG i = 1; i <= 3; ++i) ASSERT_EQ(S_OK, Insert(fc_.Get(), u"r", i, i));
  ComPtr<ICursor> cur;
  // No filter: the cursor passes over all rows.
  ASSERT_EQ(S_OK, fc_->Update(nullptr, VARIANT_TRUE, &cur));
  ComPtr<IUpdateCursor> upd = cur.As<IUpdateCursor>();
  ASSERT_TRUE(upd);
  EXPECT_EQ(E_FAIL, upd->DeleteRow()) << "before the first row";
  ComPtr<IRow> row;
  // The rows change under the open cursor: 1 becomes 10, 2 is deleted and 3 becomes 30. The loop
  // must still reach the third row after the deletion.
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
  // The rows that stay also keep their order.
  EXPECT_EQ(10, ValueOf(rows[0].Get(), 3).lVal);
  EXPECT_EQ(30, ValueOf(rows[1].Get(), 3).lVal);
  ComPtr<ICursor> search;
  ASSERT_EQ(S_OK, fc_->Search(nullptr, VARIANT_FALSE, &search));
  EXPECT_FALSE(search.As<IUpdateCursor>()) << "a search cursor changes nothing";
}

TEST_P(GeodatabaseTest, BufferedRowsGoInAtFlushOrRelease) {
  ComPtr<IInsertCursor> cur;
  // VARIANT_TRUE asks for buffering, so the rows wait in the cursor.
  ASSERT_EQ(S_OK, fc_->Insert(VARIANT_TRUE, &cur));
  ComPtr<IFeatureBuffer> buf;
  fc_->CreateFeatureBuffer(&buf);
  Variant id;
  ASSERT_EQ(S_OK, cur->InsertRow(buf.Get(), &id));
  // A waiting row has no ID yet, so the caller gets an empty value and must not count on one.
  EXPECT_EQ(VT_EMPTY, id.vt);
  EXPECT_EQ(0u, Rows(fc_.Get()).size());
  ASSERT_EQ(S_OK, cur->Flush());
  EXPECT_EQ(1u, Rows(fc_.Get()).size());
  // The same buffer may be inserted again and gives a second row.
  ASSERT_EQ(S_OK, cur->InsertRow(buf.Get(), nullptr));
  // Letting go of the last reference writes what still waits, without a Flush().
  cur = nullptr;
  EXPECT_EQ(2u, Rows(fc_.Get()).size());
}

TEST_P(GeodatabaseTest, FieldsAndIndexesAddedElsewhereAreFound) {
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"old", 1, 0));
  // The workspace pointer is gone after this statement, so the class must keep its connection
  // alive by itself.
  ComPtr<IFeatureClass> elsewhere = OpenThings(Open().Get());
  LONG at = 0;
  EXPECT_EQ(S_FALSE, fc_->FindField(u"Extra", &at));
  // A field that is not found is S_FALSE with position -1, not an error.
  EXPECT_EQ(-1, at);

  ComPtr<IFieldEdit> f;
  ASSERT_EQ(S_OK, CreateObject(kFieldClass, &f));
  f->put_Name(u"Extra");
  f->put_Type(kovoFieldTypeString);
  f->put_Length(12);
  Variant dflt(u"Empty");
  f->put_DefaultValue(&dflt);
  ASSERT_EQ(S_OK, elsewhere->AddField(f.As<IField>().Get()));
  // fc_ was opened before the field existed and finds it without being opened again, and in
  // another case.
  EXPECT_EQ(S_OK, fc_->FindField(u"extra", &at));
  // Specs() takes positions 0 to 6, so the new field is number 7.
  EXPECT_EQ(7, at);
  EXPECT_EQ(S_OK, fc_->AddField(f.As<IField>().Get())) << "added twice";
  f->put_Type(kovoFieldTypeInteger);
  Variant none;
  // The text default is cleared as well, so that the type alone is what clashes.
  f->put_DefaultValue(&none);
  EXPECT_EQ(GDB_E_EXISTS, fc_->AddField(f.As<IField>().Get())) << "same name, other type";
  auto rows = Rows(fc_.Get());
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(String(u"Empty"), TextOf(rows[0].Get(), 7)) << "rows from before take the default";
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"new", 2, 0));
  // A row inserted after the change gets the same default, although Insert() does not know the
  // field.
  EXPECT_EQ(String(u"Empty"), TextOf(Rows(fc_.Get()).back().Get(), 7));

  ComPtr<IIndexEdit> index;
  ASSERT_EQ(S_OK, CreateObject(kAttributeIndexClass, &index));
  ComPtr<IFieldsEdit> indexFields;
  CreateObject(kFieldsClass, &indexFields);
  ComPtr<IFields> all;
  fc_->get_Fields(&all);
  ComPtr<IField> name;
  // Position 2 is Name, taken from the class's own field list.
  all->get_Field(2, &name);
  indexFields->AddField(name.Get());
  index->put_Name(u"nameIndex");
  index->putref_Fields(indexFields.As<IFields>().Get());
  EXPECT_EQ(S_OK, fc_->AddIndex(index.As<IIndex>().Get()));
  // Adding an index again is no error, even through the other connection, just as with an
  // identical field.
  EXPECT_EQ(S_OK, elsewhere->AddIndex(index.As<IIndex>().Get())) << "an index that exists";
}

TEST_P(GeodatabaseTest, DisconnectedObjectsFailCleanly) {
  // The cursors, the buffer and the class are made before the disconnection, because the point is
  // how objects that outlive it answer.
  ComPtr<ICursor> cur;
  ASSERT_EQ(S_OK, fc_->Search(nullptr, VARIANT_FALSE, &cur));
  ComPtr<IInsertCursor> ins;
  ASSERT_EQ(S_OK, fc_->Insert(VARIANT_FALSE, &ins));
  ComPtr<IFeatureBuffer> buf;
  ASSERT_EQ(S_OK, fc_->CreateFeatureBuffer(&buf));
  ASSERT_EQ(S_OK, ws_.As<IWorkspaceDisconnect>()->Disconnect());
  // Disconnecting again is allowed and does nothing more.
  EXPECT_EQ(S_OK, ws_.As<IWorkspaceDisconnect>()->Disconnect());
  ComPtr<IRow> row;
  EXPECT_EQ(GDB_E_DISCONNECTED, cur->NextRow(&row));
  EXPECT_EQ(GDB_E_DISCONNECTED, ins->InsertRow(buf.Get(), nullptr));
  LONG at = 0;
  EXPECT_EQ(GDB_E_DISCONNECTED, fc_->FindField(u"Name", &at));
  ComPtr<IFeatureClass> again;
  EXPECT_EQ(GDB_E_DISCONNECTED, ws_.As<IFeatureWorkspace>()->OpenFeatureClass(u"Things", &again));
  // Null for a folder workspace, which has no transactions to ask.
  if (auto tx = ws_.As<ITransactions>()) {
    EXPECT_EQ(GDB_E_DISCONNECTED, tx->StartTransaction());
  }
}

TEST_P(GeodatabaseTest, TransactionsAreWholeAndHoldOtherWritersOff) {
  ComPtr<ITransactions> tx = ws_.As<ITransactions>();
  if (!HasSql()) {
    EXPECT_FALSE(tx) << "a folder workspace has a database per class";
    return;
  }
  ASSERT_EQ(S_OK, tx->StartTransaction());
  // Transactions do not nest; the second start fails and the first one goes on.
  EXPECT_EQ(GDB_E_TRANSACTION, tx->StartTransaction());
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"gone", 1, 0));
  {
    // Shortens the wait for a lock within this block, so the refused write does not take the usual
    // time.
    geodatabase::ScopedBusyTimeout shortWait(100);
    ComPtr<IWorkspace> other = Open();
    // The class can still be opened and read while the transaction runs; it is the write that is
    // held off.
    EXPECT_EQ(GDB_E_BUSY, Insert(OpenThings(other.Get()).Get(), u"blocked", 2, 0));
  }
  ASSERT_EQ(S_OK, tx->AbortTransaction());
  // Neither the aborted row nor the blocked one is there.
  EXPECT_EQ(0u, Rows(fc_.Get()).size());
  ASSERT_EQ(S_OK, tx->StartTransaction());
  ASSERT_EQ(S_OK, Insert(fc_.Get(), u"kept", 1, 0));
  ASSERT_EQ(S_OK, tx->CommitTransaction());
  // Seen from a fresh connection, so the commit has reached the store.
  EXPECT_EQ(1u, Rows(OpenThings(Open().Get()).Get()).size());
  // The commit before ended the transaction, so there is nothing left to commit.
  EXPECT_EQ(GDB_E_TRANSACTION, tx->CommitTransaction());
}

TEST_P(GeodatabaseTest, ClassNamesAndFieldListsAreChecked) {
  ComPtr<IFeatureWorkspace> fw = ws_.As<IFeatureWorkspace>();
  ComPtr<IFeatureClass> fc;
  // "THINGS" and "Things" are one name, as ASCII case is ignored.
  EXPECT_EQ(GDB_E_EXISTS, fw->CreateFeatureClass(u"THINGS", MakeFields(Specs(), sr_.Get()).Get(), nullptr, nullptr,
                                                 kovoFTSimple, u"Shape", u"", &fc));
  EXPECT_EQ(E_INVALIDARG, fw->CreateFeatureClass(u"", MakeFields(Specs(), sr_.Get()).Get(), nullptr, nullptr,
                                                 kovoFTSimple, u"Shape", u"", &fc));
  // The same rule holds for field names within a class: "A" and "a" clash.
  EXPECT_EQ(E_INVALIDARG, fw->CreateFeatureClass(u"Two", MakeFields({{u"A", kovoFieldTypeOID}, {u"a", kovoFieldTypeInteger}}, nullptr).Get(),
                                                 nullptr, nullptr, kovoFTSimple, u"", u"", &fc));
  // Quotes in a name stay part of it.
  ASSERT_EQ(S_OK, fw->CreateFeatureClass(u"a\"b; DROP TABLE Things", MakeFields({{u"ObjectID", kovoFieldTypeOID}, {u"x\"y", kovoFieldTypeInteger}}, nullptr).Get(),
                                         nullptr, nullptr, kovoFTSimple, u"", u"", &fc));
  EXPECT_EQ(S_OK, fw->OpenFeatureClass(u"a\"b; DROP TABLE Things", &fc));
  // Things can still be opened, so the DROP in the other class's name was never run.
  EXPECT_EQ(S_OK, fw->OpenFeatureClass(u"Things", &fc));
  EXPECT_EQ(GDB_E_NO_CLASS, fw->OpenFeatureClass(u"Nothing", &fc));
}

// Whether a store tells "Étape" from "étape" is its own; where it keeps two classes, each name
// opens its own, also after the other was read.
TEST_P(GeodatabaseTest, ClassesNamedApartOnlyBeyondAsciiCaseAreNotMixedUp) {
  ComPtr<IFeatureWorkspace> fw = ws_.As<IFeatureWorkspace>();
  ComPtr<IFeatureClass> fc;
  ASSERT_EQ(S_OK, fw->CreateFeatureClass(u"Étape", MakeFields({{u"ObjectID", kovoFieldTypeOID}, {u"Upper", kovoFieldTypeInteger}}, nullptr).Get(),
                                         nullptr, nullptr, kovoFTSimple, u"", u"", &fc));
  const HRESULT second = fw->CreateFeatureClass(u"étape", MakeFields({{u"ObjectID", kovoFieldTypeOID}, {u"Lower", kovoFieldTypeInteger}}, nullptr).Get(),
                                                nullptr, nullptr, kovoFTSimple, u"", u"", &fc);
  if (FAILED(second)) return;  // one class to this store
  // ws_ may remember the classes from creating them; the fresh connection has to find them in the
  // store.
  for (ComPtr<IWorkspace> ws : {ws_, Open()}) {
    // The first name comes a third time, after the other one, so a lookup remembered under a
    // folded name would give the wrong class.
    for (const auto& [name, field] : {std::pair{u"Étape", u"Upper"}, {u"étape", u"Lower"}, {u"Étape", u"Upper"}}) {
      ASSERT_EQ(S_OK, ws.As<IFeatureWorkspace>()->OpenFeatureClass(name, &fc)) << String(name).ToUtf8();
      BString stored;
      fc.As<IDataset>()->get_Name(&stored);
      EXPECT_EQ(String(name).ToUtf8(), stored.ToString().ToUtf8());
      LONG at = -1;
      fc->FindField(field, &at);
      // Each class has a field of its own behind ObjectID; opening the wrong class would give -1.
      EXPECT_EQ(1, at) << String(name).ToUtf8();
    }
  }
}

TEST_P(GeodatabaseTest, SqlBindsItsValuesAndCountsTheRowsItChanged) {
  ComPtr<IWorkspaceSQL> sql = ws_.As<IWorkspaceSQL>();
  if (!HasSql()) {
    EXPECT_FALSE(sql);
    return;
  }
  ASSERT_TRUE(sql);
  ASSERT_EQ(S_OK, InsertCount(u"it's", Variant(LONG{1}), 0));
  ASSERT_EQ(S_OK, InsertCount(u"x", Variant(LONG{2}), 0));
  ASSERT_EQ(S_OK, InsertCount(u"x", Variant::Null(), 0));
  // Set to a value that is no count, so that a call which does not fill it in is noticed.
  LONG changed = -1;
  const Variant add[] = {Variant(LONG{5}), Variant(u"x")};
  // Two rows are named x: 2 becomes 7, and the null counts as 0 and becomes 5. The marks are
  // filled from left to right, so the amount comes before the name.
  EXPECT_EQ(S_OK, sql->ExecuteSQL(u"UPDATE Things SET Count = COALESCE(Count, 0) + ? WHERE Name = ?", 2, add, &changed));
  EXPECT_EQ(2, changed);
  const Variant quoted[] = {Variant(LONG{10}), Variant(u"it's")};
  // The name with an apostrophe matches its one row, which goes from 1 to 11.
  EXPECT_EQ(S_OK, sql->ExecuteSQL(u"UPDATE Things SET Count = Count + ? WHERE Name = ?", 2, quoted, &changed));
  EXPECT_EQ(1, changed);
  const Variant hostile[] = {Variant(u"x' OR '1'='1"), Variant(u"x'; DELETE FROM Things; --")};
  EXPECT_EQ(S_OK, sql->ExecuteSQL(u"UPDATE Things SET Name = ? WHERE Name = ?", 2, hostile, &changed));
  EXPECT_EQ(0, changed) << "a value is never SQL";
  EXPECT_EQ((std::vector<std::string>{"11", "7", "5"}), [&] {
    ComPtr<ICursor> cur;
    fc_->Search(nullptr, VARIANT_FALSE, &cur);
    return Column(cur.Get(), 3);
  }());

  struct Case {
    const char* what;
    const OLECHAR* statement;
    std::vector<Variant> values;
    HRESULT expected;
  } cases[] = {
      {"a second statement", u"UPDATE Things SET Count = 0; DELETE FROM Things", {}, GDB_E_SQL},
      {"a value missing", u"UPDATE Things SET Count = ? WHERE Name = ?", {Variant(LONG{1})}, E_INVALIDARG},
      {"a value too many", u"UPDATE Things SET Count = 1", {Variant(LONG{1})}, E_INVALIDARG},
      {"a text over its length", u"UPDATE Things SET Name = ?", {Variant(u"123456789")}, GDB_E_CONSTRAINT},
      {"an unknown field", u"UPDATE Things SET Nothing = 1", {}, GDB_E_SQL},
  };
  for (const Case& c : cases) {
    // Reset each time, because a refused statement must report 0 changed rows and not leave the
    // old number.
    changed = -1;
    EXPECT_EQ(c.expected, sql->ExecuteSQL(c.statement, static_cast<LONG>(c.values.size()), c.values.data(), &changed))
        << c.what;
    EXPECT_EQ(0, changed) << c.what;
  }

  // Another connection's transaction holds the write lock: busy, told apart from a refused value.
  ComPtr<IWorkspace> other = Open();
  // Starting is enough to hold the lock: the third connection is refused below before this one has
  // written anything.
  ASSERT_EQ(S_OK, other.As<ITransactions>()->StartTransaction());
  {
    geodatabase::ScopedBusyTimeout shortWait(100);
    ComPtr<IWorkspace> third = Open();
    const Variant one[] = {Variant(LONG{1})};
    EXPECT_EQ(GDB_E_BUSY, third.As<IWorkspaceSQL>()->ExecuteSQL(u"UPDATE Things SET Count = ?", 1, one, &changed));
    const Variant tooLong[] = {Variant(u"123456789")};
    // Gives each row its own value back. This is still a write, made by the connection that holds
    // the lock.
    other.As<IWorkspaceSQL>()->ExecuteSQL(u"UPDATE Things SET Count = Count", 0, nullptr, nullptr);
    // The holder of the lock gets the error about the value, not the busy one.
    EXPECT_EQ(GDB_E_CONSTRAINT, other.As<IWorkspaceSQL>()->ExecuteSQL(u"UPDATE Things SET Name = ?", 1, tooLong, &changed));
  }
  other.As<ITransactions>()->AbortTransaction();
}

TEST_P(GeodatabaseTest, RowCountsFollowTheFilter) {
  // Counts 1 and 3 are named odd, 2 and 4 even.
  for (LONG i = 1; i <= 4; ++i) ASSERT_EQ(S_OK, InsertCount(i % 2 ? u"odd" : u"even", Variant(i), 0));
  ComPtr<ITable> table = fc_.As<ITable>();
  ASSERT_TRUE(table);
  LONGLONG count = -1;
  EXPECT_EQ(S_OK, table->RowCount(nullptr, &count));
  EXPECT_EQ(4, count);
  ComPtr<IQueryFilter> filter;
  CreateObject(kQueryFilterClass, &filter);
  filter->put_WhereClause(u"Name = ? AND Count > ?");
  Variant odd(u"odd"), one(LONG{1});
  filter->AddValue(&odd);
  filter->AddValue(&one);
  EXPECT_EQ(S_OK, table->RowCount(filter.Get(), &count));
  // Of the odd rows just the one with count 3 is above 1.
  EXPECT_EQ(1, count);
  // Empties the values but keeps the clause, whose two marks are now without any.
  filter->ClearValues();
  EXPECT_EQ(E_INVALIDARG, table->RowCount(filter.Get(), &count)) << "values missing";
}

TEST_P(GeodatabaseTest, TableSortsOrderRowsByTheirFields) {
  const struct {
    const OLECHAR* name;
    Variant count;
  } rows[] = {{u"b", Variant(LONG{2})}, {u"a", Variant::Null()}, {u"c", Variant(LONG{10})}, {u"a", Variant(LONG{2})}};
  // The order of insertion matters: b comes before the second a, and both have count 2.
  for (const auto& r : rows) ASSERT_EQ(S_OK, InsertCount(r.name, r.count, 0));
  ComPtr<ITableSort> sort;
  ASSERT_EQ(S_OK, CreateObject(kTableSortClass, &sort));
  ComPtr<ICursor> sorted;
  EXPECT_EQ(E_FAIL, sort->get_Rows(&sorted)) << "before Sort";
  EXPECT_EQ(E_INVALIDARG, sort->Sort(nullptr)) << "no table";
  sort->putref_Table(fc_.As<ITable>().Get());
  // Nulls come before numbers when ascending and after them when descending. Equal keys keep the
  // order of insertion in both directions, so b stays before a in the first two cases. In the last
  // case the descending Name decides between them.
  struct Case {
    const OLECHAR* fields;
    const OLECHAR* descending;
    std::vector<std::string> names, counts;
  } cases[] = {
      {u"Count", nullptr, {"a", "b", "a", "c"}, {"null", "2", "2", "10"}},  // equal counts keep their order
      {u"count", u"COUNT", {"c", "b", "a", "a"}, {"10", "2", "2", "null"}},
      {u"Name, Count", nullptr, {"a", "a", "b", "c"}, {"null", "2", "2", "10"}},
      {u"Count,Name", u"Name", {"a", "b", "a", "c"}, {"null", "2", "2", "10"}},
  };
  for (const Case& c : cases) {
    // Setting the fields also resets the directions: Count is descending in the second case and
    // ascending again in the third, where null comes before 2.
    ASSERT_EQ(S_OK, sort->put_Fields(c.fields));
    if (c.descending) {
      ASSERT_EQ(S_OK, sort->put_Ascending(c.descending, VARIANT_FALSE));
    }
    ASSERT_EQ(S_OK, sort->Sort(nullptr)) << String(c.fields).ToUtf8();
    ComPtr<ICursor> a, b;
    // Two cursors over one sorted result, as Column() uses a cursor up. They must not share a
    // position.
    ASSERT_EQ(S_OK, sort->get_Rows(&a));
    ASSERT_EQ(S_OK, sort->get_Rows(&b));
    EXPECT_EQ(c.names, Column(a.Get(), 2)) << String(c.fields).ToUtf8();
    EXPECT_EQ(c.counts, Column(b.Get(), 3)) << String(c.fields).ToUtf8();
  }
  sort->put_Fields(u"Count");
  EXPECT_EQ(E_INVALIDARG, sort->put_Ascending(u"Name", VARIANT_FALSE)) << "not a sort field";
  sort->put_Fields(u"Nothing");
  // A sort field the table does not have is reported by Sort().
  EXPECT_EQ(E_INVALIDARG, sort->Sort(nullptr));
  // The filter picks the rows first.
  ComPtr<IQueryFilter> filter;
  CreateObject(kQueryFilterClass, &filter);
  filter->put_WhereClause(u"Name = ?");
  Variant a(u"a");
  filter->AddValue(&a);
  sort->putref_QueryFilter(filter.Get());
  sort->put_Fields(u"Count");
  sort->put_Ascending(u"Count", VARIANT_FALSE);
  ASSERT_EQ(S_OK, sort->Sort(nullptr));
  sort->get_Rows(&sorted);
  // The filter leaves the two rows named a, with counts null and 2, and descending puts the null
  // last.
  EXPECT_EQ((std::vector<std::string>{"2", "null"}), Column(sorted.Get(), 3));
}

TEST_P(GeodatabaseTest, QueryDefinitionsReadWithBoundValuesAndTypedColumns) {
  ASSERT_EQ(S_OK, InsertCount(u"a", Variant(LONG{1}), 1.5));
  ASSERT_EQ(S_OK, InsertCount(u"a", Variant(LONG{1}), 1.5));
  ASSERT_EQ(S_OK, InsertCount(u"b');--", Variant(LONG{2}), 0.25));
  ComPtr<IQueryDef> def;
  ASSERT_EQ(S_OK, ws_.As<IFeatureWorkspace>()->CreateQueryDef(&def));
  ComPtr<IQueryDef2> def2 = def.As<IQueryDef2>();
  ASSERT_TRUE(def2);
  def->put_Tables(u"Things");
  def->put_SubFields(u"Name, Count, Ratio");
  // Two of the three rows are equal in all selected columns, so DISTINCT leaves two.
  def2->put_PrefixClause(u"DISTINCT");
  // Puts the row with ratio 1.5 before the one with 0.25.
  def2->put_PostfixClause(u"ORDER BY Ratio DESC");
  ComPtr<ICursor> cur;
  ASSERT_EQ(S_OK, def->Evaluate(&cur));
  ComPtr<IRow> row;
  ASSERT_EQ(S_OK, cur->NextRow(&row));
  // Positions now follow the subfields and not the class: 0 Name, 1 Count, 2 Ratio.
  EXPECT_EQ(String(u"a"), TextOf(row.Get(), 0));
  EXPECT_EQ(VT_I4, ValueOf(row.Get(), 1).vt) << "an integer field";
  EXPECT_EQ(VT_R8, ValueOf(row.Get(), 2).vt);
  ASSERT_EQ(S_OK, cur->NextRow(&row));
  EXPECT_EQ(String(u"b');--"), TextOf(row.Get(), 0));
  EXPECT_EQ(S_FALSE, cur->NextRow(&row));

  // The definition is used again, so the DISTINCT and the ordering have to be taken off first.
  def2->put_PrefixClause(u"");
  def2->put_PostfixClause(u"");
  def->put_SubFields(u"COUNT(*)");
  def->put_WhereClause(u"Name = ? AND Ratio > ?");
  Variant name(u"a"), ratio(1.0);
  def->AddValue(&name);
  def->AddValue(&ratio);
  ASSERT_EQ(S_OK, def->Evaluate(&cur));
  ASSERT_EQ(S_OK, cur->NextRow(&row));
  // Both rows named a are counted this time, as no DISTINCT folds them into one.
  EXPECT_EQ(2, ValueOf(row.Get(), 0).lVal);

  // The values belong to the two marks of the clause, so they are cleared together with it.
  def->ClearValues();
  def->put_WhereClause(u"");
  struct Case {
    const char* what;
    const OLECHAR* tables;
    const OLECHAR* subFields;
    HRESULT expected;
  } cases[] = {
      {"no class of that name", u"Nothing", u"*", GDB_E_NO_CLASS},
      {"a name that is no class", u"Things; DROP TABLE Things", u"*", GDB_E_NO_CLASS},
      {"no tables", u"", u"*", E_INVALIDARG},
      {"a second statement", u"Things", u"1; DELETE FROM Things", GDB_E_SQL},
  };
  for (const Case& c : cases) {
    def->put_Tables(c.tables);
    def->put_SubFields(c.subFields);
    // Tables are looked up as class names, so text with a statement in it is a class that does not
    // exist; subfields are SQL and fail as SQL.
    EXPECT_EQ(c.expected, def->Evaluate(&cur)) << c.what;
  }
  // A join reads one database; a folder workspace keeps each class in a file of its own.
  ComPtr<IFeatureClass> others;
  ASSERT_EQ(S_OK, ws_.As<IFeatureWorkspace>()->CreateFeatureClass(
                      u"Others", MakeFields({{u"ObjectID", kovoFieldTypeOID}}, nullptr).Get(), nullptr, nullptr,
                      kovoFTSimple, u"", u"", &others));
  def->put_Tables(u"Things, Others");
  def->put_SubFields(u"COUNT(*)");
  if (GetParam() == Store::kFolder) {
    EXPECT_EQ(E_INVALIDARG, def->Evaluate(&cur));
  } else {
    // Three rows of Things joined with none of Others make none.
    ASSERT_EQ(S_OK, def->Evaluate(&cur));
    ASSERT_EQ(S_OK, cur->NextRow(&row));
    EXPECT_EQ(0, ValueOf(row.Get(), 0).lVal) << "Others has no rows";
  }
  LONGLONG count = 0;
  fc_.As<ITable>()->RowCount(nullptr, &count);
  // All three rows are still there after the attempts to drop and to delete.
  EXPECT_EQ(3, count);
}

// A query definition reads, also inside the caller's transaction: a function of the server that
// writes is refused there as outside one, and the refusal leaves the transaction as it was.
TEST_P(GeodatabaseTest, QueryDefinitionsChangeNothingInsideATransaction) {
  if (GetParam() != Store::kServer) return;  // SQLite's SELECT calls no function that writes
  ASSERT_EQ(S_OK, InsertCount(u"a", Variant(LONG{1}), 0));
  ASSERT_EQ(S_OK, InsertCount(u"b", Variant(LONG{2}), 0));
  ComPtr<IWorkspaceSQL> sql = ws_.As<IWorkspaceSQL>();
  // The function deletes every row when a SELECT calls it, so evaluating the definition would be a
  // write.
  ASSERT_EQ(S_OK, sql->ExecuteSQL(u"CREATE FUNCTION wipe() RETURNS bigint LANGUAGE sql AS "
                                  u"'DELETE FROM things RETURNING 1'",
                                  0, nullptr, nullptr));
  ComPtr<IQueryDef> def;
  ASSERT_EQ(S_OK, ws_.As<IFeatureWorkspace>()->CreateQueryDef(&def));
  def->put_Tables(u"Things");
  def->put_SubFields(u"wipe()");
  ComPtr<ICursor> cur;
  EXPECT_EQ(GDB_E_SQL, def->Evaluate(&cur)) << "outside a transaction";
  ComPtr<ITransactions> tx = ws_.As<ITransactions>();
  ASSERT_EQ(S_OK, tx->StartTransaction());
  ASSERT_EQ(S_OK, InsertCount(u"c", Variant(LONG{3}), 0));
  // PostgreSQL normally refuses everything after an error until the transaction is rolled back.
  // The reads and writes that follow show that this error was kept from the caller's transaction.
  EXPECT_EQ(GDB_E_SQL, def->Evaluate(&cur)) << "inside a transaction";
  def->put_SubFields(u"COUNT(*)");
  ASSERT_EQ(S_OK, def->Evaluate(&cur));
  ComPtr<IRow> row;
  ASSERT_EQ(S_OK, cur->NextRow(&row));
  // Rows a and b from before and c from this transaction, so the refused function deleted nothing.
  EXPECT_EQ(3, ValueOf(row.Get(), 0).lVal) << "the transaction's own row is read";
  EXPECT_EQ(S_OK, InsertCount(u"d", Variant(LONG{4}), 0)) << "the transaction writes again";
  EXPECT_EQ(S_OK, tx->CommitTransaction());
  LONGLONG count = 0;
  fc_.As<ITable>()->RowCount(nullptr, &count);
  // a, b, c and d: the commit kept both rows of the transaction.
  EXPECT_EQ(4, count);
}

TEST_P(GeodatabaseTest, DeletedClassesAreGoneAndTheirNameFree) {
  ASSERT_EQ(S_OK, InsertCount(u"a", Variant(LONG{1}), 0));
  ComPtr<IDataset> dataset = fc_.As<IDataset>();
  ASSERT_TRUE(dataset);
  BString name;
  dataset->get_Name(&name);
  EXPECT_EQ(String(u"Things"), name.ToString());
  ComPtr<IWorkspace> ws;
  ASSERT_EQ(S_OK, dataset->get_Workspace(&ws));
  // The very same workspace object, not another connection to the store.
  EXPECT_EQ(ws_.Get(), ws.Get());

  ComPtr<IWorkspace> other = Open();
  ComPtr<IFeatureClass> held = OpenThings(other.Get());
  if (GetParam() == Store::kFolder) {
    EXPECT_EQ(E_FAIL, dataset->Delete()) << "another workspace has the class file open";
    EXPECT_EQ(1u, Rows(fc_.Get()).size()) << "and the deleting class still works";
    // Disconnecting lets go of the class file; the deletion below needs that in a folder
    // workspace.
    other.As<IWorkspaceDisconnect>()->Disconnect();
  }
  held = nullptr;
  // On the other two stores the second connection is still open here and does not stand in the
  // way.
  ASSERT_EQ(S_OK, dataset->Delete());
  ComPtr<IFeatureClass> gone;
  EXPECT_EQ(GDB_E_NO_CLASS, ws_.As<IFeatureWorkspace>()->OpenFeatureClass(u"Things", &gone));
  if (GetParam() == Store::kFolder) {
    // Nothing of the class may stay in the folder, not even a file the database made beside its
    // own.
    EXPECT_TRUE(dir_.Names().empty());
  }
  // The name is free again in any ASCII case, and the new class starts without the old one's rows.
  ASSERT_EQ(S_OK, ws_.As<IFeatureWorkspace>()->CreateFeatureClass(u"things", MakeFields(Specs(), sr_.Get()).Get(),
                                                                  nullptr, nullptr, kovoFTSimple, u"Shape", u"", &gone));
  EXPECT_EQ(0u, Rows(gone.Get()).size());
}

TEST_P(GeodatabaseTest, NamesThatCouldLeaveTheWorkspaceAreRefused) {
  ComPtr<IFeatureWorkspace> fw = ws_.As<IFeatureWorkspace>();
  // Empty names, path separators of either kind, the parent folder and control characters.
  for (const char16_t* bad : {u"", u"../Escaped", u"a/b", u"x\\y", u"..", u"tab\there", u"line\nbreak"}) {
    ComPtr<IFeatureClass> fc;
    EXPECT_EQ(E_INVALIDARG, fw->CreateFeatureClass(bad, MakeFields(Specs(), sr_.Get()).Get(), nullptr, nullptr,
                                                   kovoFTSimple, u"Shape", u"", &fc))
        << String(bad).ToUtf8();
    EXPECT_EQ(E_INVALIDARG, fw->OpenFeatureClass(bad, &fc)) << String(bad).ToUtf8();
    // The class name is good here, so the refusal can only be about the field name.
    EXPECT_EQ(E_INVALIDARG, fw->CreateFeatureClass(u"Fine", MakeFields({{u"ObjectID", kovoFieldTypeOID}, {bad, kovoFieldTypeInteger}}, nullptr).Get(),
                                                   nullptr, nullptr, kovoFTSimple, u"", u"", &fc))
        << "field " << String(bad).ToUtf8();
  }
  // A folder workspace would have put "../Escaped" here, next to the temporary folder.
  EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "Escaped.sqlite"));
}

// Eight processes each add 1 to one row n times, reading and writing in one transaction: the
// transactions of every store hold writers off from each other, so the row ends at 8n.
TEST_P(GeodatabaseTest, TransactionsOfSeveralProcessesLoseNoUpdate) {
  if (!HasSql()) GTEST_SKIP() << "a folder workspace has no transactions";
  constexpr int kProcesses = 8, kAdds = 15;
  ASSERT_EQ(S_OK, InsertCount(u"counter", Variant(LONG{0}), 0));
  std::vector<std::unique_ptr<bundletest::Child>> children;
  for (int i = 0; i < kProcesses; ++i) {
    children.push_back(std::make_unique<bundletest::Child>(std::vector<std::string>{
        bundletest::HelperPath("gdb_counter"), GetParam() == Store::kServer ? "server" : "file", path_.ToUtf8(),
        std::to_string(kAdds)}));
    // Each child reports in before any is started, so slow starts do not keep them from running at
    // the same time.
    ASSERT_EQ("ready", children.back()->ReadLine());
  }
  // A loop of its own: waiting for one child's answer before starting the next would run them one
  // after the other.
  for (auto& c : children) c->WriteLine("go");
  for (auto& c : children) {
    // The child prints its HRESULT as text; this is S_OK.
    EXPECT_EQ("0x00000000", c->ReadLine());
    c->Wait();
  }
  auto rows = Rows(fc_.Get());
  ASSERT_EQ(1u, rows.size());
  // 8 x 15 = 120; two processes that read the same old value would leave less.
  EXPECT_EQ(kProcesses * kAdds, ValueOf(rows[0].Get(), 3).lVal);
}

// Runs each TEST_P above once for each store, with the suffix from StoreName().
INSTANTIATE_TEST_SUITE_P(Stores, GeodatabaseTest, ::testing::Values(Store::kFileGdb, Store::kFolder, Store::kServer),
                         StoreName);

TEST(GeodatabaseFolders, CreationIsWholeOrNothing) {
  TempFolder dir;
  ComPtr<IWorkspaceFactory> f;
  ASSERT_EQ(S_OK, CreateObject(kFileGDBWorkspaceFactoryClass, &f));
  ComPtr<IWorkspaceName> name;
  for (const char16_t* bad : {u"", u"a/b.gdb", u"..", u"x\\y", u"tab\there"})
    EXPECT_EQ(E_INVALIDARG, f->Create(dir.Path().c_str(), bad, nullptr, 0, &name)) << String(bad).ToUtf8();
  // The extension is added when the name has none.
  ASSERT_EQ(S_OK, f->Create(dir.Path().c_str(), u"Jobs", nullptr, 0, &name));
  EXPECT_TRUE(dir.Has("Jobs.gdb"));
  // The full name therefore meets the folder just made from "Jobs".
  EXPECT_EQ(GDB_E_EXISTS, f->Create(dir.Path().c_str(), u"Jobs.gdb", nullptr, 0, &name));
  // An extension in capitals is recognised and kept as it was written.
  ASSERT_EQ(S_OK, f->Create(dir.Path().c_str(), u"Upper.GDB", nullptr, 0, &name));
  EXPECT_TRUE(dir.Has("Upper.GDB"));

  // A staged geodatabase is seen only once published; a discarded one leaves nothing.
  ComPtr<IWorkspaceFactoryStaging> staging = f.As<IWorkspaceFactoryStaging>();
  ComPtr<IWorkspace> staged;
  ASSERT_EQ(S_OK, staging->CreateStaged(dir.Path().c_str(), u"Status.gdb", &staged));
  EXPECT_FALSE(dir.Has("Status.gdb"));
  ASSERT_EQ(S_OK, staged.As<IWorkspaceStaging>()->Discard());
  // The whole listing is compared, so a staging folder left behind under some other name would
  // show.
  EXPECT_EQ((std::vector<std::string>{"Jobs.gdb", "Upper.GDB"}), dir.Names());

  // Of two staged ones the first published stands; the second opens it.
  ComPtr<IWorkspace> a, b, pa, pb;
  ASSERT_EQ(S_OK, staging->CreateStaged(dir.Path().c_str(), u"Status.gdb", &a));
  ASSERT_EQ(S_OK, staging->CreateStaged(dir.Path().c_str(), u"Status.gdb", &b));
  ComPtr<IFeatureClass> fc;
  ASSERT_EQ(S_OK, a.As<IFeatureWorkspace>()->CreateFeatureClass(u"FromA", MakeFields({{u"ObjectID", kovoFieldTypeOID}}, nullptr).Get(),
                                                                 nullptr, nullptr, kovoFTSimple, u"", u"", &fc));
  EXPECT_EQ(S_OK, a.As<IWorkspaceStaging>()->Publish(&pa));
  // S_FALSE still counts as success: pb is an open workspace, but the one a published. FromA,
  // which was created only in a, proves it on the next lines.
  EXPECT_EQ(S_FALSE, b.As<IWorkspaceStaging>()->Publish(&pb));
  ASSERT_TRUE(pb);
  EXPECT_EQ(S_OK, pb.As<IFeatureWorkspace>()->OpenFeatureClass(u"FromA", &fc));
  // One Status.gdb, and nothing left of what b had staged.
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
  // A refused deletion must not have begun: the database file is still in place.
  EXPECT_TRUE(dir.Has("Status.gdb/geodatabase.sqlite"));
  ws.As<IWorkspaceDisconnect>()->Disconnect();
  // ws still exists as an object here; disconnecting it was enough.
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
  // A folder with the right extension but no database file in it is no geodatabase.
  EXPECT_EQ(GDB_E_NO_GEODATABASE, f->OpenFromFile(dir.Path("Empty.gdb").c_str(), 0, &ws));
  std::filesystem::create_directories(dir.Utf8() + "/Junk.gdb");
  // The stream is a temporary, so the file is written and closed at the end of this statement.
  std::ofstream(dir.Utf8("Junk.gdb/geodatabase.sqlite")) << std::string(4096, 'x');
  // Here the file exists but SQLite cannot read it, which is told apart from a missing one.
  EXPECT_EQ(GDB_E_DAMAGED, f->OpenFromFile(dir.Path("Junk.gdb").c_str(), 0, &ws));
  VARIANT_BOOL is = VARIANT_TRUE;
  f->IsWorkspace(dir.Path("Empty.gdb").c_str(), &is);
  EXPECT_EQ(VARIANT_FALSE, is);
}

// A full disk (here the page limit of the connection) can make SQLite roll the whole transaction
// back on its own. What the caller writes after that must not go in one statement at a time:
// the transaction fails until it is ended, and neither end keeps anything of it.
TEST(FileGeodatabaseTransactions, ATransactionTheDatabaseEndedTakesNoMoreWrites) {
  // Both ways of ending run, each in a new folder, because they differ in their result but not in
  // what they leave.
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "aborted");
    TempFolder dir;
    ComPtr<IWorkspaceFactory> f;
    ASSERT_EQ(S_OK, CreateObject(kFileGDBWorkspaceFactoryClass, &f));
    ComPtr<IWorkspaceName> name;
    ASSERT_EQ(S_OK, f->Create(dir.Path().c_str(), u"Status.gdb", nullptr, 0, &name));
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(S_OK, f->OpenFromFile(dir.Path("Status.gdb").c_str(), 0, &ws));
    ComPtr<IFeatureClass> fc;
    ASSERT_EQ(S_OK, ws.As<IFeatureWorkspace>()->CreateFeatureClass(
                        u"Values", MakeFields({{u"Value", kovoFieldTypeDouble}}, nullptr).Get(), nullptr, nullptr,
                        kovoFTSimple, u"", u"", &fc));
    ComPtr<IInsertCursor> cur;
    ASSERT_EQ(S_OK, fc->Insert(VARIANT_FALSE, &cur));
    // Goes through the one cursor opened before the transaction and returns the first error.
    auto insert = [&](double value) {
      ComPtr<IFeatureBuffer> buf;
      HRESULT hr = fc->CreateFeatureBuffer(&buf);
      Variant v(value);
      if (SUCCEEDED(hr)) hr = buf->put_Value(0, &v);
      return SUCCEEDED(hr) ? cur->InsertRow(buf.Get(), nullptr) : hr;
    };
    ComPtr<ITransactions> tx = ws.As<ITransactions>();
    ComPtr<IWorkspaceSQL> sql = ws.As<IWorkspaceSQL>();
    ASSERT_EQ(S_OK, tx->StartTransaction());
    // Goes in before the disk is full, so it would survive if only the failing statement were
    // undone.
    ASSERT_EQ(S_OK, insert(-1));
    // SQLite does not set the limit below the present size, so 1 means that the file cannot grow
    // any more.
    ASSERT_EQ(S_OK, sql->ExecuteSQL(u"PRAGMA max_page_count = 1", 0, nullptr, nullptr));
    HRESULT hr = S_OK;
    // Rows still fit into pages that have room, so the error comes after some inserts. The upper
    // bound keeps the loop from running on if it never comes.
    for (int i = 0; i < 100000 && hr == S_OK; ++i) hr = insert(i);
    ASSERT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), hr);
    // Room again: refused as well, like every statement of the ended transaction.
    sql->ExecuteSQL(u"PRAGMA max_page_count = 1073741823", 0, nullptr, nullptr);
    EXPECT_EQ(GDB_E_TRANSACTION, insert(1e6));
    // A commit has to say that the rows are lost; an abort wanted them gone and succeeds.
    EXPECT_EQ(commit ? GDB_E_TRANSACTION : S_OK, commit ? tx->CommitTransaction() : tx->AbortTransaction());
    VARIANT_BOOL in = VARIANT_TRUE;
    tx->InTransaction(&in);
    // Even the failed commit has ended the transaction.
    EXPECT_EQ(VARIANT_FALSE, in);

    ComPtr<IWorkspace> other;
    ASSERT_EQ(S_OK, f->OpenFromFile(dir.Path("Status.gdb").c_str(), 0, &other));
    ComPtr<IFeatureClass> seen;
    ASSERT_EQ(S_OK, other.As<IFeatureWorkspace>()->OpenFeatureClass(u"Values", &seen));
    LONGLONG count = -1;
    EXPECT_EQ(S_OK, seen.As<ITable>()->RowCount(nullptr, &count));
    // Neither the first row, nor those of the loop, nor the one tried after the limit was lifted.
    EXPECT_EQ(0, count);
    // The workspace takes a new transaction.
    ASSERT_EQ(S_OK, tx->StartTransaction());
    EXPECT_EQ(S_OK, tx->AbortTransaction());
  }
}

}  // namespace

namespace {

// Connection files name a server and where its password is; the password itself never stands in
// one, a password file others can read is refused, and nothing is printed.
class ConnectionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Ok()) << server_.Error();
    ASSERT_EQ(S_OK, CreateObject(kConnectionFileWorkspaceFactoryClass, &factory_));
  }
  // The workspace is let go on return; the tests need only the result of opening.
  HRESULT OpenFile(const std::string& path) {
    ComPtr<IWorkspace> ws;
    return factory_->OpenFromFile(String::FromUtf8(path).c_str(), 0, &ws);
  }
  // A connection file of the test server without a password file, plus `extra`.
  std::string Plain(const std::string& name, const std::string& extra = "") {
    // The extra text comes last, after a complete set of keys.
    dir_.Write(name, "host = " + server_.SocketFolder() + "\nport = 5432\ndatabase = postgres\nuser = " +
                         server_.User() + "\nschema = plain\n" + extra);
    return dir_.Utf8(name);
  }

  // One server shared by the tests; the folder and the factory are new for each.
  tessiktest::PostgresServer& server_ = tessiktest::PostgresServer::Get();
  TempFolder dir_;
  ComPtr<IWorkspaceFactory> factory_;
  // libpq reads this variable by itself, so a value from the surroundings could change the outcome
  // of a login.
  tessiktest::ScopedEnv noLibpqPassword_{"PGPASSWORD", nullptr};
};

TEST_F(ConnectionFileTest, PasswordsComeFromAnOwnerOnlyFileOrTheEnvironment) {
  const std::string file = server_.WriteConnectionFile(dir_, "a.zdw");
  EXPECT_EQ(S_OK, OpenFile(file));
  // The password file has the connection file's name plus ".password". Reading by the group is
  // enough to refuse it, though the password in it is right.
  ASSERT_EQ(0, chmod((file + ".password").c_str(), 0640));
  EXPECT_EQ(E_ACCESSDENIED, OpenFile(file)) << "a password file its group can read";
  // Put back, because b.zdw uses the same password file.
  ASSERT_EQ(0, chmod((file + ".password").c_str(), 0600));
  // Relative to the connection file's folder.
  dir_.Write("b.zdw", dir_.Read("a.zdw") + "password_file = a.zdw.password\n");
  EXPECT_EQ(S_OK, OpenFile(dir_.Utf8("b.zdw")));

  // Names no password file, so the password has to come from the environment.
  const std::string plain = Plain("plain.zdw");
  {
    tessiktest::ScopedEnv password(kGdbPasswordVariable, server_.Password().c_str());
    EXPECT_EQ(S_OK, OpenFile(plain));
  }
  tessiktest::ScopedEnv wrong(kGdbPasswordVariable, "not-the-password");
  ::testing::internal::CaptureStderr();
  // A wrong password gives the same code as a password file with too wide a mode.
  EXPECT_EQ(E_ACCESSDENIED, OpenFile(plain));
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr()) << "a failed login prints nothing";
}

TEST_F(ConnectionFileTest, MalformedFilesAndUnreachableServersAreTold) {
  const struct {
    const char* what;
    std::string text;
    HRESULT expected;
  } cases[] = {
      {"a password in the file", "password = secret\n", E_INVALIDARG},
      {"an unknown key", "options = -c search_path=other\n", E_INVALIDARG},
      {"a line without a key", "just words\n", E_INVALIDARG},
      {"no user", "user =\n", E_INVALIDARG},
  };
  // Each line is added to a file that is otherwise complete, so the line is the reason for the
  // refusal. The last case names the user a second time, with nothing after it.
  for (const auto& c : cases) EXPECT_EQ(c.expected, OpenFile(Plain("bad.zdw", c.text))) << c.what;
  // libpq takes a host that begins with a slash as the folder of a socket, and there is none here.
  dir_.Write("nowhere.zdw", "host = " + dir_.Utf8("no-server") + "\ndatabase = postgres\nuser = tessik\n");
  EXPECT_EQ(GDB_E_CONNECTION, OpenFile(dir_.Utf8("nowhere.zdw")));
  // A missing connection file keeps its plain file error, apart from the one for a server that
  // does not answer.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), OpenFile(dir_.Utf8("missing.zdw")));
  VARIANT_BOOL is = VARIANT_TRUE;
  factory_->IsWorkspace(String::FromUtf8(dir_.Utf8("missing.zdw")).c_str(), &is);
  EXPECT_EQ(VARIANT_FALSE, is);
  factory_->IsWorkspace(String::FromUtf8(Plain("good.zdw")).c_str(), &is);
  // The call before left this at VARIANT_FALSE, so the answer is a new one.
  EXPECT_EQ(VARIANT_TRUE, is);
}

}  // namespace
