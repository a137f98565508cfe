// The product releases and the geodatabase releases they read.
#include <gtest/gtest.h>

#include "platform/storekit/StoreKitUtil.h"

// The rows take the known releases at both ends, 0 and 6, and the numbers one step outside them,
// -1 and 7, where a lookup that misses its bounds would read past the table.
TEST(ReleaseTable, GeodatabaseReleasesByProductRelease) {
  struct Case {
    int release;
    bool known;
    LONG major, minor, bugfix;
    kovoGeodatabaseVersion version;
  } cases[] = {
      {0, true, 10, 0, 0, kovoGeodatabaseVersion100},   {4, true, 10, 7, 0, kovoGeodatabaseVersion107},
      {5, true, 10, 8, 1, kovoGeodatabaseVersion1081},  {6, true, 11, 0, 0, kovoGeodatabaseVersion110},
      {-1, false, 0, 0, 0, kovoGeodatabaseVersionNone}, {7, false, 0, 0, 0, kovoGeodatabaseVersionNone},
  };
  for (const Case& k : cases) {
    // No row expects -5, so a refused lookup that still wrote its result would show.
    LONG major = -5, minor = -5, bugfix = -5;
    const auto r = static_cast<kovoGavrinVersion>(k.release);
    EXPECT_EQ(k.known, StoreKitUtil::GetGDBVersionForGavrinVersion(r, &major, &minor, &bugfix)) << k.release;
    if (k.known) {
      EXPECT_EQ(k.major, major);
      EXPECT_EQ(k.minor, minor);
      EXPECT_EQ(k.bugfix, bugfix);
    } else {
      EXPECT_EQ(-5, major) << "untouched";
    }
    EXPECT_EQ(k.version, StoreKitUtil::GetGeodatabaseVersion(r)) << k.release;
  }
  LONG v = 0;
  // One null out argument is enough to make the lookup return false.
  EXPECT_FALSE(StoreKitUtil::GetGDBVersionForGavrinVersion(kovoGavrinVersion10, &v, nullptr, &v));

  {
    // While this object lives, its one row replaces the whole table instead of adding to it, so
    // release 20 has no entry inside the block and gets its usual one back after it.
    StoreKitUtil::ScopedReleaseTable table({{kovoGavrinVersion10, 9, 9, 9, kovoGeodatabaseVersion106}});
    LONG major = 0, minor = 0, bugfix = 0;
    EXPECT_TRUE(StoreKitUtil::GetGDBVersionForGavrinVersion(kovoGavrinVersion10, &major, &minor, &bugfix));
    EXPECT_EQ(9, major);
    EXPECT_EQ(kovoGeodatabaseVersionNone, StoreKitUtil::GetGeodatabaseVersion(kovoGavrinVersion20));
  }
  EXPECT_EQ(kovoGeodatabaseVersion1081, StoreKitUtil::GetGeodatabaseVersion(kovoGavrinVersion20)) << "back after the scope";
}
