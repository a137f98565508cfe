#pragma once
// What a crash could leave of a folder whose changes were recorded (tests/helpers/preload/
// mutation_recorder.cpp), under two models of the disk:
//
//  - ext4 data=ordered: changes of names, sizes and block allocations reach the disk in the order
//    they were made, as a prefix of the journal, and every sync commits the journal so far; a
//    block allocated in the kept prefix holds at least the bytes that allocated it; a block
//    overwritten since its file was last synced holds any of its versions since.
//  - strict: a name change survives only once its folder is synced (until then any subset of the
//    changes since the last folder sync survives, in order); a file's size and every block written
//    since the file was last synced may each be any of their versions since.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cachestore/powerloss/support/ChangeRecord.h"

namespace powerloss {

struct Event {
  uint32_t kind = 0;
  uint64_t inode = 0, offset = 0, size = 0;
  std::string text, text2;
  std::vector<uint8_t> bytes;
};

struct Trace {
  uint64_t root = 0;  // the folder's inode
  std::vector<Event> events;
  // False (and why) for a record file that is cut short or damaged.
  bool Read(const std::string& path, std::string* error);
};

enum class Model { kExt4Ordered, kStrict };
const char* ModelName(Model model);

// A folder as bytes: every name in it and its file's content.
using Files = std::map<std::string, std::vector<uint8_t>>;

struct Generated {
  size_t crashPoints = 0;  // moments between two changes where the crash falls
  size_t states = 0;       // distinct states handed to the check
};

// Hands `check` states a crash could leave under `model` after each change of the trace, `at`
// being the index of the last event that happened (-1: before the first). Every crash point gets
// its oldest and its newest state, and random ones in between while the states stay within
// `budget`; a state met twice at one point is checked once.
Generated Generate(const Trace& trace, Model model, size_t budget, uint32_t seed,
                   const std::function<void(long at, const Files& files)>& check);

// The folder as the run left it, with nothing lost: what the real folder must hold.
Files FinalFiles(const Trace& trace);

// Writes the files into an empty folder.
void Materialize(const Files& files, const std::string& folder);

}  // namespace powerloss
