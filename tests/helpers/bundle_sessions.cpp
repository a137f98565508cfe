// A process for the power-loss test: five writer sessions on one bundle through the tiles table.
//
//   bundle_sessions <folder> inline|legacy
//
// Session 1 creates R0000C0000.bundle (packet 8) and puts tiles; the next ones overwrite, delete
// and put more; session 4 pauses for longer than the commit interval in the middle of its puts and
// compacts the bundle; each ends with Close. Every session takes and releases the update lock.
// Before each call that changes a tile it marks the call, and after each Close or Flush that
// succeeded it marks "ack", through tessik_record_mark when the recorder is preloaded:
//   put <row> <column> <version> <length> | delete <row> <column> | ack
// Prints "done" and ends with 0, or ends with the number of the step that failed.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "platform/com/ComPtr.h"
#include "platform/model/stream/Stream.h"
#include "tessik/TilesTable.h"
#include "tests/cachestore/powerloss/support/SessionTiles.h"

namespace {

void Mark(const std::string& text) {
  using MarkFn = void (*)(const char*);
  static const auto mark = reinterpret_cast<MarkFn>(dlsym(RTLD_DEFAULT, "tessik_record_mark"));
  if (mark) mark(text.c_str());
}

class Session {
 public:
  Session(const String& folder, bool inlineKind, std::mt19937* rng, uint32_t* version)
      : folder_(folder), rng_(rng), version_(version) {
    table_.SetInlineBundles(inlineKind);
    table_.SetBoundingBox(0, 0, powerloss::kSide - 1, powerloss::kSide - 1);
  }

  bool Start(bool create) {
    if (table_.AcquireUpdateLock(folder_.c_str(), nullptr, 0, 0) != S_OK) return false;
    return create ? table_.Create(folder_.c_str(), nullptr, 0, powerloss::kSide - 1, 0, powerloss::kSide - 1,
                                  powerloss::kSide) == S_OK
                  : table_.Open(folder_.c_str(), 0, 0, false, false) == S_OK;
  }

  bool Put(int row, int column) {
    const uint32_t version = ++*version_;
    const uint32_t length = 40 + (*rng_)() % 3000;
    Mark("put " + std::to_string(row) + " " + std::to_string(column) + " " + std::to_string(version) + " " +
         std::to_string(length));
    const auto bytes = powerloss::TileBytes(row, column, version, length);
    ComPtr<IMemoryBlobStream> tile;
    if (FAILED(CreateMemoryStream(0, &tile))) return false;
    ULONG written = 0;
    tile->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    return table_.InsertTile(row, column, tile.Get()) == S_OK;
  }

  bool Delete(int row, int column) {
    Mark("delete " + std::to_string(row) + " " + std::to_string(column));
    return table_.Delete(nullptr, nullptr, row, column) == S_OK;
  }

  bool Flush() {
    if (table_.Flush() != S_OK) return false;
    Mark("ack");
    return true;
  }

  bool Close() {
    if (table_.Close() != S_OK) return false;
    Mark("ack");
    return true;
  }

 private:
  CacheUtils::TilesTable table_;
  String folder_;
  std::mt19937* rng_;
  uint32_t* version_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bundle_sessions <folder> inline|legacy\n");
    return 1;
  }
  const String folder = String::FromUtf8(argv[1]);
  const bool inlineKind = std::strcmp(argv[2], "inline") == 0;
  std::mt19937 rng(inlineKind ? 27 : 28);
  uint32_t version = 0;
  auto place = [&] { return static_cast<int>(rng() % powerloss::kSide); };
  // Each session's steps; a tile is put, overwritten or deleted at random places of the box.
  struct Plan {
    int puts, deletes, putsAfterPause;
    bool flush;
  } plans[] = {{12, 0, 0, false}, {14, 0, 0, false}, {6, 5, 0, false}, {5, 1, 5, true}, {9, 3, 0, false}};
  int step = 10;
  for (int s = 0; s < 5; ++s) {
    const Plan& plan = plans[s];
    Session session(folder, inlineKind, &rng, &version);
    if (!session.Start(s == 0)) return step + 1;
    for (int i = 0; i < plan.puts; ++i)
      if (!session.Put(place(), place())) return step + 2;
    for (int i = 0; i < plan.deletes; ++i)
      if (!session.Delete(place(), place())) return step + 3;
    if (plan.putsAfterPause > 0) {
      // Longer than the commit interval: the next put commits what came before.
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      for (int i = 0; i < plan.putsAfterPause; ++i)
        if (!session.Put(place(), place())) return step + 4;
    }
    if (plan.flush && !session.Flush()) return step + 5;
    if (!session.Close()) return step + 6;
    step += 10;
  }
  std::printf("done\n");
  return 0;
}
