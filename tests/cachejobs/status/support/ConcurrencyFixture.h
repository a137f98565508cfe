/*
 * Fixtures that start eight helper processes on one Status.gdb and let them work on it at the same
 * time. A ready/go exchange over the helpers' input and output lines up their start, and each
 * helper answers with its HRESULT as text. The row-update fixture first creates the geodatabase
 * with one job, one level and one task row to contend for, closes its own workspace and then runs
 * the helpers; tests read the resulting sums back afterwards.
 */
#pragma once
// Helper processes on one Status.gdb released all at once, and the row updates that eight of them
// make on the same job, level and task rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "cachejobs/StatusSchema.h"
#include "cachejobs/status/support/StatusFixture.h"
#include "cachestore/bundles/support/Child.h"

namespace statustest {

using bundletest::Child;
using bundletest::HelperPath;

constexpr int kProcesses = 8;
constexpr double kWorld[4] = {-kOrigin, -kOrigin, kOrigin, kOrigin};

class StatusConcurrencyTest : public StatusFolderTest {
 protected:
  // Starts the helpers, waits until all are ready, releases them together; their HRESULTs.
  std::vector<std::string> RunAtOnce(const std::vector<std::string>& args) {
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < kProcesses; ++i) {
      std::vector<std::string> argv{HelperPath("status_gdb")};
      argv.insert(argv.end(), args.begin(), args.end());
      children.push_back(std::make_unique<Child>(argv));
      EXPECT_TRUE(children.back()->Started());
    }
    // All helpers must report before the first "go" is written; releasing them in one loop would
    // let early ones finish before later ones had started.
    for (auto& c : children) EXPECT_EQ("ready", c->ReadLine());
    for (auto& c : children) c->WriteLine("go");
    std::vector<std::string> results;
    for (auto& c : children) {
      // The result line is read before waiting for the exit, and results keep the order in which
      // the helpers were started.
      results.push_back(c->ReadLine());
      c->Wait();
    }
    return results;
  }
  void ExpectAllSucceeded(const std::vector<std::string>& results) {
    for (const std::string& r : results) EXPECT_EQ("0x00000000", r);
  }
  void ExpectNoLeftovers() {
    // A name with a leading dot counts as a leftover of unfinished work.
    for (const std::string& name : Names()) EXPECT_NE('.', name[0]) << name;
  }
  std::vector<double> LevelScales() {
    std::vector<double> scales;
    for (const Row& r : Rows(u"CacheStatus")) scales.push_back(r.Number(2));
    // Sorted on both sides, because the order in which competing processes insert rows is not
    // fixed.
    std::sort(scales.begin(), scales.end());
    return scales;
  }
  static std::vector<double> WantScales(int levels) {
    std::vector<double> scales;
    for (int i = 0; i < levels; ++i) scales.push_back(kScale0 / std::ldexp(1.0, i));
    std::sort(scales.begin(), scales.end());
    return scales;
  }
};

class RowUpdatesAtOnceTest : public StatusConcurrencyTest {
 protected:
  // Eight processes each make `updates` rounds of job, level and task updates on the same rows of
  // level 1; the sums the rows should end with.
  void Run(bool plain, int updates) {
    WriteConf(MercatorScheme(2).Get(), kWorld[0], kWorld[1], kWorld[2], kWorld[3]);
    CacheUtils::StatusTables tables(Folder());
    ASSERT_EQ(S_OK, tables.InitializeStatusTables(true));
    BaseArray<double> scales;
    BaseArray<LONG> expected, tasks;
    scales.Add(Scale());
    expected.Add(1000000);
    tasks.Add(1000);
    ComPtr<IPointCollection> square;
    CreateObject(kPolygonClass, &square);
    const WKSPoint p[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    square->AddWKSPoints(5, p);
    ASSERT_EQ(S_OK, tables.InsertJob(u"job", u"CACHE", scales, expected, tasks, square.As<IGeometry>().Get()));
    ASSERT_EQ(S_OK, tables.InsertTaskStatus(Scale(), 0, square.As<IGeometry>().Get(), u"Running", u"", u"job", u"B", nullptr));
    // The helpers should meet only each other, not a workspace still open in this process.
    tables.DisconnectWorkspace();
    char scale[64];
    // 17 significant digits bring a double back exactly, so the helper's scale matches the stored
    // one.
    std::snprintf(scale, sizeof scale, "%.17g", Scale());
    std::vector<std::string> args{"rows", Folder().ToUtf8(), scale, std::to_string(updates), "worker"};
    if (plain) args.push_back("plain");
    ExpectAllSucceeded(RunAtOnce(args));
  }
  static double Scale() { return kScale0 / 2; }
  double JobNumber(LONG field) {
    // The first row suffices, as Run inserts a job with a single scale. Without rows the result is
    // NAN, which equals nothing and so fails a comparison.
    for (const Row& r : Rows(u"JobStatus")) return r.Number(field);
    return NAN;
  }
  double LevelNumber(LONG field) {
    for (const Row& r : Rows(u"CacheStatus"))
      if (r.Number(CacheUtils::status_schema::kCSScale) == Scale()) return r.Number(field);
    return NAN;
  }
};

}  // namespace statustest
