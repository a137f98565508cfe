/*
 * Builds registry value names from a directory kind and answers both questions from one per-user
 * key. A value that cannot be read gives the default: no folder, or output left on.
 */
#include "platform/com/ObjectHelpers.h"
#include "platform/model/environment/DirectorySettings.h"

#include "platform/basekit/String.h"
#include "platform/basekit/RegistryKey.h"

namespace {

constexpr const OLECHAR* kKey = u"Software\\KOVO\\Tessik\\Directories";

// Kind 2 gives "Directory2" with an empty suffix and "Directory2Disabled" with the other.
String ValueName(kovoDirectoryKind kind, const OLECHAR* suffix) {
  return String::Format(u"Directory%d%s", static_cast<int>(kind), suffix);
}

// Read on every call: the settings can be reloaded while the process runs.
class DirectorySettings final : public ComObject<IDirectorySettings> {
 public:
  HRESULT get_Directory(kovoDirectoryKind kind, BSTR* folder) override {
    if (!folder) return E_POINTER;
    String value;
    RegistryKey key(HKEY_CURRENT_USER, kKey);
    if (!key.GetString(ValueName(kind, u""), &value)) value.Empty();
    return OutText(value.view(), folder);
  }
  HRESULT IsOutputDisabled(kovoDirectoryKind kind, LONG reserved) override {
    if (reserved != 0) return E_INVALIDARG;
    DWORD off = 0;
    RegistryKey key(HKEY_CURRENT_USER, kKey);
    // S_FALSE is also a success code, so callers must compare with S_OK, not use SUCCEEDED.
    return key.GetDword(ValueName(kind, u"Disabled"), &off) && off != 0 ? S_OK : S_FALSE;
  }
};

}  // namespace

QZ_REGISTER_CLASS(DirectorySettings, kDirectorySettingsClass, u"kovoSystem.DirectorySettings");
