#pragma once
// BaseKit's reader of one registry key, over the registry calls of platform/win/Registry.h.
#include "platform/Export.h"
#include "platform/basekit/String.h"
#include "platform/win/Registry.h"

class PLATFORM_API RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(HKEY hive, const OLECHAR* path) { Open(hive, path); }
  ~RegistryKey() { Close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  bool Open(HKEY hive, const OLECHAR* path);
  void Close();
  bool IsOpen() const { return key_ != nullptr; }
  // False when the key is not open, the value is missing or of another type.
  bool GetString(const OLECHAR* name, String* value) const;
  bool GetDword(const OLECHAR* name, DWORD* value) const;

 private:
  HKEY key_ = nullptr;
};
