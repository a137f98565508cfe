#pragma once
// Small helpers for bundle table tests: tiles in memory streams and a table bound to a temp folder.
#include <gtest/gtest.h>

#include <vector>

#include "platform/storekit/support/RecordFiles.h"
#include "tessik/TilesTable.h"

namespace bundletest {

inline std::vector<uint8_t> Tile(int row, int col, size_t length) {
  return storetest::RecordBytes(row * 100000 + col, 7, length);
}

// Through a memory blob stream (support/BundleFixture.cpp keeps the stream headers apart from
// the file API's, whose LARGE_INTEGER differs).
HRESULT Put(CacheUtils::TilesTable& t, int row, int col, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Get(CacheUtils::TilesTable& t, int row, int col, HRESULT* hr = nullptr);

// A bundle of the box rows 128..255, columns 256..383 in its own folder (the kind chosen).
struct BundleCase {
  bool inlineKind;
  const char* name;
};

inline void MakeBundle(CacheUtils::TilesTable& t, const String& folder, bool inlineKind, LONG packet = 128) {
  t.SetInlineBundles(inlineKind);
  if (inlineKind) t.SetBoundingBox(256, 128, 256 + packet - 1, 128 + packet - 1);
  ASSERT_EQ(t.Create(folder.c_str(), nullptr, 256, 256 + packet - 1, 128, 128 + packet - 1, packet), S_OK);
}

// Opens the bundle of that box (R0080C0100) in the folder, giving the inline kind its box.
inline void OpenBundle(CacheUtils::TilesTable& t, const String& folder, bool inlineKind, bool readOnly = true) {
  t.SetInlineBundles(inlineKind);
  t.SetBoundingBox(256, 128, 383, 255);
  ASSERT_EQ(t.Open(folder.c_str(), 128, 256, readOnly, false), S_OK);
}

}  // namespace bundletest
