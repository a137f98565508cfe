// The status geodatabase: opening, creation from the description files, the schema, level rows,
// the upgrade of an older TaskStatus, scale updates, disconnection and deletion.
#include <gtest/gtest.h>

#include "cachejobs/status/support/StatusFixture.h"

namespace {

using namespace statustest;
using CacheUtils::StatusTables;

// The whole world: level i holds (2^i + 1)^2 tiles by the envelope arithmetic (its far edges
// land on the next tiles).
constexpr double kWorld[4] = {-kOrigin, -kOrigin, kOrigin, kOrigin};

// Tests that write description files into a temporary folder, run StatusTables on that folder, and
// then read the classes back through a separate workspace opened by the base fixture. The values
// they compare are therefore what the geodatabase holds, not what the tested object remembers.
// Rows are read by field position, so the field order that the schema test pins down is a
// precondition for the other tests' numbers.
class StatusTablesTest : public StatusFolderTest {
 protected:
  // The first argument is a count, so (4, 1) describes levels 1 to 4 and (0) a scheme without
  // levels. A later call in the same test replaces both files, which is how a changed scheme is
  // played out under an existing geodatabase.
  void WriteWorldConf(int levels, int first = 0) {
    WriteConf(MercatorScheme(levels, first).Get(), kWorld[0], kWorld[1], kWorld[2], kWorld[3]);
  }
};

// E_PENDING stands for "no geodatabase yet" and E_FAIL for "could not be made"; the test walks one
// object through both before a second folder, this time with a description, succeeds.
TEST_F(StatusTablesTest, AbsentGeodatabaseIsPendingOrMadeFromTheDescription) {
  const String folder = dir_.Path("status");
  StatusTables absent(folder);
  EXPECT_EQ(E_PENDING, absent.InitializeStatusTables(false));
  EXPECT_TRUE(dir_.Has("status")) << "the status folder is made";
  EXPECT_FALSE(dir_.Has("status/Status.gdb"));
  // With nothing opened, deletion and scale update give the same E_PENDING as the open, not a
  // failure.
  EXPECT_EQ(E_PENDING, absent.DeleteCacheStatus());
  EXPECT_EQ(E_PENDING, absent.UpdateCacheScales());

  // Without a description nothing is made, so a later open is not stuck on an empty one.
  EXPECT_EQ(E_FAIL, absent.InitializeStatusTables(true));
  EXPECT_FALSE(dir_.Has("status/Status.gdb"));
  EXPECT_EQ(E_PENDING, absent.InitializeStatusTables(false));

  WriteWorldConf(3);
  StatusTables tables(Folder());
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(true));
  // The names are in byte order, so the capital S comes first. The entry "status" is the folder
  // that the first object made, here beside the new geodatabase.
  EXPECT_EQ((std::vector<std::string>{"Status.gdb", "conf.cdi", "conf.cdi.lock", "conf.xml", "status"}), Names());
  // The second object opens the geodatabase while the first still has it open.
  StatusTables again(Folder());
  EXPECT_EQ(S_OK, again.InitializeStatusTables(false));
}

