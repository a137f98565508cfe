#pragma once
// Modules and their string tables, in place of the loader's module handles and RT_STRING resources.
// A module handle is the address of a registered module record; the library registers its
// compiled-in English table under its own handle at load.
#include <cstddef>

#include "platform/basekit/String.h"
#include "platform/win/Locale.h"

struct StringTableEntry {
  UINT id;
  const char16_t* text;
};

// The handle of the shared object (or executable) that contains `address` (dladdr); stable per object.
PLATFORM_API HMODULE GetModuleHandleForAddress(const void* address);
// The file path of a module, UTF-16; empty when unknown.
PLATFORM_API String GetModuleFileName(HMODULE module);
// Gives a module its compiled-in string table (entries must live as long as the module).
PLATFORM_API void RegisterStringTable(HMODULE module, const StringTableEntry* entries, size_t count);
// Loads entry `id` of the module's table; false (out emptied) when there is none.
PLATFORM_API bool LoadStringResource(HMODULE module, UINT id, String* out);
PLATFORM_API void DisableThreadLibraryCalls(HMODULE module);
// Frees a module that LoadLocalizedRes returned; TRUE on success.
PLATFORM_API BOOL FreeLibrary(HMODULE module);

namespace KOVOLocale {
// Finds the localized message catalog of `module` for the current locale; null when there is none.
PLATFORM_API HMODULE LoadLocalizedRes(HMODULE module);
// The locale that user texts follow (for GetLocaleInfoW): the user's, LOCALE_USER_DEFAULT.
PLATFORM_API LCID GetLocale();
// Whether the user's language is written right to left (Arabic, Hebrew, Persian, Urdu, ...),
// by the language of the user's locale name (platform/win/Locale.h).
PLATFORM_API bool IsRightToLeft();
}
