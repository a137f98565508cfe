// Eight writer processes on one exploded cache, meeting only through the lock files; then a round
// in which a writer holding a supertile lock, "lock" and "lockreleased" is killed first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cooker/support/TileCooker.h"
#include "platform/drawkit/FileAttributes.h"
#include "support/HelperProcess.h"
#include "support/TempFolder.h"

using tessiktest::StartedHelper;
using tessiktest::TempFolder;

namespace {

using Tile = std::tuple<int, int, int>;  // level, row, column

// Two levels of 2 x 2 and 3 x 3 supertiles, 2 x 2 tiles written in each.
const char* const kLevels = "3:2x2 4:3x3";
// Tiles per side written in each supertile. With 4 + 9 = 13 supertiles and 2 x 2 tiles each, a
// round writes 52 tiles.
constexpr int kSide = 2;

// Lists the first tile of each supertile that kLevels describes; the two have to be changed
// together. Supertiles start every 16 tiles, so on level 4 the one at r = 2, c = 1 is {4, 32, 16}.
std::vector<Tile> Supertiles() {
  std::vector<Tile> out;
  for (auto [level, n] : {std::pair{3, 2}, std::pair{4, 3}})
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) out.emplace_back(level, r * 16, c * 16);
  return out;
}

// One hold of a supertile lock, as its writer logged it. Times from different processes are
// compared with each other, so they have to come from one common clock.
struct Interval {
  long long from, to;
  std::string writer;
};

// What the writers logged.
struct Round {
  std::map<Tile, std::vector<std::string>> wrote;  // tile -> writers whose write answered S_OK
  std::map<Tile, std::vector<Interval>> held;      // supertile -> hold intervals
  // Counts only go locks that were really held, not the S_OK answers of writers who found the file
  // taken.
  int goLocksHeld = 0;
  long long lastClose = 0;                         // the latest "unlockstart"
  std::vector<long long> unlockReturns;
  std::vector<std::string> unlockResults;
};

// Adds one writer's log to the round, so it is called once per writer on the same Round. The first
// word of a line picks its meaning, and lines with other words are skipped.
void Parse(const std::string& writer, const std::string& output, Round* round) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    int level = 0, row = 0, column = 0;
    if (word == "wrote" && in >> level >> row >> column) {
      round->wrote[{level, row, column}].push_back(writer);
    } else if (word == "held" && in >> level >> row >> column) {
      Interval i{0, 0, writer};
      in >> i.from >> i.to;
      round->held[{level, row, column}].push_back(i);
    } else if (word == "golock") {
      std::string hr, state;
      in >> hr >> state;
      EXPECT_EQ("0x00000000", hr) << writer;
      // Each writer must get S_OK, but only the word "held" marks the one that owns the file.
      if (state == "held") ++round->goLocksHeld;
    } else if (word == "unlockstart") {
      long long t = 0;
      in >> t;
      // The maximum runs over all writers, since Round is shared between the calls.
      round->lastClose = std::max(round->lastClose, t);
    } else if (word == "unlock") {
      std::string hr;
      long long t = 0;
      in >> hr >> t;
      round->unlockResults.push_back(hr);
      round->unlockReturns.push_back(t);
    }
  }
}

// Runs the writers' rounds at once (each already holding "lock") and collects what they logged.
Round Cook(std::vector<std::unique_ptr<StartedHelper>>& writers, const std::vector<std::string>& tags) {
  // All writers get their command before any is waited for. Waiting inside this loop would run
  // them one after another, and they would never compete for a lock.
  for (size_t i = 0; i < writers.size(); ++i) {
    // "exit" is sent along with "cook", so the helper ends by itself afterwards and Wait can
    // return.
    EXPECT_TRUE(writers[i]->Send("cook " + tags[i] + " " + std::to_string(kSide) + " " + kLevels + "\nexit\n"));
  }
  Round round;
  for (size_t i = 0; i < writers.size(); ++i) {
    tessiktest::HelperResult r = writers[i]->Wait(std::chrono::seconds(300));
    EXPECT_EQ(0, r.exitCode) << tags[i];
    // An exit code of 0 alone does not show that the cook got to its end, so its closing line is
    // looked for as well.
    EXPECT_NE(std::string::npos, r.output.find("cook end")) << tags[i] << r.output;
    Parse(tags[i], r.output, &round);
  }
  return round;
}

// Returns only after the helper has answered "lock". As all writers are made before Cook starts
// them, each holds the update lock before the first can release it, so none can delete "lock" too
// early.
std::unique_ptr<StartedHelper> Writer(const TempFolder& dir) {
  auto w = std::make_unique<StartedHelper>("cooker_driver", std::vector<std::string>{}, std::vector<std::string>{}, true);
  std::string line;
  EXPECT_TRUE(w->Send("tiles " + dir.Utf8("cache") + "\nlock\n"));
  EXPECT_TRUE(w->ReadLine(&line, std::chrono::seconds(120)));
  EXPECT_EQ("tiles 0x00000000", line);
  EXPECT_TRUE(w->ReadLine(&line, std::chrono::seconds(120)));
  EXPECT_EQ("lock 0x00000000", line);
  return w;
}

