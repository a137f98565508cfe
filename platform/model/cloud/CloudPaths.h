#pragma once
// The one path resolver of the cloud stores (see CloudStorage.h for the rules).
#include <string>
#include <string_view>

#include "platform/Export.h"
#include "platform/win/WinError.h"

namespace cloud {
// The absolute form of `path` seen from the absolute folder `current`: "/" or "/a/b".
// E_INVALIDARG for an empty path, a NUL, or ".." above the root.
PLATFORM_API HRESULT ResolvePath(std::u16string_view current, std::u16string_view path, std::u16string* out);
// The same for UTF-8 store paths.
PLATFORM_API HRESULT ResolvePath8(std::string_view current, std::string_view path, std::string* out);
// "/a/b" + "c" -> "/a/b/c"; "/" + "c" -> "/c".
PLATFORM_API std::string JoinPath(const std::string& folder, const std::string& name);
}  // namespace cloud
