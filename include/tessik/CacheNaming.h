#pragma once
// Names of the folders and files of a tile cache: level folders "L%02d", exploded row folders
// "R%08x" with tile files "C%08x.<ext>", and bundle, meta and archive files named by the row and
// column of their first tile. Numbers are signed 32-bit; hex digits are lower case, padded to
// the width and longer when the value needs more (a negative value prints 8 digits).
#include "platform/basekit/String.h"
#include "tessik/Export.h"

namespace CacheUtils {
// name = "L%02d" of the level id (L00, L07, L123).
TESSIK_API void GenerateLevelSubDirName(LONG levelId, String& name);
// level = the number after the first 'L' of the name (the whole name when there is none), read
// like atoi: leading blanks, an optional sign, digits; 0 when no digit comes first.
TESSIK_API void GenerateLevel(const String& levelFolderName, LONG& level);
// <level folder>/R%08x(row)/C%08x(column).<jpg|lerc|png>; the extension follows the tile format
// word ("JPEG", "LERC", anything else PNG), matched without regard to case. With
// createRowFolder the row folder is made when missing (one level; a failure is ignored).
TESSIK_API String GetTileFile(const OLECHAR* levelFolder, const OLECHAR* tileFormat, LONG row, LONG column,
                              bool createRowFolder);
TESSIK_API String GetBlocksFileName(LONG row, LONG column);     // "R%04xC%04x.bundle"
TESSIK_API String GetTileMetaTableName(LONG row, LONG column);  // "R%04xC%04x.meta"
TESSIK_API String GetTileArchive(LONG row, LONG column);        // "R%04xC%04x.zip"
}  // namespace CacheUtils

// separator = '/' when the path holds a '/' anywhere, else '\'. Always S_OK.
TESSIK_API HRESULT FindTrailingSlash(const OLECHAR* path, OLECHAR& separator);
// Removes every trailing '/' when the path holds a '/' anywhere, else every trailing '\'.
// Always S_OK.
TESSIK_API HRESULT RemoveTrailingSlash(String& path);