// Every tile is there whole, with its attributes, written by exactly one writer; no two holds of
// one supertile overlap; every RemoveUpdateLock returned after the last writer let go of "lock".
void ExpectOneCache(const TempFolder& dir, const Round& round, double now) {
  auto reader = MakeMapCooker<cookertest::TileCooker>();
  for (const Tile& s : Supertiles()) {
    auto [level, row0, column0] = s;
    for (int i = 0; i < kSide; ++i) {
      for (int j = 0; j < kSide; ++j) {
        const Tile t{level, row0 + i, column0 + j};
        SCOPED_TRACE(testing::Message() << "tile " << level << " " << row0 + i << " " << column0 + j);
        auto w = round.wrote.find(t);
        ASSERT_NE(round.wrote.end(), w);
        // Exactly one S_OK per tile: a writer that came later to a supertile must have found the
        // tile fresh and left it.
        ASSERT_EQ(1u, w->second.size());
        char name[96];
        // Row and column are in hex, so level 4, row 33, column 17 is L04/R00000021/C00000011.png.
        std::snprintf(name, sizeof name, "cache/_alllayers/L%02d/R%08x/C%08x.png", level, row0 + i, column0 + j);
        // The content names the writer and the tile in decimal, such as "W3 L4 R33 C17". It ties
        // the file to the writer that logged it and would show a mixed or misplaced write.
        EXPECT_EQ(w->second[0] + " L" + std::to_string(level) + " R" + std::to_string(row0 + i) + " C" +
                      std::to_string(column0 + j),
                  dir.Read(name));
        // The three outputs start with values that fail the checks below, so an attribute that was
        // not read cannot pass.
        double expiry = 0;
        kovoTileState state = kovoTileStateFailed;
        ULONG failures = 99;
        reader->ReadTileAttributes(dir.Path(name).c_str(), &expiry, &state, nullptr, &failures);
        // Tiles expire one day after they are written. The tolerance of 0.1 day is 2.4 hours,
        // which covers the length of the round.
        EXPECT_NEAR(now + 1.0, expiry, 0.1);
        EXPECT_EQ(kovoTileStateNormal, state);
        EXPECT_EQ(0u, failures);
      }
    }
    auto h = round.held.find(s);
    ASSERT_NE(round.held.end(), h);
    std::vector<Interval> holds = h->second;
    // Sorted by start, it is enough to compare neighbours: if each hold ends before the next
    // begins, no two holds overlap at all.
    std::sort(holds.begin(), holds.end(), [](const Interval& a, const Interval& b) { return a.from < b.from; });
    for (size_t k = 1; k < holds.size(); ++k)
      EXPECT_LT(holds[k - 1].to, holds[k].from) << holds[k - 1].writer << " and " << holds[k].writer;
  }
  for (const std::string& hr : round.unlockResults) EXPECT_EQ("0x00000000", hr);
  // lastClose is the latest moment at which a writer began to let go of "lock". A return before it
  // would mean that a writer went on while another was still cooking.
  for (long long t : round.unlockReturns) EXPECT_GE(t, round.lastClose);
  EXPECT_FALSE(dir.Has("cache/_alllayers/lock"));
}

TEST(EightWriters, OneCacheThroughTheLockFiles) {
  TempFolder dir;
  if (!WGX::FileAttributesSupported(dir.Path().c_str())) FAIL() << "no user extended attributes here";
  std::vector<std::unique_ptr<StartedHelper>> writers;
  std::vector<std::string> tags;
  for (int i = 0; i < 8; ++i) {
    // From here on each writer already holds "lock", before the next one is started.
    writers.push_back(Writer(dir));
    tags.push_back("W" + std::to_string(i));
  }
  const Round round = Cook(writers, tags);
  ExpectOneCache(dir, round, cookertest::TileCooker::CurrentVariantTime());
  // All eight asked for the go lock in the same cache, and one got it.
  EXPECT_EQ(1, round.goLocksHeld);
  EXPECT_EQ(8u, round.unlockReturns.size());
  EXPECT_FALSE(dir.Has("cache/_alllayers/lockreleased"));  // its holder removed it at the end
}

TEST(EightWriters, AKilledWritersLocksAreTakenOver) {
  TempFolder dir;
  if (!WGX::FileAttributesSupported(dir.Path().c_str())) FAIL() << "no user extended attributes here";
  {
    std::unique_ptr<StartedHelper> victim = Writer(dir);
    std::string line;
    // Supertile 3 0 0 is among those the later writers cook, so they cannot finish without taking
    // over this lock.
    ASSERT_TRUE(victim->Send("golock\nsupertile 3 0 0\n"));
    ASSERT_TRUE(victim->ReadLine(&line));
    ASSERT_EQ("golock 0x00000000 held", line);
    ASSERT_TRUE(victim->ReadLine(&line));
    ASSERT_EQ(0u, line.rfind("supertile 1 ", 0));
  }  // SIGKILL, by its process id
  // Killing the process runs no cleanup, so its lock files must still be there. Otherwise the
  // round below would not test a takeover.
  ASSERT_TRUE(dir.Has("cache/_alllayers/L03/R00000000/C00000000.png.lock"));
  ASSERT_TRUE(dir.Has("cache/_alllayers/lock"));
  std::vector<std::unique_ptr<StartedHelper>> writers;
  std::vector<std::string> tags;
  // Seven new writers with tags of their own, so tile contents cannot be confused with anything
  // from the killed one.
  for (int i = 0; i < 7; ++i) {
    writers.push_back(Writer(dir));
    tags.push_back("S" + std::to_string(i));
  }
  const Round round = Cook(writers, tags);
  // The check also covers the dead writer's "lock": the last of the seven must be able to delete
  // it.
  ExpectOneCache(dir, round, cookertest::TileCooker::CurrentVariantTime());
  // The stale "lockreleased" stays: every CreateGoLock answered S_OK without a handle.
  EXPECT_EQ(0, round.goLocksHeld);
  EXPECT_TRUE(dir.Has("cache/_alllayers/lockreleased"));
  EXPECT_EQ(7u, round.unlockReturns.size());
}

}  // namespace
