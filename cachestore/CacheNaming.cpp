/*
 * Builds the names of level folders, tile files and bundles from numbers, and reads a level number
 * back from its folder name. Rows and columns are written in hexadecimal, levels in decimal. The
 * path helpers at the end work out the separator from the path itself.
 */
#include "tessik/CacheNaming.h"

#include <cstdarg>
#include <cstdio>

#include "platform/basekit/FileSystemPath.h"
#include "platform/win/FileApi.h"
#include "platform/win/WinError.h"

namespace {
// The patterns are ASCII with only integer conversions, so a narrow printf widened code unit
// by code unit gives the same text without a pass through the wide formatter.
__attribute__((format(printf, 1, 2))) String FormatAscii(const char* pattern, ...) {
  char buffer[268];
  va_list args;
  va_start(args, pattern);
  int n = std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  if (n < 0) return String();
  // vsnprintf returns the length the whole text would have had, so a longer text is cut to the 267
  // characters that fit before the terminator.
  if (n >= static_cast<int>(sizeof buffer)) n = sizeof buffer - 1;
  std::u16string text(buffer, buffer + n);
  return String(std::move(text));
}

// %x expects an unsigned argument; a negative value comes out as its two's complement, -1 as
// ffffffff.
unsigned Hex(LONG value) { return static_cast<unsigned>(value); }

}  // namespace

namespace CacheUtils {

void GenerateLevelSubDirName(LONG levelId, String& name) {
  name.Empty();
  name = FormatAscii("L%02d", levelId);
}

void GenerateLevel(const String& levelFolderName, LONG& level) {
  // "L12" gives 12; a name without an upper-case L is read as a number from its start.
  LONG at = levelFolderName.Find(u'L');
  String number = at < 0 ? levelFolderName : levelFolderName.Mid(at + 1);
  level = number.AsLong();
}

String GetTileFile(const OLECHAR* levelFolder, const OLECHAR* tileFormat, LONG row, LONG column,
                   bool createRowFolder) {
  FileSystemPath path(levelFolder);
  path.Append(FormatAscii("R%08x", Hex(row)));
  if (createRowFolder && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    CreateDirectoryW(path.c_str(), nullptr);
  }
  const char* pattern = "C%08x.png";
  // A null or unlisted format keeps the png pattern.
  std::u16string_view format = tileFormat ? std::u16string_view(tileFormat) : std::u16string_view();
  if (EqualsNoCase(format, u"JPEG")) {
    pattern = "C%08x.jpg";
  } else if (EqualsNoCase(format, u"LERC")) {
    pattern = "C%08x.lerc";
  }
  path.Append(FormatAscii(pattern, Hex(column)));
  return path.GetPath();
}

// Row 128 and column 256 give "R0080C0100.bundle". Four digits are a minimum, so larger numbers
// lengthen the name.
String GetBlocksFileName(LONG row, LONG column) { return FormatAscii("R%04xC%04x.bundle", Hex(row), Hex(column)); }

String GetTileMetaTableName(LONG row, LONG column) { return FormatAscii("R%04xC%04x.meta", Hex(row), Hex(column)); }

String GetTileArchive(LONG row, LONG column) { return FormatAscii("R%04xC%04x.zip", Hex(row), Hex(column)); }

}  // namespace CacheUtils

HRESULT FindTrailingSlash(const OLECHAR* path, OLECHAR& separator) {
  std::u16string_view p = path ? std::u16string_view(path) : std::u16string_view();
  separator = p.find(u'/') != std::u16string_view::npos ? u'/' : u'\\';
  return S_OK;
}

HRESULT RemoveTrailingSlash(String& path) {
  // One forward slash anywhere makes '/' the separator to strip; "a/b//" becomes "a/b".
  std::u16string& p = path.str();
  const OLECHAR slash = p.find(u'/') != std::u16string::npos ? u'/' : u'\\';
  while (!p.empty() && p.back() == slash) p.pop_back();
  return S_OK;
}