// Fields are compared by position as well as by name, because the row readers in these tests
// address values by index: in CacheStatus 2 is the scale, 4 the expected tiles and 5 the actual
// tiles.
TEST_F(StatusTablesTest, SchemaIsTheStatusLayout) {
  WriteWorldConf(1);
  StatusTables tables(Folder());
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(true));
  // The length is compared for all types; those that are not strings are expected to report 0.
  struct Expected {
    const char16_t* className;
    std::vector<std::tuple<const char16_t*, kovoFieldType, LONG>> fields;  // name, type, length
  } classes[] = {
      {u"JobDetails",
       {{u"ObjectID", kovoFieldTypeOID, 0}, {u"JobID", kovoFieldTypeString, 255}, {u"JobDetails", kovoFieldTypeString, 2000},
        {u"NumThreads", kovoFieldTypeInteger, 0}, {u"Scales", kovoFieldTypeString, 2000}, {u"JobType", kovoFieldTypeString, 255},
        {u"Shape", kovoFieldTypeGeometry, 0}}},
      {u"JobStatus",
       {{u"ObjectID", kovoFieldTypeOID, 0}, {u"Shape", kovoFieldTypeGeometry, 0}, {u"JobStatus", kovoFieldTypeString, 255},
        {u"JobID", kovoFieldTypeString, 255}, {u"percent", kovoFieldTypeDouble, 0}, {u"Scale", kovoFieldTypeDouble, 0},
        {u"ExpectedTiles", kovoFieldTypeInteger, 0}, {u"ActualTiles", kovoFieldTypeInteger, 0},
        {u"StartTime", kovoFieldTypeDate, 0}, {u"JobType", kovoFieldTypeString, 255}, {u"EndTime", kovoFieldTypeDate, 0},
        {u"PercentComplete", kovoFieldTypeInteger, 0}, {u"TotalTasks", kovoFieldTypeInteger, 0},
        {u"DoneTasks", kovoFieldTypeInteger, 0}, {u"FailedTasks", kovoFieldTypeInteger, 0},
        {u"CancelJobID", kovoFieldTypeString, 255}}},
      {u"CacheStatus",
       {{u"ObjectID", kovoFieldTypeOID, 0}, {u"Shape", kovoFieldTypeGeometry, 0}, {u"scale", kovoFieldTypeDouble, 0},
        {u"percent", kovoFieldTypeDouble, 0}, {u"ExpectedTiles", kovoFieldTypeDouble, 0},
        {u"ActualTiles", kovoFieldTypeDouble, 0}, {u"Status", kovoFieldTypeString, 255},
        {u"SizeOnDisk", kovoFieldTypeDouble, 0}, {u"IsRunning", kovoFieldTypeString, 10}}},
      {u"TaskStatus",
       {{u"ObjectID", kovoFieldTypeOID, 0}, {u"Shape", kovoFieldTypeGeometry, 0}, {u"JobID", kovoFieldTypeString, 255},
        {u"Scale", kovoFieldTypeDouble, 0}, {u"Status", kovoFieldTypeString, 255}, {u"Errors", kovoFieldTypeString, 32768},
        {u"tileCount", kovoFieldTypeInteger, 0}, {u"bundleName", kovoFieldTypeString, 255},
        {u"StartTime", kovoFieldTypeDate, 0}, {u"EndTime", kovoFieldTypeDate, 0},
        {u"BundleStatus", kovoFieldTypeString, 12}}},
  };
  for (const Expected& c : classes) {
    ComPtr<IFeatureClass> fc = OpenClass(c.className);
    ASSERT_TRUE(fc) << String(c.className).ToUtf8();
    ComPtr<IFields> fields;
    fc->get_Fields(&fields);
    LONG n = 0;
    fields->get_FieldCount(&n);
    // This has to stop the test on a mismatch, since the loop below uses the actual field count to
    // index the expected list and would run past its end.
    ASSERT_EQ(static_cast<LONG>(c.fields.size()), n) << String(c.className).ToUtf8();
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IField> f;
      fields->get_Field(i, &f);
      BString name;
      kovoFieldType type;
      LONG length = 0;
      Variant dflt;
      f->get_Name(&name);
      f->get_Type(&type);
      f->get_Length(&length);
      f->get_DefaultValue(&dflt);
      const auto& [wantName, wantType, wantLength] = c.fields[static_cast<size_t>(i)];
      EXPECT_EQ(String(wantName), name.ToString()) << String(c.className).ToUtf8() << " " << i;
      EXPECT_EQ(wantType, type) << name.ToString().ToUtf8();
      EXPECT_EQ(wantLength, length) << name.ToString().ToUtf8();
      // A newly made TaskStatus thus has no default on BundleStatus, unlike the one that the
      // upgrade of an older geodatabase adds, which defaults to "Empty".
      const bool isRunning = String(wantName) == String(u"IsRunning");
      EXPECT_EQ(isRunning ? VT_BSTR : VT_EMPTY, dflt.vt) << name.ToString().ToUtf8() << ": only IsRunning has a default";
    }
  }
  // The shapes carry the tiling scheme's reference.
  ComPtr<IFeatureClass> cs = OpenClass(u"CacheStatus");
  ComPtr<IFields> fields;
  cs->get_Fields(&fields);
  ComPtr<IField> shape;
  // Position 1 is the Shape field in CacheStatus, as the table above lists it.
  fields->get_Field(1, &shape);
  ComPtr<IGeometryDef> def;
  shape->get_GeometryDef(&def);
  ComPtr<ISpatialReference> sr;
  def->get_SpatialReference(&sr);
  LONG code = 0;
  ASSERT_TRUE(sr);
  sr->get_FactoryCode(&code);
  EXPECT_EQ(3857, code);
}

