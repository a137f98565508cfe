/*
 * Checks the names that the cache gives to level folders, bundles and single tiles, and the
 * helpers that deal with a path's separators. The tests are mostly tables of inputs and expected
 * texts, and only the row folder test touches the disk. Levels are written in decimal, while rows
 * and columns are in lower-case hexadecimal. GenerateLevel reads back what GenerateLevelSubDirName
 * writes, and is lenient about other names.
 */
#include "tessik/CacheNaming.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "platform/win/WinError.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {
std::string U8(const String& s) { return s.ToUtf8(); }
}  // namespace

// Two characters at least, padded with zeros; a minus sign counts as one of them, so -1 gives
// "L-1". The text already in `name` is replaced, not appended to.
TEST(CacheNaming, LevelFolderNames) {
  const struct {
    LONG level;
    const char* name;
  } cases[] = {{0, "L00"}, {9, "L09"}, {19, "L19"}, {123, "L123"}, {-1, "L-1"}};
  for (const auto& c : cases) {
    String name(u"previous text");
    CacheUtils::GenerateLevelSubDirName(c.level, name);
    EXPECT_EQ(U8(name), c.name) << c.level;
  }
}

// The number is read after the first upper-case L, past spaces and a sign, up to the first
// character that is no digit. "LL4" gives 0 because "L4" is what remains; a number too large stops
// at INT_MAX.
TEST(CacheNaming, LevelFromFolderName) {
  const struct {
    const char16_t* name;
    LONG level;
  } cases[] = {
      {u"L05", 5},      {u"L12_old", 12}, {u"7", 7},     {u"Lx3", 0},   {u"L", 0},
      {u"", 0},         {u"abcL3", 3},    {u"L 42", 42}, {u"L-3", -3},  {u"LL4", 0},
      {u"l07", 0},  // no upper-case L: the whole name is read
      {u"L99999999999", INT_MAX},
  };
  for (const auto& c : cases) {
    // An unlikely start value, so an expected 0 must really have been written.
    LONG level = -77;
    CacheUtils::GenerateLevel(String(c.name), level);
    EXPECT_EQ(level, c.level) << U8(String(c.name));
  }
}

// At least four hexadecimal digits each: 128 is 0080, and 65536 needs five, 10000. Negative
// numbers appear as their 32-bit pattern.
TEST(CacheNaming, BundleMetaAndArchiveNames) {
  const struct {
    LONG row, column;
    const char* stem;
  } cases[] = {
      {128, 256, "R0080C0100"},
      {0, 0, "R0000C0000"},
      {65536, 0, "R10000C0000"},
      {0x1234, 0xabcd, "R1234Cabcd"},
      {-1, 5, "RffffffffC0005"},
  };
  for (const auto& c : cases) {
    std::string stem = c.stem;
    EXPECT_EQ(U8(CacheUtils::GetBlocksFileName(c.row, c.column)), stem + ".bundle");
    EXPECT_EQ(U8(CacheUtils::GetTileMetaTableName(c.row, c.column)), stem + ".meta");
    EXPECT_EQ(U8(CacheUtils::GetTileArchive(c.row, c.column)), stem + ".zip");
  }
}

// JPEG is matched in either case, but the short word "JPG" is not known and falls to png, as do
// empty and null. Row 10 and column 11 become eight digits each, 0000000a and 0000000b.
TEST(CacheNaming, TileFileFollowsTheFormatWord) {
  const struct {
    const char16_t* format;
    const char* file;
  } cases[] = {
      {u"jpeg", "C0000000b.jpg"}, {u"JPEG", "C0000000b.jpg"}, {u"PNG8", "C0000000b.png"},
      {u"PNG", "C0000000b.png"},  {u"Lerc", "C0000000b.lerc"}, {u"MIXED", "C0000000b.png"},
      {u"JPG", "C0000000b.png"},  {u"", "C0000000b.png"},      {nullptr, "C0000000b.png"},
  };
  for (const auto& c : cases) {
    String path = CacheUtils::GetTileFile(u"/data/c/_alllayers/L03", c.format, 10, 11, false);
    EXPECT_EQ(U8(path), std::string("/data/c/_alllayers/L03/R0000000a/") + c.file);
  }
  // A slash already at the end of the level path is not doubled.
  EXPECT_EQ(U8(CacheUtils::GetTileFile(u"/data/L00/", u"PNG", 0x12345678, -2, false)),
            "/data/L00/R12345678/Cfffffffe.png");
}

TEST(CacheNaming, TileFileMakesOnlyTheRowFolder) {
  tessiktest::TempFolder temp;
  fs::path level = temp.path() / "L03";
  String levelPath = String::FromUtf8(level.string());

  // Missing level folder: nothing is made, the path still comes back.
  String path = CacheUtils::GetTileFile(levelPath, u"PNG", 10, 11, true);
  EXPECT_EQ(U8(path), (level / "R0000000a" / "C0000000b.png").string());
  EXPECT_FALSE(fs::exists(level));

  fs::create_directory(level);
  CacheUtils::GetTileFile(levelPath, u"PNG", 10, 11, false);
  EXPECT_FALSE(fs::exists(level / "R0000000a"));
  CacheUtils::GetTileFile(levelPath, u"PNG", 10, 11, true);
  EXPECT_TRUE(fs::is_directory(level / "R0000000a"));
  EXPECT_FALSE(fs::exists(level / "R0000000a" / "C0000000b.png"));
  // An existing row folder is fine.
  EXPECT_EQ(U8(CacheUtils::GetTileFile(levelPath, u"JPEG", 10, 12, true)),
            (level / "R0000000a" / "C0000000c.jpg").string());
}

// One '/' anywhere decides for '/', even with backslashes after it; a path without one gets the
// backslash.
TEST(CacheNaming, FindTrailingSlashSearchesTheWholePath) {
  const struct {
    const char16_t* path;
    OLECHAR separator;
  } cases[] = {
      {u"a/b\\c", u'/'}, {u"a\\b\\", u'\\'}, {u"abc", u'\\'}, {u"/", u'/'}, {u"", u'\\'}, {nullptr, u'\\'},
  };
  for (const auto& c : cases) {
    OLECHAR separator = u'?';
    EXPECT_EQ(FindTrailingSlash(c.path, separator), S_OK);
    EXPECT_EQ(separator, c.separator) << (c.path ? U8(String(c.path)) : "(null)");
  }
}

// The separator is the one found by the rule above, and its whole trailing run goes. "a/b\" keeps
// its backslash because '/' is that path's separator, and "///" ends up empty.
TEST(CacheNaming, RemoveTrailingSlashRemovesOnlyThePathsSeparator) {
  const struct {
    const char16_t* path;
    const char16_t* result;
  } cases[] = {
      {u"a/b//", u"a/b"}, {u"c:\\x\\\\", u"c:\\x"}, {u"a/b\\", u"a/b\\"}, {u"a/b", u"a/b"},
      {u"///", u""},      {u"", u""},
  };
  for (const auto& c : cases) {
    String path(c.path);
    EXPECT_EQ(RemoveTrailingSlash(path), S_OK);
    EXPECT_EQ(U8(path), U8(String(c.result))) << U8(String(c.path));
  }
}
