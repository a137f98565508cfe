#pragma once
// Which geodatabase release each product release reads (the table in
// platform/model/geodatabase/DataSources.h).
#include <vector>

#include "platform/Export.h"
#include "platform/model/geodatabase/DataSources.h"

namespace StoreKitUtil {

struct ReleaseRow {
  kovoGavrinVersion release;
  LONG major, minor, bugfix;  // its geodatabase release
  kovoGeodatabaseVersion geodatabase;
};

// The geodatabase release that `release` reads; false (outputs untouched) for a release the
// table does not hold or a null output.
PLATFORM_API bool GetGDBVersionForGavrinVersion(kovoGavrinVersion release, LONG* major, LONG* minor, LONG* bugfix);
// kovoGeodatabaseVersionNone (-1) for a release the table does not hold.
PLATFORM_API kovoGeodatabaseVersion GetGeodatabaseVersion(kovoGavrinVersion release);

// Test hook: the table is `rows` while this lives. Process-wide; one at a time.
class PLATFORM_API ScopedReleaseTable {
 public:
  explicit ScopedReleaseTable(std::vector<ReleaseRow> rows);
  ~ScopedReleaseTable();
  ScopedReleaseTable(const ScopedReleaseTable&) = delete;
  ScopedReleaseTable& operator=(const ScopedReleaseTable&) = delete;
};

}  // namespace StoreKitUtil