// Each new row must start as an empty level: percent, actual tiles and size are 0, the status is
// "Empty" and IsRunning is "false".
TEST_F(StatusTablesTest, LevelRowsCarryTheirEstimateAndTheClippedExtent) {
  WriteWorldConf(3);
  StatusTables tables(Folder());
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(true));
  auto rows = Rows(u"CacheStatus");
  ASSERT_EQ(3u, rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    // Tiles along one side: level 0 gives 1 + 1 = 2 and so 4 tiles, level 1 gives 9, level 2 gives
    // 25.
    const double side = std::ldexp(1.0, static_cast<int>(i)) + 1;
    // Exact comparison is sound here, because dividing by a power of two changes only the exponent
    // of the double.
    EXPECT_EQ(kScale0 / std::ldexp(1.0, static_cast<int>(i)), r.Number(2));
    EXPECT_EQ(0.0, r.Number(3));
    EXPECT_EQ(side * side, r.Number(4));
    EXPECT_EQ(0.0, r.Number(5));
    EXPECT_EQ("Empty", r.Text(6));
    EXPECT_EQ(0.0, r.Number(7));
    EXPECT_EQ("false", r.Text(8));
    ComPtr<IGeometry> shape = ComPtr<IGeometry>::QueryFrom(r.values[1].punkVal);
    ASSERT_TRUE(shape);
    ComPtr<IEnvelope> env;
    shape->get_Envelope(&env);
    double x0, y0, x1, y1;
    env->QueryCoords(&x0, &y0, &x1, &y1);
    // The world extent comes back unchanged, so the clipping takes nothing from an extent that
    // fits.
    EXPECT_EQ((std::vector<double>{kWorld[0], kWorld[1], kWorld[2], kWorld[3]}), (std::vector<double>{x0, y0, x1, y1}));
  }
}

TEST_F(StatusTablesTest, DescriptionFilesChooseSchemeAndExtent) {
  // A level 0 tile is 256 * 156543.03 = about 40075017 m wide, so this 1000 km square beside the
  // centre falls inside the single tile 0/0.
  const double small[4] = {0, 0, 1e6, 1e6};
  struct Case {
    const char* what;
    bool conf;
    bool rootJson;
    bool rootExtent;
    HRESULT expected;
    size_t levels;
    double expectedTilesLevel0;
  } cases[] = {
      {"conf.xml and conf.cdi", true, false, false, S_OK, 2, 4},
      {"root.json with its extent", false, true, true, S_OK, 3, 1},
      {"root.json without an extent", false, true, false, E_FAIL, 0, 0},
      {"both: root.json's scheme and extent", true, true, true, S_OK, 3, 1},
      {"both, root.json without an extent: conf.cdi's", true, true, false, S_OK, 3, 4},
  };
  for (const Case& c : cases) {
    // The folder is reused, so files and the geodatabase of the previous case must go first;
    // otherwise a leftover conf.xml or Status.gdb would decide the outcome.
    std::filesystem::remove_all(dir_.Utf8());
    std::filesystem::create_directories(dir_.Utf8());
    if (c.conf) WriteWorldConf(2);
    if (c.rootJson) WriteRootJson(MercatorScheme(3).Get(), c.rootExtent ? small : nullptr);
    StatusTables tables(Folder());
    EXPECT_EQ(c.expected, tables.InitializeStatusTables(true)) << c.what;
    EXPECT_EQ(SUCCEEDED(c.expected), dir_.Has("Status.gdb")) << c.what;
    // A failed case leaves no geodatabase, so there are no rows to read.
    if (FAILED(c.expected)) continue;
    auto rows = Rows(u"CacheStatus");
    EXPECT_EQ(c.levels, rows.size()) << c.what;
    if (!rows.empty()) {
      EXPECT_EQ(c.expectedTilesLevel0, rows[0].Number(4)) << c.what;
    }
  }
  // conf.cdi must be readable even when root.json gives the extent.
  std::filesystem::remove_all(dir_.Utf8());
  std::filesystem::create_directories(dir_.Utf8());
  WriteWorldConf(2);
  WriteRootJson(MercatorScheme(3).Get(), small);
  // Only conf.cdi goes; conf.xml and a root.json with its own extent remain, and creation still
  // has to fail without leaving a geodatabase.
  std::filesystem::remove(dir_.Utf8("conf.cdi"));
  StatusTables tables(Folder());
  EXPECT_TRUE(FAILED(tables.InitializeStatusTables(true)));
  EXPECT_FALSE(dir_.Has("Status.gdb"));
}

