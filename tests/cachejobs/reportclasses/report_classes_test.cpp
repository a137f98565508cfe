// Report and version feature classes: the workspace an output path chooses (a PostgreSQL one
// really written to), class names from layer names, opening before creating, the fields inserts
// find, and names that could leave the workspace.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/basekit/Variant.h"
#include "support/PostgresServer.h"
#include "support/RowValues.h"
#include "support/TempFolder.h"
#include "tessik/ReportClasses.h"

namespace {

using tessiktest::TempFolder;

ComPtr<ISpatialReference> WebMercator() {
  ComPtr<ISpatialReferenceFactory> f;
  ComPtr<ISpatialReference> sr;
  CreateObject(kSpatialReferenceEnvironmentClass, &f);
  f->CreateSpatialReference(3857, &sr);
  return sr;
}

// x and y give the lower left corner. The ring repeats its first point to close itself, hence five
// points for four corners.
ComPtr<IGeometry> Square(double x, double y, double side) {
  ComPtr<IPointCollection> pc;
  CreateObject(kPolygonClass, &pc);
  const WKSPoint p[] = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}, {x, y}};
  pc->AddWKSPoints(5, p);
  return pc.As<IGeometry>();
}

ComPtr<IGeometry> Point(double x, double y) {
  ComPtr<IPoint> p;
  CreateObject(kPointClass, &p);
  p->PutCoords(x, y);
  return p.As<IGeometry>();
}

using tessiktest::SearchValues;

// Names come in field order, and the tests read row values by the same positions, so a changed
// order breaks both.
std::vector<std::string> FieldNames(IFeatureClass* fc) {
  std::vector<std::string> names;
  ComPtr<IFields> fields;
  fc->get_Fields(&fields);
  LONG n = 0;
  fields->get_FieldCount(&n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IField> f;
    BString name;
    fields->get_Field(i, &f);
    f->get_Name(&name);
    names.push_back(name.ToString().ToUtf8());
  }
  return names;
}

// A value that is not a string becomes its type number in angle brackets, such as <3> for a 32-bit
// integer, so a failed comparison tells which type arrived.
std::string TextOf(const Variant& v) { return v.vt == VT_BSTR ? String(v.bstrVal).ToUtf8() : "<" + std::to_string(v.vt) + ">"; }

