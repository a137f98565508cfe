/*
 * Prints GUIDs as text and parses such text at run time. Both printers share one formatter and
 * differ in letter case and braces. The parser drops the braces, gathers sixteen bytes in text
 * order and only then builds the fields, so the result does not depend on the machine's byte
 * order.
 */
#include "platform/com/Guid.h"

#include <cstdio>

namespace {
std::u16string Widen(const char* s) {
  std::u16string out;
  while (*s) out.push_back(static_cast<char16_t>(*s++));
  return out;
}

std::u16string Format(const GUID& g, bool upper) {
  // The text is 36 characters and a terminator, so it fits.
  char buf[40];
  const char* fmt = upper ? "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"
                          : "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x";
  std::snprintf(buf, sizeof buf, fmt, g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return Widen(buf);
}

int Hex(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}
}  // namespace

std::u16string GuidToBracedString(const GUID& g) {
  std::u16string out;
  out.reserve(38);
  out.push_back(u'{');
  out.append(Format(g, true));
  out.push_back(u'}');
  return out;
}
std::u16string GuidToUuidString(const GUID& g) { return Format(g, false); }

bool GuidFromString(const std::u16string& text, GUID* out) {
  if (!out) return false;
  std::u16string s = text;
  // Braces come off only as a pair; with a single one the length or digit checks fail.
  if (s.size() == 38 && s.front() == u'{' && s.back() == u'}') s = s.substr(1, 36);
  if (s.size() != 36) return false;
  uint8_t bytes[16];
  int bi = 0;
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != u'-') return false;
      ++i;
      continue;
    }
    // The digit groups have even lengths (8, 4, 4, 4, 12), so a pair never straddles a dash and i
    // + 1 stays within the 36 characters.
    int hi = Hex(s[i]), lo = Hex(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[bi++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  GUID g{};
  // The first text byte is the highest: "00A5CB41" gives 0x00A5CB41.
  g.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  *out = g;
  return true;
}