// Opening with false is enough to trigger the upgrade; no description files exist in this folder.
TEST_F(StatusTablesTest, AnOlderTaskStatusGetsBundleStatus) {
  MakeOlderGeodatabase({u"ObjectID", u"JobID"});
  StatusTables tables(Folder());
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(false));
  ComPtr<IFeatureClass> task = OpenClass(u"TaskStatus");
  LONG at = -1;
  ASSERT_EQ(S_OK, task->FindField(u"BundleStatus", &at));
  // The older class has ObjectID at 0 and JobID at 1, so the added field lands at 2, not at
  // position 10 where a new TaskStatus has it.
  EXPECT_EQ(2, at);
  ComPtr<IFields> fields;
  task->get_Fields(&fields);
  ComPtr<IField> added;
  fields->get_Field(at, &added);
  LONG length = 0;
  Variant dflt;
  added->get_Length(&length);
  added->get_DefaultValue(&dflt);
  EXPECT_EQ(12, length);
  ASSERT_EQ(VT_BSTR, dflt.vt);
  EXPECT_EQ(String(u"Empty"), String(dflt.bstrVal));
  StatusTables second(Folder());
  EXPECT_EQ(S_OK, second.InitializeStatusTables(false)) << "the second open finds it";
}

// The rows are carried through several schemes in turn, and each step starts from the rows that
// the previous one left, so the order of the steps matters.
TEST_F(StatusTablesTest, UpdateCacheScalesReconcilesLevelRows) {
  WriteWorldConf(3);
  StatusTables tables(Folder());
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(true));
  // Mark level 1's row, so that a kept row shows it was not rewritten.
  {
    // The null filter takes in all rows. The block ends before the update below, so the cursor and
    // the class are released by then.
    ComPtr<ICursor> cur;
    ComPtr<IFeatureClass> cs = OpenClass(u"CacheStatus");
    ASSERT_EQ(S_OK, cs->Update(nullptr, VARIANT_TRUE, &cur));
    ComPtr<IRow> row;
    cur->NextRow(&row);
    // The first NextRow gave level 0, this one gives level 1; field 5, set below, is ActualTiles.
    cur->NextRow(&row);
    Variant actual(77.0);
    row->put_Value(5, &actual);
    ASSERT_EQ(S_OK, cur.As<IUpdateCursor>()->UpdateRow(row.Get()));
  }
  // Levels 1 to 4 now: level 0 goes, levels 3 and 4 come.
  WriteWorldConf(4, 1);
  ASSERT_EQ(S_OK, tables.UpdateCacheScales());
  auto rows = Rows(u"CacheStatus");
  std::vector<double> scales;
  for (const Row& r : rows) scales.push_back(r.Number(2));
  // Kept rows stay in front and new ones follow: levels 1 and 2 were there already, 3 and 4 are
  // added behind them.
  EXPECT_EQ((std::vector<double>{kScale0 / 2, kScale0 / 4, kScale0 / 8, kScale0 / 16}), scales);
  // Level 1 is now the first row, as level 0's is gone, and the mark 77 proves that the row was
  // neither rewritten nor replaced.
  EXPECT_EQ(77.0, rows[0].Number(5));
  EXPECT_EQ(17.0 * 17.0, rows[3].Number(4)) << "(2^4 + 1)^2 for the new level 4";
  // Run again: nothing changes. The scales (295828763.7957775, ...) need more digits than a
  // printed where clause would give them; bound, each finds its row.
  ASSERT_EQ(S_OK, tables.UpdateCacheScales());
  EXPECT_EQ(4u, Rows(u"CacheStatus").size());
  // Two rows of one scale both stay, and no third comes.
  {
    ComPtr<IFeatureClass> cs = OpenClass(u"CacheStatus");
    ComPtr<IFeatureBuffer> buf;
    cs->CreateFeatureBuffer(&buf);
    // Field 2 is the scale, the one value this row needs in order to match level 1 a second time.
    Variant scale(kScale0 / 2);
    buf->put_Value(2, &scale);
    ComPtr<IInsertCursor> ins;
    cs->Insert(VARIANT_FALSE, &ins);
    ASSERT_EQ(S_OK, ins->InsertRow(buf.Get(), nullptr));
  }
  ASSERT_EQ(S_OK, tables.UpdateCacheScales());
  // The four level rows plus the duplicate: a scale that is already present is neither inserted
  // again nor thinned out.
  EXPECT_EQ(5u, Rows(u"CacheStatus").size());

  // No levels at all: every row goes.
  WriteWorldConf(0);
  ASSERT_EQ(S_OK, tables.UpdateCacheScales());
  EXPECT_TRUE(Rows(u"CacheStatus").empty());

  // root.json alone does not serve a scale update.
  std::filesystem::remove(dir_.Utf8("conf.xml"));
  // The object is still opened, so the missing description gives E_FAIL and not the E_PENDING of
  // an object without a geodatabase.
  EXPECT_EQ(E_FAIL, tables.UpdateCacheScales());
}

