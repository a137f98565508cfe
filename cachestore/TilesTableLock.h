#pragma once
// The held update lock of a tiles table, shared by the table's copies.
#include "platform/basekit/String.h"
#include "platform/win/WinTypes.h"
#include "tessik/TilesTable.h"

class VFileNG;

struct CacheUtils::TilesTable::LockState {
  HANDLE handle = nullptr;  // the open ".lock" file, or null
  String path;              // its path; empty when none is held
  LockState() = default;
  LockState(const LockState&) = delete;
  LockState& operator=(const LockState&) = delete;
  // The last table to let go of a held lock releases it (also when it is assigned over).
  ~LockState();
};

namespace CacheUtils {
// Creates a legacy bundle whose 16-byte user header holds the box (minRow, maxRow, minCol, maxCol,
// little-endian) from the moment it appears under its name.
bool CreateWithBox(VFileNG& file, LONG minRow, LONG maxRow, LONG minCol, LONG maxCol);
// A legacy compaction killed between its moves left the bundle or its index under another name;
// this puts back the old pair, or completes the new one, whichever the moves had reached.
void FinishInterruptedCompaction(const String& bundlePath);
}  // namespace CacheUtils
