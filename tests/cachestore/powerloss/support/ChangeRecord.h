#pragma once
// The records the preloaded recorder (tests/helpers/preload/mutation_recorder.cpp) writes and the
// power-loss test reads: a head, then `textLength` and `text2Length` bytes of names or a mark,
// then `byteCount` bytes written.
#include <cstdint>

namespace powerloss {

enum RecordKind : uint32_t {
  kRoot = 1,          // inode: the folder's
  kOpen = 2,          // text: name; inode; size: 1 when the call made the file
  kWrite = 3,         // inode, offset, the bytes
  kTruncate = 4,      // inode, size
  kRename = 5,        // text: from, text2: to; size: 1 for a move that never replaces
  kLink = 6,          // text: from, text2: to
  kUnlink = 7,        // text: name
  kSync = 8,          // inode (the folder's: a folder sync)
  kSyncAll = 9,       // syncfs, sync
  kMark = 10,         // text: what the process marked
  kUnsupported = 11,  // text: a call that changed a recorded file in a way the test cannot replay
};

struct RecordHead {
  uint32_t kind;
  uint64_t inode;
  uint64_t offset;
  uint64_t size;
  uint32_t textLength;
  uint32_t text2Length;
  uint32_t byteCount;
} __attribute__((packed));

}  // namespace powerloss
