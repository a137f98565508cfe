#pragma once
// The held update lock of a tiles table, shared by the table's copies.
#include "platform/basekit/String.h"
#include "platform/win/WinTypes.h"
#include "tessik/TilesTable.h"

struct CacheUtils::TilesTable::LockState {
  HANDLE handle = nullptr;  // the open ".lock" file, or null
  String path;              // its path; empty when none is held
  LockState() = default;
  LockState(const LockState&) = delete;
  LockState& operator=(const LockState&) = delete;
  // The last table to let go of a held lock releases it (also when it is assigned over).
  ~LockState();
};
