// The performance log decides at load whether it is on, so every case runs in a helper process
// started with a settings file that names (or does not name) the log file.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "support/HelperProcess.h"
#include "support/TempFolder.h"

namespace {

using tessiktest::HelperResult;
using tessiktest::RunHelper;
using tessiktest::TempFolder;

class PerfLogTest : public ::testing::Test {
 protected:
  // A settings file that names log.txt (or nothing).
  std::vector<std::string> Env(bool on) {
    std::string ini = "[HKEY_CURRENT_USER\\Software\\KOVO\\Display]\n";
    if (on) ini += "JQDPerfLogFile = " + dir_.Utf8("log.txt") + "\n";
    dir_.Write("settings.ini", ini);
    return {"TESSIK_SETTINGS_FILE=" + dir_.Utf8("settings.ini")};
  }
  HelperResult Run(std::vector<std::string> args, bool on = true) {
    HelperResult r = RunHelper("perf_logger", args, Env(on));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r;
  }
  // "key value" lines of a helper's output; a key seen twice keeps both values in order.
  static std::multimap<std::string, std::string> Values(const std::string& out) {
    std::multimap<std::string, std::string> values;
    std::istringstream in(out);
    std::string key, value;
    while (in >> key >> value) values.emplace(key, value);
    return values;
  }
  static std::vector<std::string> All(const std::multimap<std::string, std::string>& v, const std::string& key) {
    std::vector<std::string> out;
    for (auto [it, end] = v.equal_range(key); it != end; ++it) out.push_back(it->second);
    return out;
  }
  std::vector<std::string> FileLines() {
    std::vector<std::string> lines;
    std::istringstream in(dir_.Read("log.txt"));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  static std::vector<std::string> Columns(const std::string& line) {
    std::vector<std::string> cols;
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      cols.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) return cols;
      start = tab + 1;
    }
  }

  TempFolder dir_;
};

const char kHeader[] = "Date\tTime\tProcessID\tThreadID\tName\tTimer\tDisposition\tAction\tExtraInfo";

TEST_F(PerfLogTest, OffWithoutTheSettingLeavesNoTrace) {
  auto v = Values(Run({"off"}, false).output);
  EXPECT_EQ(All(v, "active"), std::vector<std::string>{"0"});
  EXPECT_EQ(All(v, "start"), std::vector<std::string>{"4294967295"});
  EXPECT_EQ(All(v, "discard"), std::vector<std::string>{"0.000"});
  EXPECT_EQ(All(v, "size"), std::vector<std::string>{"0"});
  EXPECT_FALSE(dir_.Has("log.txt"));
}

TEST_F(PerfLogTest, TimerIdsComeFromTheTopAndThePoolGrows) {
  auto v = Values(Run({"ids"}).output);
  EXPECT_EQ(All(v, "active"), std::vector<std::string>{"1"});
  EXPECT_EQ(All(v, "first"), std::vector<std::string>{"1023"});
  EXPECT_EQ(All(v, "second"), std::vector<std::string>{"1022"});
  EXPECT_EQ(All(v, "again"), std::vector<std::string>{"1022"});  // last released, first out
  EXPECT_EQ(All(v, "grown"), std::vector<std::string>{"1024"});  // the pool is now 1025
  EXPECT_EQ(All(v, "unknown"), std::vector<std::string>{"0.000"});
  EXPECT_EQ(All(v, "twice"), std::vector<std::string>{"0.000"});
  EXPECT_EQ(All(v, "reuse"), std::vector<std::string>{"7"});  // released once, handed out once
  EXPECT_EQ(All(v, "size"), std::vector<std::string>{"0"});
}

TEST_F(PerfLogTest, EachLoadAppendsOneHeader) {
  Run({"ids"});
  Run({"ids"});
  EXPECT_EQ(FileLines(), (std::vector<std::string>{kHeader, kHeader}));
}

TEST_F(PerfLogTest, TheLineAboveTwentyThousandWritesOut) {
  auto v = Values(Run({"threshold", dir_.Utf8("log.txt")}).output);
  // 20000 buffered lines write nothing (the header is the file's only line); the 20001st writes all.
  EXPECT_EQ(All(v, "buffered"), (std::vector<std::string>{"20000", "0"}));
  EXPECT_EQ(All(v, "file"), (std::vector<std::string>{"1", "20002"}));
}

TEST_F(PerfLogTest, TextsAreDataAndNullsAreEmptyColumns) {
  auto v = Values(Run({"texts"}).output);
  EXPECT_EQ(All(v, "size"), (std::vector<std::string>{"3", "0"}));
  const auto lines = FileLines();
  ASSERT_EQ(lines.size(), 4u);
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 1; i < lines.size(); ++i) {
    rows.push_back(Columns(lines[i]));
    ASSERT_EQ(rows.back().size(), 9u) << lines[i];
    EXPECT_EQ(rows.back()[0].size(), 8u);  // MM/DD/YY
    EXPECT_EQ(rows.back()[0][2], '/');
    EXPECT_EQ(rows.back()[1].size(), 8u);  // HH:MM:SS
    EXPECT_EQ(rows.back()[1][2], ':');
  }
  EXPECT_EQ(rows[0][4], "");
  EXPECT_EQ(rows[0][5], "0.000");
  EXPECT_EQ(rows[0][8], "");
  EXPECT_EQ(rows[1][4], "100%");
  EXPECT_EQ(rows[1][6], "%s%n%d");
  EXPECT_EQ(rows[1][7], "%");
  EXPECT_EQ(rows[1][8], "tab\\there\\nline");
  EXPECT_NE(rows[1][5], "0.000");  // a timer that ran
  EXPECT_EQ(rows[2][5], "0.000");  // released before: ignored
}

// Threads log and flush in two processes into one file: every line arrives whole, exactly once.
TEST_F(PerfLogTest, ProcessesSharingTheFileNeverSplitALine) {
  const auto env = Env(true);
  tessiktest::StartedHelper a("perf_logger", {"stress", "4", "6000", "A"}, env);
  tessiktest::StartedHelper b("perf_logger", {"stress", "4", "6000", "B"}, env);
  EXPECT_EQ(a.Wait().exitCode, 0);
  EXPECT_EQ(b.Wait().exitCode, 0);
  std::set<std::string> seen;
  size_t headers = 0;
  for (const std::string& line : FileLines()) {
    if (line == kHeader) {
      ++headers;
      continue;
    }
    const auto cols = Columns(line);
    ASSERT_EQ(cols.size(), 9u) << line;
    ASSERT_EQ(cols[6], "OK") << line;
    const std::string key = cols[4] + "/" + cols[8];
    ASSERT_EQ(cols[7], "#" + std::to_string(std::stoi(cols[8]) % 10)) << line;
    EXPECT_TRUE(seen.insert(key).second) << "twice: " << line;
  }
  EXPECT_EQ(headers, 2u);
  EXPECT_EQ(seen.size(), 2u * 4u * 6000u);
}

}  // namespace
