// Power loss at any moment of five writer sessions on a bundle (tests/helpers/bundle_sessions.cpp:
// create, puts, overwrites, deletes, a commit while writing, compaction), both kinds. Every change
// the sessions make to the folder is recorded; each state a crash could leave under the two disk
// models (support/CrashStates.h) is opened by a reader and by the next writer, who reads, puts,
// closes and compacts. Every tile must answer the bytes of its last acknowledged call (a Close or
// Flush that succeeded) or of a call made since, and the next writer must always succeed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "cachestore/bundles/support/Child.h"
#include "cachestore/powerloss/support/CrashStates.h"
#include "cachestore/powerloss/support/SessionTiles.h"
#include "platform/com/ComPtr.h"
#include "platform/model/stream/Stream.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "tessik/TilesTable.h"

using powerloss::Files;
using powerloss::Model;
using powerloss::Trace;
using tessiktest::ScopedEnv;
using tessiktest::TempFolder;

namespace {

constexpr size_t kStatesPerKindAndModel = 3000;
constexpr const char* kBundle = "R0000C0000.bundle";

using Tile = std::pair<int, int>;  // row, column
// Versions a tile may answer; 0 is no tile.
using Allowed = std::map<Tile, std::set<uint32_t>>;

// Runs the sessions under the recorder and reads what it recorded.
void Record(bool inlineKind, bool dropFolderSyncs, Trace* trace) {
  TempFolder folder, logs;
  const std::string log = logs.Utf8("changes.log");
  {
    ScopedEnv preload("LD_PRELOAD", (std::string(TESSIK_TEST_BIN_DIR) + "/helpers/libmutation_recorder.so").c_str());
    ScopedEnv dir("TESSIK_RECORD_DIR", folder.Utf8().c_str());
    ScopedEnv to("TESSIK_RECORD_LOG", log.c_str());
    ScopedEnv drop("TESSIK_RECORD_DROP_FOLDER_SYNCS", dropFolderSyncs ? "1" : nullptr);
    // A sanitized helper finds the recorder ahead of its runtime; that is as meant.
    const char* asan = getenv("ASAN_OPTIONS");
    ScopedEnv order("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str());
    bundletest::Child sessions(
        {bundletest::HelperPath("bundle_sessions"), folder.Utf8(), inlineKind ? "inline" : "legacy"});
    ASSERT_TRUE(sessions.Started());
    ASSERT_EQ(sessions.ReadLine(), "done");
    ASSERT_EQ(sessions.Wait(), 0);
  }
  std::string error;
  ASSERT_TRUE(trace->Read(log, &error)) << error;
  for (const auto& e : trace->events) ASSERT_NE(e.kind, powerloss::kUnsupported) << e.text;
  // The record is whole: replayed, it gives exactly the folder the sessions left.
  const Files final = powerloss::FinalFiles(*trace);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : final) {
    names.push_back(name);
    const std::string real = folder.Read(name);
    ASSERT_EQ(std::vector<uint8_t>(real.begin(), real.end()), bytes) << name;
  }
  ASSERT_EQ(folder.Names(), names);
  ASSERT_TRUE(final.count(kBundle));
}

// What each tile may answer after a crash at event `at`: the version of the last acknowledged
// call, and of every call since.
Allowed AllowedAt(const Trace& trace, long at) {
  std::map<Tile, uint32_t> acked, now;
  Allowed since;
  for (long i = 0; i <= at; ++i) {
    const auto& e = trace.events[static_cast<size_t>(i)];
    if (e.kind != powerloss::kMark) continue;
    std::istringstream in(e.text);
    std::string what;
    int row = 0, column = 0;
    uint32_t version = 0;
    in >> what >> row >> column >> version;
    if (what == "ack") {
      acked = now;
      since.clear();
      continue;
    }
    now[{row, column}] = what == "put" ? version : 0;
    since[{row, column}].insert(now[{row, column}]);
  }
  Allowed allowed;
  for (int r = 0; r < powerloss::kSide; ++r)
    for (int c = 0; c < powerloss::kSide; ++c) {
      auto& a = allowed[{r, c}];
      a = since[{r, c}];
      a.insert(acked.count({r, c}) ? acked[{r, c}] : 0);
    }
  return allowed;
}

class StateCheck {
 public:
  StateCheck(bool inlineKind, const std::string& folder) : inline_(inlineKind), folder_(folder) {}

  // Empty when the state passes, else what went wrong.
  std::string Check(const Files& files, const Allowed& allowed) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    powerloss::Materialize(files, folder_);
    const String folder = String::FromUtf8(folder_);
    std::string problem;

