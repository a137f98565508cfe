#include "tessik/Module.h"

#include "platform/basekit/Resources.h"
#include "resources/StringTable.h"

HMODULE g_hModule = nullptr;
HMODULE g_hResModule = nullptr;

BOOL DllMain(HMODULE module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
    g_hModule = module;
    g_hResModule = KOVOLocale::LoadLocalizedRes(module);
    if (!g_hResModule) g_hResModule = g_hModule;
  } else if (reason == DLL_PROCESS_DETACH) {
    if (g_hResModule != g_hModule) FreeLibrary(g_hResModule);
    // Messages of later static destructors come from the English table, never a freed catalog,
    // and a second detach has nothing left to free.
    g_hResModule = g_hModule;
  }
  return TRUE;
}

namespace {
// The loader's part: find our handle, give it the English table (the fallback of every
// localized catalog), then run the entry point.
__attribute__((constructor)) void OnLoad() {
  HMODULE self = GetModuleHandleForAddress(reinterpret_cast<const void*>(&OnLoad));
  size_t count = 0;
  const StringTableEntry* table = TessikResources::EnglishStringTable(&count);
  RegisterStringTable(self, table, count);
  DllMain(self, DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void OnUnload() { DllMain(g_hModule, DLL_PROCESS_DETACH, nullptr); }
}  // namespace
