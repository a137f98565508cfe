#pragma once
// Numbers, VARIANTs and dates to and from text whatever the runtime library's decimal point, text
// orderings without regard to case, letter labels of right-to-left alphabets, and the local date.
#include <string>

#include "platform/basekit/String.h"
#include "platform/basekit/Variant.h"
#include "tessik/Export.h"

// `value` printed with `format` (the runtime library's numeric locale applies), every "," of the
// result made ".". The format must hold exactly one floating conversion (%f %F %e %E %g %G %a %A
// with flags, width, precision and l or L, no "*") besides text and "%%"; any other format gives
// the empty text, since a caller's "%s" would read the double as a pointer.
TESSIK_API String ToString(const OLECHAR* format, double value);
// "%0.16lg": at most 16 significant digits, trailing zeros dropped.
TESSIK_API String ToString(double value);
// The text's number, read in the runtime numeric locale after the other separator is made its
// decimal point: with a comma locale every "." becomes "," unless a "," stands after the first
// character, and the other way round. Text that holds no number gives 0.
TESSIK_API double ToDouble(String text);
// A VT_R8 as it is; a VT_DATE through its local date (and time when not midnight) text, "<?>"
// outside years 100 to 9999; other types through their text. `fallback` when a step fails.
TESSIK_API double ToDouble(const VARIANT& value, double fallback);

// Orders texts without regard to case (letters folded to lower case). A String always holds a
// text, the empty one at least, so none is left out of an ordering.
struct TESSIK_API StringLess {
  bool operator()(const String& a, const String& b) const;
};
struct TESSIK_API WStringLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const;
};

// The n-th letter (a UTF-16 code unit) of the Hebrew alphabet (22 letters, no final forms) when
// the user's language is Hebrew, else of the Arabic alphabet (28 letters), counting round.
TESSIK_API LONG BiDirectionLabels(LONG n);
// Now as a local OLE date (VT_DATE).
TESSIK_API Variant GetCurrentDate();