TEST_F(StatusTablesTest, LevelEdgeCases) {
  // A level past 2^32 tiles keeps its whole count; an extent beyond the domain on one axis
  // leaves its rectangle inside out, and the rows are still made.
  ComPtr<ITileCacheInfo> fine = estimatetest::Scheme(-kOrigin, kOrigin, 256, 256, {{20, 1.0, kRes0 / 1048576}});
  WriteConf(fine.Get(), kWorld[0], kWorld[1], kWorld[2], kWorld[3]);
  StatusTables tables(Folder());
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(true));
  auto rows = Rows(u"CacheStatus");
  ASSERT_EQ(1u, rows.size());
  // The product is 1099513724929, too large for 32 bits but below 2^53, so a double holds it
  // exactly.
  EXPECT_EQ(1048577.0 * 1048577.0, rows[0].Number(4));
  // The workspace is let go first, because a geodatabase in use is not deleted, and the second
  // half needs to create its own in the same folder.
  tables.DisconnectWorkspace();
  ASSERT_EQ(S_OK, geodatabase::DeleteFileGeodatabase(GdbPath().c_str()));

  ComPtr<ISpatialReference> sr = estimatetest::Reference(3857);
  double d[4];
  sr->GetDomain(&d[0], &d[1], &d[2], &d[3]);
  // d[1] is the domain's largest x. Clipping x from d[1] + 10 to d[1] + 20 pulls the right edge
  // back to d[1], left of the left edge, while y stays in range.
  WriteConf(MercatorScheme(1).Get(), d[1] + 10, 0, d[1] + 20, 10);
  StatusTables outside(Folder());
  ASSERT_EQ(S_OK, outside.InitializeStatusTables(true));
  rows = Rows(u"CacheStatus");
  ASSERT_EQ(1u, rows.size());
  // The inverted rectangle counts as 0 tiles, not as a negative number or an error.
  EXPECT_EQ(0.0, rows[0].Number(4));
}