    // A reader first: it changes nothing.
    {
      CacheUtils::TilesTable reader = Table();
      if (reader.Open(folder.c_str(), 0, 0, true, false) == S_OK) {
        problem = CompareAll(reader, allowed, nullptr, "reader");
        if (!problem.empty()) return problem;
      } else if (!InterruptedCompaction(files)) {
        if (files.count(kBundle)) return "a reader cannot open the bundle";
        problem = CompareAll(reader, allowed, nullptr, "reader of no bundle");
        if (!problem.empty()) return problem;
      }
    }

    // The next writer: reads, puts, closes, compacts.
    std::map<Tile, uint32_t> seen;
    {
      CacheUtils::TilesTable writer = Table();
      if (writer.AcquireUpdateLock(folder.c_str(), nullptr, 0, 0) != S_OK) return "the next writer gets no lock";
      if (writer.Open(folder.c_str(), 0, 0, false, false) != S_OK &&
          writer.Create(folder.c_str(), nullptr, 0, powerloss::kSide - 1, 0, powerloss::kSide - 1, powerloss::kSide) !=
              S_OK)
        return "the next writer can neither open nor create the bundle";
      problem = CompareAll(writer, allowed, &seen, "next writer");
      if (!problem.empty()) return problem;
      if (!Put(writer, 1, 1, 900001) || !Put(writer, 7, 7, 900002) ||
          writer.Delete(nullptr, nullptr, 2, 2) != S_OK)
        return "the next writer cannot write";
      if (writer.Close() != S_OK) return "the next writer's Close fails";
      seen[{1, 1}] = 900001;
      seen[{7, 7}] = 900002;
      seen[{2, 2}] = 0;
    }
    {
      CacheUtils::TilesTable writer = Table();
      if (writer.AcquireUpdateLock(folder.c_str(), nullptr, 0, 0) != S_OK ||
          writer.Open(folder.c_str(), 0, 0, false, false) != S_OK)
        return "the next writer cannot open the bundle again";
      if (writer.Flush() != S_OK) return "the next writer's compaction fails";
      if (writer.Close() != S_OK) return "Close after the compaction fails";
    }
    CacheUtils::TilesTable after = Table();
    if (after.Open(folder.c_str(), 0, 0, true, false) != S_OK) return "the compacted bundle does not open";
    Allowed exact;
    for (const auto& [tile, version] : seen) exact[tile] = {version};
    return CompareAll(after, exact, nullptr, "after the next writer");
  }

 private:
  CacheUtils::TilesTable Table() const {
    CacheUtils::TilesTable t;
    t.SetInlineBundles(inline_);
    t.SetBoundingBox(0, 0, powerloss::kSide - 1, powerloss::kSide - 1);
    return t;
  }

  // A legacy compaction's moves cut short: a reader is refused until a writer puts the pair back.
  bool InterruptedCompaction(const Files& files) const {
    return !inline_ && files.count("R0000C0000tmp.bundle") && (!files.count(kBundle) || !files.count("R0000C0000.bundlx"));
  }

  static bool Put(CacheUtils::TilesTable& t, int row, int column, uint32_t version) {
    const auto bytes = powerloss::TileBytes(row, column, version, 100);
    ComPtr<IMemoryBlobStream> s;
    CreateMemoryStream(0, &s);
    ULONG written = 0;
    s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    return t.InsertTile(row, column, s.Get()) == S_OK;
  }

  static std::string CompareAll(CacheUtils::TilesTable& t, const Allowed& allowed, std::map<Tile, uint32_t>* seen,
                                const char* who) {
    for (const auto& [tile, versions] : allowed) {
      uint32_t version = 0;
      if (t.Exists(tile.first, tile.second)) {
        ComPtr<IMemoryBlobStream> s;
        CreateMemoryStream(0, &s);
        if (t.QueryTile(tile.first, tile.second, s.Get()) != S_OK) return Describe(who, tile, "unreadable", versions);
        BYTE* data = nullptr;
        ULONG size = 0;
        s->get_Memory(&data, &size);
        const auto id = powerloss::TileOf(std::vector<uint8_t>(data, data + size));
        if (!id || static_cast<int>(id->row) != tile.first || static_cast<int>(id->column) != tile.second)
          return Describe(who, tile, "foreign or torn bytes", versions);
        version = id->version;
      } else {
        LONG size = 0;
        t.QueryTileSize(tile.first, tile.second, &size);
        if (size != 0) return Describe(who, tile, "a size without a tile", versions);
      }
      if (!versions.count(version)) return Describe(who, tile, "version " + std::to_string(version), versions);
      if (seen) (*seen)[tile] = version;
    }
    return {};
  }

