/*
 * Answers release lookups by scanning one table, the built-in rows or a test's replacement, under
 * a lock held just long enough to copy the matching row out.
 */
#include "platform/storekit/StoreKitUtil.h"

#include <mutex>
#include <optional>

namespace StoreKitUtil {
namespace {

const std::vector<ReleaseRow>& Builtin() {
  static const std::vector<ReleaseRow> rows = {
      {kovoGavrinVersion10, 10, 0, 0, kovoGeodatabaseVersion100}, {kovoGavrinVersion11, 10, 3, 0, kovoGeodatabaseVersion103},
      {kovoGavrinVersion12, 10, 5, 0, kovoGeodatabaseVersion105}, {kovoGavrinVersion13, 10, 6, 0, kovoGeodatabaseVersion106},
      {kovoGavrinVersion14, 10, 7, 0, kovoGeodatabaseVersion107}, {kovoGavrinVersion20, 10, 8, 1, kovoGeodatabaseVersion1081},
      {kovoGavrinVersion21, 11, 0, 0, kovoGeodatabaseVersion110},
  };
  return rows;
}

std::mutex g_mutex;
// Unset selects the built-in rows; an engaged but empty vector still replaces them, so each lookup
// then misses.
std::optional<std::vector<ReleaseRow>> g_test;

// Returns a copy because a reference into g_test could dangle once the lock is released. With
// duplicate releases the first row wins.
std::optional<ReleaseRow> Find(kovoGavrinVersion release) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const ReleaseRow& r : g_test ? *g_test : Builtin())
    if (r.release == release) return r;
  return std::nullopt;
}

}  // namespace

bool GetGDBVersionForGavrinVersion(kovoGavrinVersion release, LONG* major, LONG* minor, LONG* bugfix) {
  std::optional<ReleaseRow> r = Find(release);
  if (!r || !major || !minor || !bugfix) return false;
  *major = r->major;
  *minor = r->minor;
  *bugfix = r->bugfix;
  return true;
}

kovoGeodatabaseVersion GetGeodatabaseVersion(kovoGavrinVersion release) {
  std::optional<ReleaseRow> r = Find(release);
  return r ? r->geodatabase : kovoGeodatabaseVersionNone;
}

ScopedReleaseTable::ScopedReleaseTable(std::vector<ReleaseRow> rows) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_test = std::move(rows);
}

ScopedReleaseTable::~ScopedReleaseTable() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Restores the built-in rows, not an earlier override, so ending a nested instance also ends the
  // outer one's table.
  g_test.reset();
}

}  // namespace StoreKitUtil