// The calls run in a fixed order on one object, so its state passes from never opened to opened,
// disconnected, reopened and closed by deletion.
TEST_F(StatusTablesTest, DisconnectCloseAndDeleteFollowTheOpenedFlag) {
  WriteWorldConf(2);
  StatusTables tables(Folder());
  EXPECT_EQ(E_FAIL, tables.DisconnectWorkspace()) << "no workspace";
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(true));
  CacheUtils::CacheStatusInfo info;
  info.count = 5;
  EXPECT_EQ(S_OK, tables.ReportStatusInfo(&info));
  // The report succeeds and leaves the caller's count as it was.
  EXPECT_EQ(5, info.count);

  ASSERT_EQ(S_OK, tables.DisconnectWorkspace());
  EXPECT_EQ(S_OK, tables.DisconnectWorkspace()) << "works without the flag";
  EXPECT_EQ(E_PENDING, tables.UpdateCacheScales());
  EXPECT_EQ(E_PENDING, tables.DeleteCacheStatus());
  // A disconnected object can be opened again, which the copy below relies on.
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(false));

  // A copy shares the workspace: while it holds it, the geodatabase is in use and stays.
  {
    StatusTables copy(tables);
    EXPECT_EQ(E_FAIL, tables.DeleteCacheStatus());
    EXPECT_EQ(E_PENDING, tables.DeleteCacheStatus()) << "closed even though the deletion failed";
    EXPECT_TRUE(dir_.Has("Status.gdb/geodatabase.sqlite"));
    EXPECT_EQ(S_OK, copy.UpdateCacheScales()) << "the copy stays opened";
  }
  // put_cachePath keeps the object opened on its geodatabase; the deletion takes the new path.
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(false));
  const String other = dir_.Path("other");
  // A bare directory with the geodatabase's name is enough to show which path the deletion takes.
  std::filesystem::create_directories(dir_.Utf8() + "/other/Status.gdb");
  ASSERT_EQ(S_OK, tables.put_cachePath(other));
  EXPECT_EQ(S_OK, tables.DeleteCacheStatus()) << "still opened";
  EXPECT_FALSE(dir_.Has("other/Status.gdb"));
  // The geodatabase on which the object was opened survives, since the path had been changed
  // before the deletion.
  EXPECT_TRUE(dir_.Has("Status.gdb/geodatabase.sqlite"));
}

// This form takes the scheme and extent as arguments, so the folder needs no description files;
// the listing below shows none.
TEST_F(StatusTablesTest, SecondFormMakesClassesInANamedOrOwnWorkspace) {
  ComPtr<ITileCacheInfo> scheme = MercatorScheme(2);
  auto extent = estimatetest::Envelope(kWorld[0], kWorld[1], kWorld[2], kWorld[3]);
  StatusTables tables(Folder());
  EXPECT_EQ(E_FAIL, tables.InitializeStatusTables(nullptr, scheme.Get(), nullptr, String())) << "no extent";
  ComPtr<ITileCacheInfo> noReference;
  // A freshly created scheme has had no spatial reference set, and the classes cannot be made
  // without one.
  CreateObject(kTileCacheInfoClass, &noReference);
  EXPECT_EQ(E_FAIL, tables.InitializeStatusTables(nullptr, noReference.Get(), extent.Get(), String()));
  EXPECT_EQ(std::vector<std::string>{}, Names()) << "failures leave no geodatabase";
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(nullptr, scheme.Get(), extent.Get(), String(u"Other")));
  // The name is given without an extension, and ".gdb" is added to it.
  EXPECT_EQ(std::vector<std::string>{"Other.gdb"}, Names());
  ComPtr<IWorkspace> someWorkspace;
  StatusTables fresh(Folder());
  ComPtr<IWorkspaceFactory> f;
  CreateObject(kFileGDBWorkspaceFactoryClass, &f);
  ASSERT_EQ(S_OK, f->OpenFromFile(dir_.Path("Other.gdb").c_str(), 0, &someWorkspace));
  // The workspace passed in is open and valid, yet it does not replace one that the object would
  // have had to open itself.
  EXPECT_EQ(E_FAIL, fresh.InitializeStatusTables(someWorkspace.Get(), scheme.Get(), extent.Get(), String()))
      << "the object has no workspace of its own";
}

TEST_F(StatusTablesTest, EmptyStatusPathDeletesNothing) {
  WriteWorldConf(1);
  StatusTables tables(Folder());
  ASSERT_EQ(S_OK, tables.InitializeStatusTables(true));
  tables.put_cachePath(String());
  // The object is opened, so the answer is not E_PENDING; the empty path is what gets refused, and
  // the geodatabase stays.
  EXPECT_EQ(E_INVALIDARG, tables.DeleteCacheStatus());
  EXPECT_TRUE(dir_.Has("Status.gdb"));
}

}  // namespace
