#pragma once
// BaseKit's side-by-side installation names (KOVOSxS): which installation of the product this
// process belongs to, for the settings keys that are kept per installation. Here they come from
// the settings (platform/win/Registry.h):
//
//   [HKEY_LOCAL_MACHINE\Software\KOVO\Installation]
//   Name = Server                 the first text
//   Version = 11.3                the second text
//   VersionedRegKeys = dword:1    whether the installation's keys carry the name alone
//
// Without them both texts are empty and the keys are the unmapped ones.
#include "platform/Export.h"
#include "platform/basekit/String.h"

namespace KOVOSxS {
// S_OK with the two texts; S_FALSE and empty texts when no installation is set.
PLATFORM_API HRESULT GetCurrentInstallation(String& name, String& version);
PLATFORM_API bool InstallUsesVersionedRegKeys();
}  // namespace KOVOSxS