  static std::string Describe(const char* who, Tile tile, const std::string& got, const std::set<uint32_t>& versions) {
    std::string allowed;
    for (uint32_t v : versions) allowed += (allowed.empty() ? "" : " ") + std::to_string(v);
    return std::string(who) + ": tile (" + std::to_string(tile.first) + ", " + std::to_string(tile.second) +
           ") answers " + got + ", allowed: " + allowed;
  }

  bool inline_;
  std::string folder_;
};

struct Outcome {
  size_t crashPoints = 0, states = 0, failures = 0;
  std::vector<std::string> firstFailures;
};

const char* EventName(uint32_t kind) {
  switch (kind) {
    case powerloss::kOpen: return "create";
    case powerloss::kWrite: return "write";
    case powerloss::kTruncate: return "truncate";
    case powerloss::kRename: return "rename";
    case powerloss::kLink: return "link";
    case powerloss::kUnlink: return "unlink";
    case powerloss::kSync: return "sync";
    case powerloss::kSyncAll: return "sync all";
    default: return "start";
  }
}

Outcome CheckStates(const Trace& trace, bool inlineKind, Model model, size_t budget) {
  // Fsync costs nothing on a memory file system, and the checks make thousands of them.
  const bool shm = access("/dev/shm", W_OK) == 0;
  ScopedEnv tmp("TMPDIR", shm ? "/dev/shm" : getenv("TMPDIR"));
  TempFolder scratch;
  StateCheck checker(inlineKind, scratch.Utf8("state"));
  Outcome out;
  std::map<long, Allowed> allowedAt;
  const auto g = powerloss::Generate(trace, model, budget, inlineKind ? 1 : 2, [&](long at, const Files& files) {
    auto it = allowedAt.find(at);
    if (it == allowedAt.end()) it = allowedAt.emplace(at, AllowedAt(trace, at)).first;
    const std::string problem = checker.Check(files, it->second);
    if (problem.empty()) return;
    ++out.failures;
    if (out.firstFailures.size() < 5) {
      std::string names;
      for (const auto& [name, bytes] : files) names += " " + name + "(" + std::to_string(bytes.size()) + ")";
      out.firstFailures.push_back("after event " + std::to_string(at) + " (" +
                                  EventName(at < 0 ? 0 : trace.events[static_cast<size_t>(at)].kind) + "): " + problem +
                                  "; files:" + names);
    }
  });
  out.crashPoints = g.crashPoints;
  out.states = g.states;
  return out;
}

class PowerLoss : public ::testing::TestWithParam<bool> {};

TEST_P(PowerLoss, EveryStateOfBothModelsKeepsAcknowledgedTilesAndLetsTheNextWriterOn) {
  Trace trace;
  ASSERT_NO_FATAL_FAILURE(Record(GetParam(), false, &trace));
  for (Model model : {Model::kExt4Ordered, Model::kStrict}) {
    SCOPED_TRACE(powerloss::ModelName(model));
    const Outcome o = CheckStates(trace, GetParam(), model, kStatesPerKindAndModel);
    std::printf("[ power loss ] %s, %s: %zu crash points, %zu states, %zu failing\n", GetParam() ? "inline" : "legacy",
                powerloss::ModelName(model), o.crashPoints, o.states, o.failures);
    EXPECT_GT(o.states, o.crashPoints);
    EXPECT_EQ(o.failures, 0u);
    for (const auto& f : o.firstFailures) ADD_FAILURE() << f;
  }
}

// The check has teeth: the same sessions with their folder syncs left out of the record (the code
// as it would be without them) lose acknowledged tiles under the strict model.
TEST_P(PowerLoss, WithoutFolderSyncsTheStrictModelLosesTiles) {
  Trace trace;
  ASSERT_NO_FATAL_FAILURE(Record(GetParam(), true, &trace));
  const Outcome o = CheckStates(trace, GetParam(), Model::kStrict, kStatesPerKindAndModel / 3);
  std::printf("[ power loss ] %s, strict, folder syncs left out: %zu crash points, %zu states, %zu failing\n",
              GetParam() ? "inline" : "legacy", o.crashPoints, o.states, o.failures);
  EXPECT_GT(o.failures, 0u);
}

INSTANTIATE_TEST_SUITE_P(Bundles, PowerLoss, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Inline" : "Legacy"; });

}  // namespace
