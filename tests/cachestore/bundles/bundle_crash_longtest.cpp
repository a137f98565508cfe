// A writer killed at random moments leaves a bundle in which every record holds its old or its
// new bytes, whole.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "cachestore/bundles/support/Child.h"
#include "platform/storekit/VFileNG.h"
#include "platform/storekit/support/RecordFiles.h"

using bundletest::Child;
using bundletest::HelperPath;
using tessiktest::TempFolder;

namespace {

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The bytes the writer derives from (record, version, length); see tests/helpers/bundle_writer.cpp.
bool Whole(const std::vector<uint8_t>& b, LONG record) {
  if (b.size() < 12 || Word(b, 0) != static_cast<uint32_t>(record) || Word(b, 8) != b.size()) return false;
  uint32_t x = static_cast<uint32_t>(record) * 2654435761u ^ Word(b, 4) * 40503u ^ static_cast<uint32_t>(b.size());
  for (size_t i = 12; i < b.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    if (b[i] != static_cast<uint8_t>(x)) return false;
  }
  return true;
}

// Opens the bundle read-only and checks every record.
void CheckAll(const std::string& bundle, bool inlineKind, int* nonEmptySeen) {
  std::unique_ptr<VFileNGBase> file;
  const String path = String::FromUtf8(bundle);
  if (inlineKind) {
    auto f = std::make_unique<VFileNGInline>(path.c_str());
    ASSERT_TRUE(f->Open(0, false)) << f->GetLastError();
    file = std::move(f);
  } else {
    auto f = std::make_unique<VFileNG>(path.c_str());
    ASSERT_TRUE(f->Open(0, false)) << f->GetLastError();
    file = std::move(f);
  }
  const LONG count = file->GetMaxRecordNumber(false);
  ASSERT_LE(count, 256);
  for (LONG n = 1; n <= count; ++n) {
    const LONG len = file->GetRecordLength(n);
    ASSERT_GE(len, 0) << "record " << n;
    if (len == 0) continue;
    std::vector<uint8_t> b(static_cast<size_t>(len));
    LONG got = 0;
    ASSERT_TRUE(file->ReadRecord(n, b.data(), len, &got)) << "record " << n << " error " << file->GetLastError();
    ASSERT_TRUE(Whole(b, n)) << "record " << n;
    ++*nonEmptySeen;
  }
}

class KilledWriter : public ::testing::TestWithParam<bool> {};

TEST_P(KilledWriter, EveryRecordIsOldOrNewNeverTorn) {
  TempFolder dir;
  const std::string bundle = dir.Utf8("R0000C0000.bundle");
  std::mt19937 rng(GetParam() ? 11 : 12);
  int nonEmptySeen = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    {
      Child writer({HelperPath("bundle_writer"), "write", bundle, GetParam() ? "inline" : "legacy",
                    std::to_string(round + 1)});
      ASSERT_TRUE(writer.Started());
      // Some rounds die while the bundle is still being made or opened.
      if (round % 7 != 3) {
        ASSERT_EQ(writer.ReadLine(), "ready");
        // Readers take no lock: while the writer writes, every record they see is whole.
        if (round % 3 == 0) {
          for (int look = 0; look < 3; ++look) ASSERT_NO_FATAL_FAILURE(CheckAll(bundle, GetParam(), &nonEmptySeen));
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 60000));
      writer.Kill();
    }
    if (!std::filesystem::exists(bundle)) continue;  // killed before the bundle appeared
    ASSERT_NO_FATAL_FAILURE(CheckAll(bundle, GetParam(), &nonEmptySeen));
  }
  EXPECT_GT(nonEmptySeen, 0);
}

INSTANTIATE_TEST_SUITE_P(Bundles, KilledWriter, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Inline" : "Legacy"; });

}  // namespace
