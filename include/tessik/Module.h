#pragma once
// The library's start and stop and its two process-wide module handles. Loading the shared
// object runs DllMain with reason 1 (attach), unloading it with reason 0 (detach).
#include "platform/win/WinTypes.h"
#include "tessik/Export.h"

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;

// The library's own module handle, kept from process attach.
TESSIK_API extern HMODULE g_hModule;
// The module whose string table supplies message texts: the localized catalog for the current
// locale, or g_hModule itself when there is none.
TESSIK_API extern HMODULE g_hResModule;

// Always TRUE.
TESSIK_API BOOL DllMain(HMODULE module, DWORD reason, void* reserved);
