#pragma once
// DrawKit's named file attributes: small binary values kept with a file, under their names, in
// the file's user extended attributes ("user.<name>"). They follow the file through renames;
// CopyFileW copies them along.
#include <cstdint>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

namespace WGX {

// One named value. Names are ASCII; the value is `size` bytes at `value`.
struct kovoWGXFileAttributeInfo {
  const char* name = nullptr;
  void* value = nullptr;
  uint16_t size = 0;
};

// Sets every given name on the file and keeps the file's other names. S_OK; E_INVALIDARG for a
// missing path, a record without name or value; HRESULT_FROM_WIN32 of the error otherwise:
// 2 or 3 for a missing file, 50 (ERROR_NOT_SUPPORTED) when the file system keeps no extended
// attributes. A failure can leave the records before the failing one written.
PLATFORM_API HRESULT WriteFileAttributes(const OLECHAR* path, const kovoWGXFileAttributeInfo* records, int count);

// Fills the value of each record whose name the file holds with a value of the record's size;
// the others (absent, or stored with another size) keep their bytes. S_OK when every name was present, S_FALSE when some were missing, a
// failure HRESULT as for the write (ERROR_NOT_SUPPORTED: no extended attributes here).
PLATFORM_API HRESULT ReadFileAttributes(const OLECHAR* path, kovoWGXFileAttributeInfo* records, int count);

// Whether the file system of `path` keeps user extended attributes (probes the path itself).
PLATFORM_API bool FileAttributesSupported(const OLECHAR* path);

}  // namespace WGX