TEST(VersionClasses, LayerNamesBecomeClassNamesInTheFolderWorkspace) {
  TempFolder dir;
  // The workspace folder has to exist beforehand; creating a class in a missing one fails further
  // down with GDB_E_NO_GEODATABASE.
  std::filesystem::create_directories(dir.path() / "versions");
  const struct {
    const char16_t* layer;
    const char* file;
  } cases[] = {{u"Roads and rails", "Roads_and_rails.sqlite"}, {u"", "_alllayers.sqlite"}, {u" ", "_.sqlite"}};
  // Spaces turn into underscores, and an empty layer name stands for the class _alllayers. A
  // single space is not empty, so it gives the class "_".
  for (const auto& c : cases) {
    ASSERT_EQ(S_OK, CacheUtils::CreateVersionFeatureClass(dir.Path().c_str(), u"versions", c.layer, WebMercator().Get()));
    EXPECT_TRUE(dir.Has(std::string("versions/") + c.file)) << c.file;
    ComPtr<IFeatureClass> fc;
    ASSERT_EQ(S_OK, CacheUtils::GetVersionFeatureClass(dir.Path().c_str(), u"versions", c.layer, &fc));
    EXPECT_EQ((std::vector<std::string>{"Shape", "Version", "LevelFrom", "LevelTo"}), FieldNames(fc.Get()))
        << "no object id field of its own";
  }
  // The layer name maps to a class made in the loop. Unlike the tile and bundle report classes
  // below, a version class that exists is refused and not opened.
  EXPECT_EQ(GDB_E_EXISTS, CacheUtils::CreateVersionFeatureClass(dir.Path().c_str(), u"versions", u"Roads and rails", nullptr));

  // Rows are the callers': one written and read back.
  ComPtr<IFeatureClass> fc;
  ASSERT_EQ(S_OK, CacheUtils::GetVersionFeatureClass(dir.Path().c_str(), u"versions", u"", &fc));
  ComPtr<IFeatureBuffer> buf;
  ComPtr<IInsertCursor> cur;
  fc->CreateFeatureBuffer(&buf);
  fc->Insert(VARIANT_FALSE, &cur);
  buf->putref_Shape(Square(0, 0, 10).Get());
  Variant version(LONG{3});
  // Position 1 is Version, going by the field list checked above; position 0 is the shape, set
  // through putref_Shape.
  buf->put_Value(1, &version);
  ASSERT_EQ(S_OK, cur->InsertRow(buf.Get(), nullptr));
  ASSERT_EQ(1u, SearchValues(fc.Get()).size());
  // The class and its cursor are released before the delete below removes the file behind them.
  fc = nullptr;
  cur = nullptr;

  ASSERT_EQ(S_OK, CacheUtils::DeleteVersionFeatureClass(dir.Path().c_str(), u"versions", u""));
  EXPECT_FALSE(dir.Has("versions/_alllayers.sqlite"));
  // Deleting twice is reported, so a caller can tell a class that was removed from one that was
  // not there.
  EXPECT_EQ(GDB_E_NO_CLASS, CacheUtils::DeleteVersionFeatureClass(dir.Path().c_str(), u"versions", u""));
  EXPECT_EQ(GDB_E_NO_GEODATABASE, CacheUtils::CreateVersionFeatureClass(dir.Path().c_str(), u"missing", u"a", nullptr));
  // A layer name cannot reach outside the workspace folder.
  dir.Write("secret.sqlite", "keep");
  // secret.sqlite lies one level above the versions folder, so "../secret" joined to the workspace
  // path would name it. Both kinds of slash and a bare ".." are refused, for deleting as well as
  // for creating.
  for (const char16_t* bad : {u"../secret", u"a/b", u"..", u"x\\y"}) {
    EXPECT_EQ(E_INVALIDARG, CacheUtils::DeleteVersionFeatureClass(dir.Path().c_str(), u"versions", bad)) << String(bad).ToUtf8();
    EXPECT_EQ(E_INVALIDARG, CacheUtils::CreateVersionFeatureClass(dir.Path().c_str(), u"versions", bad, nullptr));
  }
  EXPECT_EQ("keep", dir.Read("secret.sqlite"));
}

TEST(ReportClasses, TheOutputPathChoosesTheWorkspace) {
  TempFolder dir;
  // This folder is made in advance and "absent" is not, which is the difference between the two
  // folder cases below.
  std::filesystem::create_directories(dir.path() / "plain");
  const struct {
    std::string path;
    HRESULT expected;
    const char* made;  // what the creation leaves at the path
  } cases[] = {
      {"run.gdb", S_OK, "run.gdb/geodatabase.sqlite"},
      {"Upper.GDB", S_OK, "Upper.GDB/geodatabase.sqlite"},  // made under its own name
      {"Mixed.Gdb", S_OK, "Mixed.Gdb/geodatabase.sqlite"},
      {"plain", S_OK, "plain/Tiles.sqlite"},
      {"absent", E_FAIL, nullptr},  // a folder workspace is never made
      {"ab", E_FAIL, nullptr},
      {"none.zdw", E_FAIL, nullptr},  // no connection file
  };
  // The ending selects the workspace whatever its case: .gdb makes a geodatabase folder, .zdw
  // needs a connection file, and other paths must be existing folders. "ab" is shorter than either
  // ending, so the test of the ending must cope with that.
  for (const auto& c : cases) {
    ComPtr<IFeatureClass> fc;
    EXPECT_EQ(c.expected, CacheUtils::CreateOutputFeatureClass(String::FromUtf8(dir.Utf8(c.path)).c_str(), u"Tiles",
                                                                WebMercator().Get(), &fc))
        << c.path;
    if (c.made) {
      EXPECT_TRUE(dir.Has(c.made)) << c.made;
    }
  }
  // The failed call must not leave a folder behind either.
  EXPECT_FALSE(dir.Has("absent"));
}

