/*
 * Searches, cuts, folds and parses UTF-16 text held in one std::u16string, hashes a BSTR and
 * prints doubles. Positions and counts are signed 32-bit units at the interface and are checked
 * before they become size_t, so a negative value never turns into a huge offset. Number parsing
 * goes through UTF-8.
 */
#include "platform/basekit/String.h"

#include <charconv>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <sstream>

LONG String::Find(const OLECHAR* what, LONG start) const {
  // A start equal to the length is allowed; there only an empty `what` matches, giving the length
  // itself.
  if (!what || start < 0 || static_cast<size_t>(start) > s_.size()) return -1;
  size_t p = s_.find(what, static_cast<size_t>(start));
  return p == std::u16string::npos ? -1 : static_cast<LONG>(p);
}

LONG String::Find(OLECHAR what, LONG start) const {
  if (start < 0 || static_cast<size_t>(start) > s_.size()) return -1;
  size_t p = s_.find(what, static_cast<size_t>(start));
  return p == std::u16string::npos ? -1 : static_cast<LONG>(p);
}

LONG String::FindNoCase(const OLECHAR* what, LONG start) const {
  if (!what || start < 0 || static_cast<size_t>(start) > s_.size()) return -1;
  std::u16string_view w(what);
  if (w.size() > s_.size()) return -1;
  for (size_t i = static_cast<size_t>(start); i + w.size() <= s_.size(); ++i) {
    if (::CompareNoCase(std::u16string_view(s_).substr(i, w.size()), w) == 0) return static_cast<LONG>(i);
  }
  return -1;
}

LONG String::ReverseFind(OLECHAR what) const {
  size_t p = s_.rfind(what);
  return p == std::u16string::npos ? -1 : static_cast<LONG>(p);
}

String String::Mid(LONG start, LONG count) const {
  // A negative start becomes 0 without shortening the count: Mid(-2, 3) of "abcdef" is "abc". A
  // negative count takes the rest, so Left(-1) is the whole text.
  if (start < 0) start = 0;
  if (static_cast<size_t>(start) >= s_.size()) return String();
  if (count < 0) return String(s_.substr(static_cast<size_t>(start)));
  return String(s_.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

String String::Right(LONG count) const {
  if (count <= 0) return String();
  if (static_cast<size_t>(count) >= s_.size()) return *this;
  return String(s_.substr(s_.size() - static_cast<size_t>(count)));
}

void String::MakeLower() {
  for (auto& c : s_) c = FoldCase(c);
}

void String::MakeUpper() {
  for (auto& c : s_) {
    // Only ASCII and Latin-1 letters change: 0xE9 becomes 0xC9. 0xF7 is the division sign, and
    // 0xFF is left out because its capital lies outside Latin-1.
    if (c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - 32);
    } else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
      c = static_cast<char16_t>(c - 0x20);
    }
  }
}

void String::Trim() {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  size_t b = 0, e = s_.size();
  while (b < e && blank(s_[b])) ++b;
  while (e > b && blank(s_[e - 1])) --e;
  s_ = s_.substr(b, e - b);
}

LONG String::Replace(const OLECHAR* from, const OLECHAR* to) {
  if (!from || !*from) return 0;
  std::u16string_view f(from);
  std::u16string_view t(to ? to : u"");
  LONG n = 0;
  size_t pos = 0;
  while ((pos = s_.find(f, pos)) != std::u16string::npos) {
    s_.replace(pos, f.size(), t);
    // Continuing behind the inserted text keeps a replacement that contains `from` from matching
    // again: "a" to "aa" in "aba" gives "aabaa" and returns 2.
    pos += t.size();
    ++n;
  }
  return n;
}

bool String::StartsWith(const OLECHAR* prefix) const {
  return prefix && std::u16string_view(s_).substr(0, u16len(prefix)) == std::u16string_view(prefix);
}

bool String::EndsWith(const OLECHAR* suffix) const {
  if (!suffix) return false;
  size_t n = u16len(suffix);
  return n <= s_.size() && std::u16string_view(s_).substr(s_.size() - n) == std::u16string_view(suffix);
}

double String::AsDouble() const {
  // Invariant form regardless of the process locale.
  std::istringstream in(ToUtf8());
  in.imbue(std::locale::classic());
  double v = 0;
  in >> v;
  // A number too large for a double also sets fail, so "1e999" reads as 0.
  return in.fail() ? 0.0 : v;
}

LONG String::AsLong() const {
  // Values beyond 32 bits saturate instead of wrapping into an unrelated number.
  const long long v = std::strtoll(ToUtf8().c_str(), nullptr, 10);
  // strtoll itself stops at the 64-bit limits, so even a longer run of digits ends at the proper
  // limit: "3000000000" gives 2147483647.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(v);
}

uint64_t BString::GetHash() const {
  // Each step mixes in a whole 16-bit unit, not single bytes. Null and empty both return this
  // starting value.
  uint64_t h = 1469598103934665603ull;
  UINT n = Length();
  for (UINT i = 0; i < n; ++i) {
    h ^= static_cast<uint16_t>(b_[i]);
    h *= 1099511628211ull;
  }
  return h;
}

String ValueToUSBString(double value) {
  // The longest shortest form has 24 characters, as in "-2.2250738585072014e-308", so to_chars
  // cannot run out of room.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return String::FromUtf8(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}
