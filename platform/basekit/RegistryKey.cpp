/*
 * Owns one open key at a time and copies values out of it in the type asked for. Reads fill locals
 * first and assign the caller's variable only on success, so a default set beforehand survives a
 * failure.
 */
#include "platform/basekit/RegistryKey.h"

#include <vector>

#include "platform/win/WinError.h"

namespace {
constexpr LSTATUS kSuccess = static_cast<LSTATUS>(ERROR_SUCCESS);
}

bool RegistryKey::Open(HKEY hive, const OLECHAR* path) {
  // Closing first keeps a reopened object from leaking its earlier key.
  Close();
  return RegOpenKeyExW(hive, path, 0, KEY_READ, &key_) == kSuccess;
}

void RegistryKey::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

bool RegistryKey::GetString(const OLECHAR* name, String* value) const {
  if (!key_ || !value) return false;
  // The value may change between the two calls (a settings reload): ask again while it grows.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = REG_NONE, bytes = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &bytes) != kSuccess || type != REG_SZ) return false;
    // One unit more than reported: 10 bytes give 6 units, so 12 bytes are offered to the second
    // call.
    std::vector<OLECHAR> text(bytes / sizeof(OLECHAR) + 1, u'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(OLECHAR));
    const LSTATUS rc = RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != kSuccess || type != REG_SZ) return false;
    size_t n = bytes / sizeof(OLECHAR);
    // A stored terminator is dropped; text without one is kept whole.
    if (n > 0 && text[n - 1] == u'\0') --n;
    *value = String(text.data(), n);
    return true;
  }
  return false;
}

bool RegistryKey::GetDword(const OLECHAR* name, DWORD* value) const {
  if (!key_ || !value) return false;
  DWORD type = REG_NONE, v = 0, bytes = sizeof v;
  if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &bytes) != kSuccess) return false;
  if (type != REG_DWORD) return false;
  *value = v;
  return true;
}