TEST(ReportClasses, ClassesAreOpenedBeforeTheyAreMadeAndInsertsFindTheirFields) {
  TempFolder dir;
  const String gdb = dir.Path("report.gdb");
  ComPtr<IFeatureClass> tiles, again, bundles, points, twice;
  ASSERT_EQ(S_OK, CacheUtils::CreateOutputFeatureClass(gdb.c_str(), u"Tiles", WebMercator().Get(), &tiles));
  EXPECT_EQ((std::vector<std::string>{"I", "TileShape", "Level", "Row", "Column", "Status"}), FieldNames(tiles.Get()));
  // The numbers 3, 4 and 5 go to Level, Row and Column, which are read back below at positions 2,
  // 3 and 4.
  ASSERT_EQ(S_OK, CacheUtils::InsertFeature(tiles.Get(), Square(0, 0, 10).Get(), 3, 4, 5, u"cooked"));
  // A null status is accepted and still adds a row, whereas a null geometry or class is refused
  // and adds none. That is why two rows are expected below.
  EXPECT_EQ(S_OK, CacheUtils::InsertFeature(tiles.Get(), Square(0, 0, 10).Get(), 3, 4, 6, nullptr));
  EXPECT_EQ(E_POINTER, CacheUtils::InsertFeature(tiles.Get(), nullptr, 3, 4, 7, u"x"));
  EXPECT_EQ(E_POINTER, CacheUtils::InsertFeature(nullptr, Square(0, 0, 10).Get(), 3, 4, 7, u"x"));
  // The name differs in case from the class made above and still finds it. No spatial reference is
  // needed, since nothing is created.
  ASSERT_EQ(S_OK, CacheUtils::CreateOutputFeatureClass(gdb.c_str(), u"tiles", nullptr, &again));
  auto rows = SearchValues(again.Get());
  ASSERT_EQ(2u, rows.size()) << "the second call opens the first one's class";
  EXPECT_EQ(3, rows[0][2].lVal);
  EXPECT_EQ(4, rows[0][3].lVal);
  EXPECT_EQ(5, rows[0][4].lVal);
  EXPECT_EQ("cooked", TextOf(rows[0][5]));

  ASSERT_EQ(S_OK, CacheUtils::CreateOutputBundleFeatureClass(gdb.c_str(), u"Bundles", WebMercator().Get(), &bundles));
  EXPECT_EQ((std::vector<std::string>{"I", "BundleShape", "TileCount", "state", "Percent", "BundleName"}),
            FieldNames(bundles.Get()));
  ASSERT_EQ(S_OK, CacheUtils::InsertBundleFeature(bundles.Get(), Square(0, 0, 1280).Get(), 77, u"Partial", 42.5, u"R0000C0080"));
  // The state text has 37 characters where the field takes thirty. The insert is refused as a
  // whole and the text is not shortened, so one row remains.
  EXPECT_EQ(GDB_E_CONSTRAINT, CacheUtils::InsertBundleFeature(bundles.Get(), Square(0, 0, 1).Get(), 1,
                                                               u"a state longer than thirty characters", 0, u"b"));
  rows = SearchValues(bundles.Get());
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(77, rows[0][2].lVal);
  EXPECT_EQ("Partial", TextOf(rows[0][3]));
  EXPECT_EQ(42.5, rows[0][4].dblVal) << "\"percent\" finds \"Percent\"";
  EXPECT_EQ("R0000C0080", TextOf(rows[0][5]));

  ASSERT_EQ(S_OK, CacheUtils::CreateOutputPointFeatureClass(gdb.c_str(), u"Cooked", WebMercator().Get(), &points));
  ASSERT_EQ(S_OK, CacheUtils::InsertPointFeature(points.Get(), Point(1, 2).Get(), u"yes"));
  EXPECT_EQ(DISP_E_TYPEMISMATCH, CacheUtils::InsertPointFeature(points.Get(), Square(0, 0, 1).Get(), u"no"))
      << "a polygon in a point class";
  // Point classes are not opened when they exist, unlike tile and bundle classes, so a second run
  // with the same name has to handle this error.
  EXPECT_EQ(GDB_E_EXISTS, CacheUtils::CreateOutputPointFeatureClass(gdb.c_str(), u"Cooked", nullptr, &twice))
      << "the point class is made again, and the geodatabase says it exists";
  // Neither the refused polygon nor the second creation changed the class.
  EXPECT_EQ(1u, SearchValues(points.Get()).size());
  // An empty class name is an error here, while an empty layer name for version classes selects
  // _alllayers.
  for (const char16_t* bad : {u"../Escape", u"a/b", u""})
    EXPECT_EQ(E_INVALIDARG, CacheUtils::CreateOutputFeatureClass(dir.Path().c_str(), bad, nullptr, &twice));
}

