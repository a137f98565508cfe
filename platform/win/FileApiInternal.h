#pragma once
// Pieces of the file layer that BaseKit's file helpers share; not exported.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/win/WinTypes.h"

namespace platform::detail {
// UTF-8 form of a path; false with the error set (87, 3, 123) when it has none.
bool NativePath(LPCWSTR path, std::string* out);
// The Windows error for an errno met at `path` (ENOENT: 2 or 3 by whether the folder is there).
DWORD ErrorFor(int err, const std::string& path);
// The folder of a path ("." for a bare name, "/" for the root).
std::string ParentOf(const std::string& path);
// Syncs the folder that holds path (its entries, after a file in it was made or renamed): 0, or
// the Windows error of a sync that failed.
DWORD SyncFolderOf(const std::string& path);
// FILE_ATTRIBUTE_* of a path whose lstat is `lst`.
DWORD AttributesOf(const std::string& path, const struct stat& lst);
// DeleteFileSized of a UTF-8 path, also one that no UTF-16 path spells (a name in another
// encoding); no injected failure applies.
BOOL DeleteNativeFile(const std::string& path, ULONGLONG* size);
// 64 random bits for names that many processes must never share (getrandom).
uint64_t RandomU64();
}  // namespace platform::detail
