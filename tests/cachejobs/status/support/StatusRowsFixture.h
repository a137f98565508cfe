#pragma once
// An opened status folder (three Web Mercator levels over the world) with writers of jobs and
// tasks, and SQL on the geodatabase through a workspace of its own, to set what a row holds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cachejobs/status/support/StatusFixture.h"
#include "platform/win/Time.h"

namespace statustest {

class StatusRowsTest : public StatusFolderTest {
 protected:
  void SetUp() override {
    WriteConf(MercatorScheme(3).Get(), -kOrigin, -kOrigin, kOrigin, kOrigin);
    ASSERT_EQ(S_OK, tables_.InitializeStatusTables(true));
  }
  void TearDown() override {
    tables_.DisconnectWorkspace();
    if (ws_) ws_.As<IWorkspaceDisconnect>()->Disconnect();
  }

  static double Scale(int level) { return kScale0 / std::ldexp(1.0, level); }
  // A square in Web Mercator around (cx, cy).
  static ComPtr<IGeometry> Square(double half, double cx = 0, double cy = 0) {
    ComPtr<IPointCollection> pc;
    CreateObject(kPolygonClass, &pc);
    const WKSPoint p[] = {{cx - half, cy - half}, {cx + half, cy - half}, {cx + half, cy + half},
                          {cx - half, cy + half}, {cx - half, cy - half}};
    pc->AddWKSPoints(5, p);
    return pc.As<IGeometry>();
  }
  // A job with one row per level.
  void Job(const OLECHAR* id, const std::vector<int>& levels, const std::vector<LONG>& expected,
           const std::vector<LONG>& tasks, const OLECHAR* type = u"CACHE") {
    BaseArray<double> scales;
    BaseArray<LONG> e, t;
    for (int l : levels) scales.Add(Scale(l));
    for (LONG v : expected) e.Add(v);
    for (LONG v : tasks) t.Add(v);
    ASSERT_EQ(S_OK, tables_.InsertJob(id, type, scales, e, t, Square(5000).Get()));
  }
  void Task(const OLECHAR* job, int level, const OLECHAR* bundle, const OLECHAR* status = u"Running",
            const OLECHAR* errors = u"", LONG tiles = 0) {
    ASSERT_EQ(S_OK, tables_.InsertTaskStatus(Scale(level), tiles, Square(100).Get(), status, errors, job, bundle, nullptr));
  }
  IWorkspace* Workspace() {
    if (!ws_) {
      ComPtr<IWorkspaceFactory> f;
      CreateObject(kFileGDBWorkspaceFactoryClass, &f);
      EXPECT_EQ(S_OK, f->OpenFromFile(GdbPath().c_str(), 0, &ws_));
    }
    return ws_.Get();
  }
  // Runs one statement on the geodatabase (to give rows the state a case starts from).
  void Sql(const OLECHAR* statement, const std::vector<Variant>& values = {}) {
    ComPtr<IWorkspaceSQL> sql = ComPtr<IWorkspaceSQL>::QueryFrom(Workspace());
    ASSERT_TRUE(sql);
    ASSERT_EQ(S_OK, sql->ExecuteSQL(statement, static_cast<LONG>(values.size()), values.data(), nullptr))
        << String(statement).ToUtf8();
  }
  // Rows of a class whose where clause holds with the values.
  std::vector<Row> Where(const OLECHAR* className, const OLECHAR* where, const std::vector<Variant>& values) {
    ComPtr<IFeatureClass> fc;
    ComPtr<IFeatureWorkspace>::QueryFrom(Workspace())->OpenFeatureClass(className, &fc);
    ComPtr<IQueryFilter> filter;
    CreateObject(kQueryFilterClass, &filter);
    filter->put_WhereClause(where);
    for (const Variant& v : values) filter->AddValue(&v);
    return RowsOf(fc.Get(), filter.Get());
  }
  Row JobRow(const OLECHAR* job, int level) {
    auto rows = Where(u"JobStatus", u"JobID = ? AND Scale = ?", {Variant(job), Variant(Scale(level))});
    EXPECT_EQ(1u, rows.size());
    return rows.empty() ? Row{} : rows[0];
  }
  Row LevelRow(int level) {
    auto rows = Where(u"CacheStatus", u"scale = ?", {Variant(Scale(level))});
    EXPECT_EQ(1u, rows.size());
    return rows.empty() ? Row{} : rows[0];
  }

  CacheUtils::StatusTables tables_{Folder()};
  ComPtr<IWorkspace> ws_;
};

// The local time of a SYSTEMTIME as the clock gives it (zone UTC+0).
inline SYSTEMTIME Civil(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0) {
  SYSTEMTIME t{};
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  return t;
}

}  // namespace statustest
