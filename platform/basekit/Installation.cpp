/*
 * Reads the installation settings afresh on each call, through a RegistryKey that closes itself on
 * return.
 */
#include "platform/basekit/Installation.h"

#include "platform/basekit/RegistryKey.h"

namespace KOVOSxS {

namespace {
constexpr const OLECHAR* kKey = u"Software\\KOVO\\Installation";
}

HRESULT GetCurrentInstallation(String& name, String& version) {
  name.Empty();
  version.Empty();
  RegistryKey key(HKEY_LOCAL_MACHINE, kKey);
  if (!key.IsOpen()) return S_FALSE;
  key.GetString(u"Name", &name);
  key.GetString(u"Version", &version);
  // One text alone is enough for S_OK; the one that could not be read stays empty from the start
  // of the call.
  return name.IsEmpty() && version.IsEmpty() ? S_FALSE : S_OK;
}

bool InstallUsesVersionedRegKeys() {
  RegistryKey key(HKEY_LOCAL_MACHINE, kKey);
  DWORD on = 0;
  return key.IsOpen() && key.GetDword(u"VersionedRegKeys", &on) && on == 1;
}

}  // namespace KOVOSxS
