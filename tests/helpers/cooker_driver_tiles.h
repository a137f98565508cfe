#pragma once
// The cooker helper's commands for exploded tiles, lock files and staged moves. Times are
// nanoseconds of the monotonic clock (CLOCK_MONOTONIC), comparable between processes.
//
//   tiles <cache folder>                        an exploded cache there; its "_alllayers" current
//   lock                                        CreateUpdateLock (the handle is kept)
//   unlock                                      RemoveUpdateLock of the kept handle: "unlock 0x<hr> <t>"
//   golock                                      CreateGoLock: "golock 0x<hr> held|none"
//   gounlock                                    RemoveGoLock
//   supertile <level> <row> <column>            AcquireSupertileLock: "supertile 1|0 <t>"
//   release                                     ReleaseSupertileLock: "release <t>"
//   put <level> <row> <column> <text>           PutTileData of the text's bytes, a day of expiry, state 0
//   move <staging root> <bundle> <level id>     MoveBundleFromLocalStagingToActiveCachePath, no keep
//   cook <tag> <side> <level>:<rows>x<columns>...
//       one writer's round: lock (unless held); every supertile of each level (rows x columns of
//       them, 16 tiles apart), skipping held ones, gets its side x side corner tiles with the bytes
//       "<tag> L R C"; release; golock; unlock. Lines: "held L R C <t0> <t1>", "wrote L R C", "golock held|none",
//       "unlockstart <t>", "unlock 0x<hr> <t>", then "cook end". A held go lock is removed last.
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include "platform/ole/SafeArray.h"
#include "platform/win/FileApi.h"
#include "tests/cooker/support/HostCooker.h"

namespace cookertest {

class TileDriverCooker : public HostCooker {
 public:
  // Answers the commands above; false for a command that is not one of them.
  bool TileCommand(const std::string& command, std::istringstream& in) {
    if (command == "tiles") {
      std::string path;
      in >> path;
      put_Path(String::FromUtf8(path));
      CreateDirectoryW(String::FromUtf8(path).c_str(), nullptr);
      m_storageFormat = kovoMapCacheStorageModeExploded;
      HRESULT hr = AddLayer(u"", static_cast<ILayer*>(nullptr));
      m_currentLayerFolder = FindLayerCacheName(static_cast<ILayer*>(nullptr));
      Answer(command, m_currentLayerFolder ? hr : E_FAIL);
    } else if (command == "lock") {
      Answer(command, CreateUpdateLock(&lock_));
    } else if (command == "unlock") {
      Unlock();
    } else if (command == "golock") {
      GoLock();
    } else if (command == "gounlock") {
      Answer(command, RemoveGoLock());
    } else if (command == "supertile") {
      LONG level = 0, row = 0, column = 0;
      in >> level >> row >> column;
      const bool held = AcquireSupertileLock(column, row, level, false);
      Print("supertile %d %lld\n", held ? 1 : 0, Now());
    } else if (command == "release") {
      ReleaseSupertileLock();
      Print("release %lld\n", Now());
    } else if (command == "put") {
      LONG level = 0, row = 0, column = 0;
      std::string text;
      in >> level >> row >> column >> text;
      Answer(command, Put(level, row, column, text));
    } else if (command == "move") {
      std::string staging, bundle;
      LONG levelId = 0;
      in >> staging >> bundle >> levelId;
      m_storageFormat = kovoMapCacheStorageModeCompact;
      m_numLevels = 1;
      m_levelIds[0] = levelId;
      m_tileLevel = 0;
      Answer(command, MoveBundleFromLocalStagingToActiveCachePath(String::FromUtf8(staging), String::FromUtf8(bundle), false));
    } else if (command == "cook") {
      Cook(in);
    } else {
      return false;
    }
    return true;
  }

 private:
  static long long Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  template <class... Args>
  static void Print(const char* format, Args... args) {
    std::printf(format, args...);
    std::fflush(stdout);
  }
  static void Answer(const std::string& command, HRESULT hr) {
    Print("%s 0x%08x\n", command.c_str(), static_cast<unsigned>(hr));
  }
  void Unlock() {
    HRESULT hr = RemoveUpdateLock(lock_);
    lock_ = nullptr;
    Print("unlock 0x%08x %lld\n", static_cast<unsigned>(hr), Now());
  }
  void GoLock() {
    HRESULT hr = CreateGoLock();
    const HANDLE h = m_goLock;
    Print("golock 0x%08x %s\n", static_cast<unsigned>(hr), h && h != INVALID_HANDLE_VALUE ? "held" : "none");
  }
  HRESULT Put(LONG level, LONG row, LONG column, const std::string& text) {
    SAFEARRAY* data = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(text.size()));
    void* bytes = nullptr;
    if (!data || FAILED(SafeArrayAccessData(data, &bytes))) return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), static_cast<char*>(bytes));
    SafeArrayUnaccessData(data);
    HRESULT hr = PutTileData(nullptr, level, row, column, &data, CurrentVariantTime() + 1.0, kovoTileStateNormal, nullptr);
    SafeArrayDestroy(data);
    return hr;
  }
  void Cook(std::istringstream& in) {
    std::string tag, spec;
    LONG side = 1;
    in >> tag >> side;
    if (!lock_) Answer("lock", CreateUpdateLock(&lock_));
    while (in >> spec) {
      LONG level = 0, rows = 0, columns = 0;
      if (std::sscanf(spec.c_str(), "%d:%dx%d", &level, &rows, &columns) != 3) continue;
      for (LONG r = 0; r < rows; ++r) {
        for (LONG c = 0; c < columns; ++c) {
          const LONG row = r * 16, column = c * 16;
          if (!AcquireSupertileLock(column, row, level, false)) continue;
          const long long from = Now();
          for (LONG i = 0; i < side; ++i) {
            for (LONG j = 0; j < side; ++j) {
              const std::string bytes = tag + " L" + std::to_string(level) + " R" + std::to_string(row + i) + " C" +
                                        std::to_string(column + j);
              if (Put(level, row + i, column + j, bytes) == S_OK) Print("wrote %d %d %d\n", level, row + i, column + j);
            }
          }
          const long long to = Now();
          ReleaseSupertileLock();
          Print("held %d %d %d %lld %lld\n", level, row, column, from, to);
        }
      }
    }
    GoLock();
    Print("unlockstart %lld\n", Now());
    Unlock();
    if (m_goLock) Answer("gounlock", RemoveGoLock());
    Print("cook end\n");
  }

  HANDLE lock_ = nullptr;
};

}  // namespace cookertest
