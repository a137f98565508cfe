// Power loss at any moment of a writer committing one transaction after another to a file
// geodatabase (tests/helpers/gdb_counter.cpp adds 1 to a counter row per transaction). Every
// state a crash could leave of the geodatabase folder under the two disk models opens, and its
// counter holds at least the count of the last acknowledged commit and at most one more.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cachestore/bundles/support/Child.h"
#include "cachestore/powerloss/support/CrashStates.h"
#include "platform/basekit/Variant.h"
#include "platform/model/geodatabase/Geodatabase.h"
#include "support/FieldSpecs.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

using powerloss::Files;
using powerloss::Model;
using powerloss::Trace;
using tessiktest::ScopedEnv;
using tessiktest::TempFolder;

namespace {

constexpr int kCommits = 6;
constexpr size_t kStatesPerModel = 1500;

ComPtr<IFields> CounterFields() {
  return modeltest::MakeFields({{u"ObjectID", kovoFieldTypeOID},
                                {u"Ratio", kovoFieldTypeDouble},
                                {u"Name", kovoFieldTypeString},
                                {u"Count", kovoFieldTypeInteger}},
                               nullptr);
}

// A geodatabase with class Things and its row "counter" at 0.
void MakeGeodatabase(const TempFolder& parent) {
  ComPtr<IWorkspaceFactory> f;
  ASSERT_EQ(S_OK, CreateObject(kFileGDBWorkspaceFactoryClass, &f));
  ComPtr<IWorkspaceName> name;
  ASSERT_EQ(S_OK, f->Create(parent.Path().c_str(), u"Status.gdb", nullptr, 0, &name));
  ComPtr<IWorkspace> ws;
  ASSERT_EQ(S_OK, f->OpenFromFile(parent.Path("Status.gdb").c_str(), 0, &ws));
  ComPtr<IFeatureClass> fc;
  ASSERT_EQ(S_OK, ws.As<IFeatureWorkspace>()->CreateFeatureClass(u"Things", CounterFields().Get(), nullptr, nullptr,
                                                                 kovoFTSimple, u"", u"", &fc));
  ComPtr<IFeatureBuffer> buf;
  ASSERT_EQ(S_OK, fc->CreateFeatureBuffer(&buf));
  Variant n(u"counter"), c(LONG{0});
  buf->put_Value(2, &n);
  buf->put_Value(3, &c);
  ComPtr<IInsertCursor> cur;
  ASSERT_EQ(S_OK, fc->Insert(VARIANT_FALSE, &cur));
  ASSERT_EQ(S_OK, cur->InsertRow(buf.Get(), nullptr));
  ws.As<IWorkspaceDisconnect>()->Disconnect();
}

// The helper writes the made geodatabase's files into an empty folder first, so the record holds
// every byte of the folder.
void Record(Trace* trace) {
  TempFolder parent, empty, logs;
  MakeGeodatabase(parent);
  const std::string folder = empty.Utf8(), log = logs.Utf8("changes.log");
  {
    ScopedEnv preload("LD_PRELOAD", (std::string(TESSIK_TEST_BIN_DIR) + "/helpers/libmutation_recorder.so").c_str());
    ScopedEnv dir("TESSIK_RECORD_DIR", folder.c_str());
    ScopedEnv to("TESSIK_RECORD_LOG", log.c_str());
    const char* asan = getenv("ASAN_OPTIONS");
    ScopedEnv order("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str());
    bundletest::Child counter({bundletest::HelperPath("gdb_counter"), "file", folder, std::to_string(kCommits),
                               parent.Utf8("Status.gdb")});
    ASSERT_TRUE(counter.Started());
    ASSERT_EQ("ready", counter.ReadLine());
    counter.WriteLine("go");
    ASSERT_EQ("0x00000000", counter.ReadLine());
    ASSERT_EQ(0, counter.Wait());
  }
  std::string error;
  ASSERT_TRUE(trace->Read(log, &error)) << error;
  for (const auto& e : trace->events) ASSERT_NE(e.kind, powerloss::kUnsupported) << e.text;
}

// The count of the last "ack" mark up to event `at`; -1 before the seed is written.
int AckedAt(const Trace& trace, long at) {
  int acked = -1;
  for (long i = 0; i <= at; ++i) {
    const auto& e = trace.events[static_cast<size_t>(i)];
    if (e.kind != powerloss::kMark) continue;
    std::istringstream in(e.text);
    std::string what;
    int count = 0;
    if (!(in >> what)) continue;
    if (what == "seeded") acked = 0;
    if (what == "ack" && in >> count) acked = count;
  }
  return acked;
}

// Empty when the state opens and its counter is acked or acked + 1, else what went wrong.
std::string Check(const Files& files, int acked, const std::string& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  powerloss::Materialize(files, folder);
  ComPtr<IWorkspaceFactory> f;
  CreateObject(kFileGDBWorkspaceFactoryClass, &f);
  ComPtr<IWorkspace> ws;
  if (f->OpenFromFile(String::FromUtf8(folder).c_str(), 0, &ws) != S_OK) return "the geodatabase does not open";
  ComPtr<IFeatureClass> fc;
  if (ws.As<IFeatureWorkspace>()->OpenFeatureClass(u"Things", &fc) != S_OK) return "class Things is gone";
  ComPtr<ICursor> cur;
  ComPtr<IRow> row;
  if (fc->Search(nullptr, VARIANT_FALSE, &cur) != S_OK || cur->NextRow(&row) != S_OK) return "the counter row is gone";
  Variant count;
  row->get_Value(3, &count);
  ws.As<IWorkspaceDisconnect>()->Disconnect();
  if (count.vt != VT_I4 || count.lVal < acked || count.lVal > acked + 1)
    return "counter " + std::to_string(count.vt == VT_I4 ? count.lVal : -1) + " after " + std::to_string(acked) +
           " acknowledged commits";
  return {};
}

TEST(StatusGeodatabasePowerLoss, EveryStateKeepsTheAcknowledgedCommits) {
  Trace trace;
  ASSERT_NO_FATAL_FAILURE(Record(&trace));
  TempFolder scratch;
  const std::string folder = scratch.Utf8("Status.gdb");
  for (Model model : {Model::kExt4Ordered, Model::kStrict}) {
    size_t failures = 0;
    std::string first;
    const auto g = powerloss::Generate(trace, model, kStatesPerModel, 7, [&](long at, const Files& files) {
      const int acked = AckedAt(trace, at);
      if (acked < 0) return;  // the test's own setup
      const std::string problem = Check(files, acked, folder);
      if (problem.empty()) return;
      if (failures++ == 0) first = "at event " + std::to_string(at) + ": " + problem;
    });
    EXPECT_GT(g.states, 0u) << powerloss::ModelName(model);
    EXPECT_EQ(0u, failures) << powerloss::ModelName(model) << ", of " << g.states << " states; first " << first;
  }
}

}  // namespace
