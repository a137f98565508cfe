// A process for the bundle tests.
//
//   bundle_writer write <bundle path> inline|legacy <seed>
//     Opens the bundle (creating it with 256 records when missing) and rewrites random records
//     forever with self-describing bytes (see below), committing every 32 writes; prints "ready"
//     once the bundle is open and its records committed. Tests kill it at random moments.
//   bundle_writer lock <folder> <column> <row>
//     Takes the bundle's update lock and prints "locked" (or "failed"); then waits for a line on
//     standard input and releases the lock ("released") before it ends.
//   bundle_writer turns <folder> inline|legacy <rounds> <id>
//     Prints "ready", waits for a line on standard input, then <rounds> times takes the update lock
//     of the bundle R0080C0100 in the folder (trying again until it is free), opens the bundle for
//     writing, writes tile (128 + id, 256) and closes the table. Ends printing "refused <n>
//     failed <m>": the opens refused while it held the lock, and the writes or closes that failed.
//
// A record written by "write" holds: record number, version, length (three little-endian 32-bit
// words), then bytes derived from those three, so any reader can tell whether a record is whole
// and whose it is.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/model/stream/Stream.h"
#include "platform/storekit/VFileNG.h"
#include "platform/win/Sleep.h"
#include "tessik/TilesTable.h"

namespace {

constexpr LONG kRecords = 256;

std::vector<uint8_t> Content(uint32_t record, uint32_t version, uint32_t length) {
  std::vector<uint8_t> b(length);
  const uint32_t words[3] = {record, version, length};
  for (int w = 0; w < 3; ++w)
    for (int i = 0; i < 4; ++i) b[4 * w + i] = static_cast<uint8_t>(words[w] >> (8 * i));
  uint32_t x = record * 2654435761u ^ version * 40503u ^ length;
  for (uint32_t i = 12; i < length; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = static_cast<uint8_t>(x);
  }
  return b;
}

int Write(const char* path, bool inlineKind, unsigned seed) {
  const String p = String::FromUtf8(path);
  std::unique_ptr<VFileNGBase> file;
  if (inlineKind) {
    auto f = std::make_unique<VFileNGInline>(p.c_str());
    if (!f->Open(1, false) && !f->Create(1, false, 5, false, kRecords)) return 2;
    file = std::move(f);
  } else {
    auto f = std::make_unique<VFileNG>(p.c_str());
    if (!f->Open(1, false) && !f->Create(1, false, 5, false)) return 2;
    for (LONG n = f->GetRecordCount(); n < kRecords; ++n) {
      LONG number = 0;
      if (!f->InsertRecord(nullptr, 0, &number)) return 3;
    }
    file = std::move(f);
  }
  if (!file->Commit()) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  std::mt19937 rng(seed);
  for (uint32_t version = seed * 1000000u + 1;; ++version) {
    if (version % 32 == 0 && !file->Commit()) return 4;
    const auto n = static_cast<LONG>(rng() % kRecords + 1);
    if (rng() % 16 == 0) {
      if (!file->UpdateRecord(n, nullptr, 0)) return 4;
      continue;
    }
    const uint32_t length = 12 + rng() % 40000;
    const auto bytes = Content(static_cast<uint32_t>(n), version, length);
    if (!file->UpdateRecord(n, bytes.data(), static_cast<LONG>(length))) return 4;
  }
}

int Lock(const char* folder, LONG column, LONG row) {
  CacheUtils::TilesTable table;
  const String f = String::FromUtf8(folder);
  const bool locked = table.AcquireUpdateLock(f.c_str(), nullptr, column, row) == S_OK;
  std::printf(locked ? "locked\n" : "failed\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  if (locked) {
    table.ReleaseUpdateLock(false);
    std::printf("released\n");
    std::fflush(stdout);
  }
  return 0;
}

int Turns(const char* folder, bool inlineKind, int rounds, int id) {
  const String f = String::FromUtf8(folder);
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  int refused = 0, failed = 0;
  for (int round = 0; round < rounds; ++round) {
    CacheUtils::TilesTable table;
    table.SetInlineBundles(inlineKind);
    table.SetBoundingBox(256, 128, 383, 255);
    // The other writer holds the lock for a moment at a time; a minute without it is a hang.
    int waits = 0;
    while (table.AcquireUpdateLock(f.c_str(), nullptr, 256, 128) != S_OK) {
      if (++waits == 60000) return 5;
      Sleep(1);
    }
    if (table.Open(f.c_str(), 128, 256, false, false) != S_OK) {
      ++refused;
      table.ReleaseUpdateLock(false);
      continue;
    }
    ComPtr<IMemoryBlobStream> tile;
    if (FAILED(CreateMemoryStream(0, &tile))) return 6;
    const auto bytes = Content(static_cast<uint32_t>(id), static_cast<uint32_t>(round), 4096);
    ULONG written = 0;
    tile->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (table.InsertTile(128 + id, 256, tile.Get()) != S_OK) ++failed;
    if (table.Close() != S_OK) ++failed;
  }
  std::printf("refused %d failed %d\n", refused, failed);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "write") == 0)
    return Write(argv[2], std::strcmp(argv[3], "inline") == 0, static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
  if (argc == 5 && std::strcmp(argv[1], "lock") == 0)
    return Lock(argv[2], static_cast<LONG>(std::strtol(argv[3], nullptr, 10)), static_cast<LONG>(std::strtol(argv[4], nullptr, 10)));
  if (argc == 6 && std::strcmp(argv[1], "turns") == 0)
    return Turns(argv[2], std::strcmp(argv[3], "inline") == 0, std::atoi(argv[4]), std::atoi(argv[5]));
  std::fprintf(stderr,
               "usage: bundle_writer write <bundle> inline|legacy <seed> | lock <folder> <column> <row> | "
               "turns <folder> inline|legacy <rounds> <id>\n");
  return 1;
}