TEST(ReportClasses, ConnectionFileOutputsWriteRowsToPostgreSQL) {
  auto& server = tessiktest::PostgresServer::Get();
  // Without a running server nothing below can work, so the test stops here and prints the
  // server's own error.
  ASSERT_TRUE(server.Ok()) << server.Error();
  TempFolder dir;
  // The ending is in capitals on purpose, to show that a connection file is recognised whatever
  // the case.
  const String zdw = String::FromUtf8(server.WriteConnectionFile(dir, "report.ZDW"));
  ComPtr<IFeatureClass> bundles;
  ASSERT_EQ(S_OK, CacheUtils::CreateOutputBundleFeatureClass(zdw.c_str(), u"Bundles", WebMercator().Get(), &bundles));
  ASSERT_EQ(S_OK, CacheUtils::InsertBundleFeature(bundles.Get(), Square(0, 0, 1280).Get(), 12, u"Full", 100, u"R0000C0000"));
  // The apostrophe would end a quoted SQL text if it were pasted in as it is; it must come back
  // unchanged below.
  ASSERT_EQ(S_OK, CacheUtils::InsertBundleFeature(bundles.Get(), Square(1280, 0, 1280).Get(), 3, u"it's", 25, u"R0000C0080"));
  // Read back through a connection of its own.
  ComPtr<IWorkspaceFactory> f;
  CreateObject(kConnectionFileWorkspaceFactoryClass, &f);
  ComPtr<IWorkspace> ws;
  ASSERT_EQ(S_OK, f->OpenFromFile(zdw.c_str(), 0, &ws));
  ComPtr<IFeatureClass> fc;
  // The class was made as "Bundles", so this lookup also depends on names being matched without
  // regard to case.
  ASSERT_EQ(S_OK, ws.As<IFeatureWorkspace>()->OpenFeatureClass(u"BUNDLES", &fc));
  auto rows = SearchValues(fc.Get());
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(3, rows[1][2].lVal);
  EXPECT_EQ("it's", TextOf(rows[1][3]));
  EXPECT_EQ(25.0, rows[1][4].dblVal);
  // Position 1 is BundleShape, which arrives as an object and not as plain data, so its geometry
  // interface is queried before the envelope is read.
  Variant shape = rows[0][1];
  ASSERT_EQ(VT_UNKNOWN, shape.vt);
  ComPtr<IEnvelope> env;
  ComPtr<IGeometry>::QueryFrom(shape.punkVal)->get_Envelope(&env);
  double w = 0;
  env->get_Width(&w);
  // The width equals the side of the square that was written, so the shape survived storage
  // without rounding.
  EXPECT_EQ(1280, w);
  ComPtr<IFeatureClass> tiles;
  // A second class is made through the same connection file while the first one is still open.
  ASSERT_EQ(S_OK, CacheUtils::CreateOutputFeatureClass(zdw.c_str(), u"Tiles", WebMercator().Get(), &tiles));
  EXPECT_EQ(S_OK, CacheUtils::InsertFeature(tiles.Get(), Square(0, 0, 10).Get(), 1, 2, 3, u"x"));
}

}  // namespace
