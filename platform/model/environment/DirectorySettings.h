#pragma once
// The directory settings object: where the product keeps the folders of each kind of output and
// whether that output is switched off, read from the settings store (platform/win/Registry.h)
// under HKEY_CURRENT_USER "Software\KOVO\Tessik\Directories":
//
//   Directory<kind>         REG_SZ, the folder of that kind (e.g. "Directory2" for caches)
//   Directory<kind>Disabled dword, non-zero switches output of that kind off
//
// Kinds are 32-bit numbers; kind 2 is the folder of all tile caches.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"

enum kovoDirectoryKind : int32_t {
  kovoDirectoryCaches = 2,
};

QZ_INTERFACE(IDirectorySettings, IUnknown, "{DD0B4F21-4986-4579-B41A-E21E02ADF0A6}")
  // The folder of the kind; an empty text when none is set.
  virtual HRESULT get_Directory(kovoDirectoryKind kind, BSTR* folder) = 0;
  // S_OK when output of the kind is switched off, S_FALSE when it is not. `reserved` must be 0
  // (E_INVALIDARG otherwise).
  virtual HRESULT IsOutputDisabled(kovoDirectoryKind kind, LONG reserved) = 0;
};

constexpr CLSID kDirectorySettingsClass = MakeGuid("{51324035-E59B-4FD4-B809-A28F13BAE5CB}");  // "kovoSystem.DirectorySettings"
