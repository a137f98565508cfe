/*
 * Converts text between UTF-16 and UTF-8 and compares UTF-16 text without regard to case. Both
 * conversions decode one code point at a time, put U+FFFD in place of what is malformed, and pass
 * the result to an append helper that therefore gets only valid code points. Comparison folds each
 * code unit through a fixed table and uses no locale.
 */
#include "platform/win/Utf.h"


namespace {
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC takes this branch and becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // The remaining 20 bits are split into two halves of ten. U+1F600 leaves 0xF600, giving the
    // pair D83D DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}
}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The bounds test comes first, so a high surrogate at the very end counts as unpaired.
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    size_t need;
    char32_t cp;
    // The smallest code point that needs this many bytes, used below to reject overlong forms: C0
    // 80 decodes to 0, which is under 0x80.
    char32_t min;
    if ((b & 0xE0) == 0xC0) { need = 1; cp = b & 0x1F; min = 0x80; }
    else if ((b & 0xF0) == 0xE0) { need = 2; cp = b & 0x0F; min = 0x800; }
    else if ((b & 0xF8) == 0xF0) { need = 3; cp = b & 0x07; min = 0x10000; }
    else { AppendUtf16(out, kReplacement); ++i; continue; }
    size_t j = 1;
    for (; j <= need && i + j < n; ++j) {
      if ((s[i + j] & 0xC0) != 0x80) break;
      cp = (cp << 6) | (s[i + j] & 0x3F);
    }
    if (j <= need) {  // truncated or interrupted sequence: replace what was consumed
      AppendUtf16(out, kReplacement);
      // Skips the lead byte and the continuation bytes accepted so far, but not the byte that
      // broke the sequence. E2 82 41 thus gives U+FFFD followed by A.
      i += j;
      continue;
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    AppendUtf16(out, cp);
    i += need + 1;
  }
  return out;
}

size_t u16len(const char16_t* s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

char16_t FoldCase(char16_t c) {
  // A fixed table, independent of the process locale, so matching never changes with LANG.
  auto lower = [](char32_t x) -> char32_t {
    if (x >= 'A' && x <= 'Z') return x + 32;
    if (x < 0xC0) return x;
    if (x <= 0xDE) return x == 0xD7 ? x : x + 0x20;
    // In these blocks capital and small letters alternate. Capitals are even here and odd from
    // 0x139 and 0x179, hence the changing parity tests.
    if (x >= 0x100 && x <= 0x137) return (x % 2 == 0) ? x + 1 : x;
    if (x >= 0x139 && x <= 0x148) return (x % 2 == 1) ? x + 1 : x;
    if (x >= 0x14A && x <= 0x177) return (x % 2 == 0) ? x + 1 : x;
    if (x == 0x178) return 0xFF;
    if (x >= 0x179 && x <= 0x17E) return (x % 2 == 1) ? x + 1 : x;
    // 0x3A2 is an unassigned gap in the Greek capitals, so it folds to itself.
    if (x >= 0x391 && x <= 0x3A9 && x != 0x3A2) return x + 0x20;
    if (x >= 0x400 && x <= 0x40F) return x + 0x50;
    if (x >= 0x410 && x <= 0x42F) return x + 0x20;
    if (x >= 0xFF21 && x <= 0xFF3A) return x + 0x20;
    return x;
  };
  return static_cast<char16_t>(lower(c));
}

// Orders by folded code unit, not by language rules, and a prefix sorts before the longer text.
// Surrogates are compared as they stand, so characters above U+FFFF sort before those from U+E000
// to U+FFFF.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t x = FoldCase(a[i]);
    char16_t y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}
