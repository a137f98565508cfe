#pragma once
// The one pair of text conversions used at file, path and network boundaries.
// Rule for bad input: every invalid UTF-8 sequence and every unpaired UTF-16 surrogate becomes
// U+FFFD, one replacement per maximal bad subsequence; conversion never fails.
#include <string>
#include <string_view>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

PLATFORM_API std::string Utf16ToUtf8(std::u16string_view text);
PLATFORM_API std::u16string Utf8ToUtf16(std::string_view text);

// Length of a null-terminated UTF-16 text (0 for null).
PLATFORM_API size_t u16len(const char16_t* s);
// Simple case folding by a fixed table (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic, fullwidth);
// every match "without regard to case" goes through it.
PLATFORM_API char16_t FoldCase(char16_t c);
PLATFORM_API int CompareNoCase(std::u16string_view a, std::u16string_view b);
inline bool EqualsNoCase(std::u16string_view a, std::u16string_view b) { return CompareNoCase(a, b) == 0; }
