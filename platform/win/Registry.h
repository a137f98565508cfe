#pragma once
// The registry, read only, over a settings file.
//
// The file is UTF-8, INI-like; a section names a hive and a key path, lines below it give values:
//
//   ; comment (also '#')
//   [HKEY_CURRENT_USER\Software\KOVO\Settings]      (HKCU and HKLM also name the hives)
//   DisableAutoDeleteFolder = dword:1               (decimal, or hex with 0x: dword:0x20)
//   ServerLogFile = /var/log/tessik/server.log      (a REG_SZ; surrounding blanks are dropped)
//   Title = "  kept as written  "                   (quotes keep blanks; \" and \\ inside)
//
// It is found at $TESSIK_SETTINGS_FILE, else $XDG_CONFIG_HOME/tessik/settings.ini, else
// ~/.config/tessik/settings.ini; a missing file is an empty registry. It is read on first use and
// again after platform::ReloadSettings. Key paths and value names match without regard to case;
// "/" in a key path stands for "\". Malformed lines are skipped. Tests set and remove values in
// memory (platform::SetRegistry*ForTest); those win over the file until cleared.
#include <cstdint>
#include <string>

#include "platform/Export.h"
#include "platform/win/WinError.h"
#include "platform/win/WinTypes.h"

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;
using LSTATUS = LONG;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;

constexpr LSTATUS ERROR_MORE_DATA = 234;

// ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a key without values or subkeys, ERROR_ACCESS_DENIED
// when write access is asked for, ERROR_INVALID_HANDLE / ERROR_INVALID_PARAMETER for bad arguments.
PLATFORM_API LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
// Sizes are in bytes; a REG_SZ is handed out with its terminator. With `data` null only the type and
// size are given; a buffer too small gives ERROR_MORE_DATA and the size needed.
PLATFORM_API LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                                      DWORD* dataBytes);
PLATFORM_API LSTATUS RegCloseKey(HKEY key);

// The original smart key holder (the parts of it in use).
class PLATFORM_API CRegKey {
 public:
  CRegKey() = default;
  ~CRegKey() { Close(); }
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;
  LSTATUS Open(HKEY parent, LPCWSTR keyName, REGSAM access = KEY_READ);
  LSTATUS Close();
  // `chars` in: buffer size in characters; out: characters stored or needed, terminator included.
  LSTATUS QueryStringValue(LPCWSTR valueName, LPWSTR value, ULONG* chars);
  LSTATUS QueryDWORDValue(LPCWSTR valueName, DWORD& value);
  HKEY m_hKey = nullptr;
};

namespace platform {
// Re-reads the settings file (its location too) now.
PLATFORM_API void ReloadSettings();
// The file that was (or will be) read.
PLATFORM_API std::u16string SettingsFilePath();
PLATFORM_API void SetRegistryStringForTest(HKEY hive, const OLECHAR* keyPath, const OLECHAR* name, const OLECHAR* value);
PLATFORM_API void SetRegistryDwordForTest(HKEY hive, const OLECHAR* keyPath, const OLECHAR* name, DWORD value);
// Hides a value (also one of the file) until the test values are cleared.
PLATFORM_API void RemoveRegistryValueForTest(HKEY hive, const OLECHAR* keyPath, const OLECHAR* name);
PLATFORM_API void ClearRegistryTestValues();

// Clears the test values when it goes out of scope.
class ScopedRegistryTestValues {
 public:
  ScopedRegistryTestValues() = default;
  ~ScopedRegistryTestValues() { ClearRegistryTestValues(); }
  ScopedRegistryTestValues(const ScopedRegistryTestValues&) = delete;
  ScopedRegistryTestValues& operator=(const ScopedRegistryTestValues&) = delete;
};
}  // namespace platform
