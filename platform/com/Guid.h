#pragma once
// GUIDs: parsed at compile time from the braced text form, printed in both text forms.
#include <cstring>
#include <functional>
#include <string>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
  friend constexpr bool operator<(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
    return false;
  }
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;
using REFGUID = const GUID&;

constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace guid_detail {
constexpr int HexValue(char c) {
  return (c >= '0' && c <= '9') ? c - '0'
         : (c >= 'a' && c <= 'f') ? c - 'a' + 10
         : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                  : throw "bad hex digit in GUID literal";
}
constexpr uint64_t HexField(const char* s, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 4) | static_cast<uint64_t>(HexValue(s[i]));
  return v;
}
}  // namespace guid_detail

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" or the same without braces; a bad literal fails to compile
// when used in a constant expression.
constexpr GUID MakeGuid(const char* text) {
  const char* s = text[0] == '{' ? text + 1 : text;
  GUID g{};
  g.Data1 = static_cast<uint32_t>(guid_detail::HexField(s, 8));
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "bad GUID literal";
  g.Data2 = static_cast<uint16_t>(guid_detail::HexField(s + 9, 4));
  g.Data3 = static_cast<uint16_t>(guid_detail::HexField(s + 14, 4));
  g.Data4[0] = static_cast<uint8_t>(guid_detail::HexField(s + 19, 2));
  g.Data4[1] = static_cast<uint8_t>(guid_detail::HexField(s + 21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(guid_detail::HexField(s + 24 + 2 * i, 2));
  return g;
}

// "{00A5CB41-52DA-11D0-A8F2-00608C85EDE5}": upper case, braced (the registry's form).
PLATFORM_API std::u16string GuidToBracedString(const GUID& g);
// "00a5cb41-52da-11d0-a8f2-00608c85ede5": 36 lower-case characters (the UUID form).
PLATFORM_API std::u16string GuidToUuidString(const GUID& g);
// Accepts either form, any case; false for anything else.
PLATFORM_API bool GuidFromString(const std::u16string& text, GUID* out);

struct GuidHash {
  size_t operator()(const GUID& g) const noexcept {
    uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
  }
};
