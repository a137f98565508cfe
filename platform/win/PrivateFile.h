#pragma once
// Files that hold a secret (a password): read only when nobody but their owner can read them.
#include <cstddef>
#include <string>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

namespace platform {
// The bytes of a regular file (not a link) that belongs to this process's user and that neither
// its group nor others may read or write. E_ACCESSDENIED for any other file, the open's error
// when there is none, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) beyond maxBytes. `out` is
// untouched on failure.
PLATFORM_API HRESULT ReadPrivateFile(const OLECHAR* path, size_t maxBytes, std::string* out);
}  // namespace platform
