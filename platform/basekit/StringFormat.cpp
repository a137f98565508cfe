// printf-style and message-style formatting of String.
//
// The format is walked here; each number goes through snprintf under the "C" locale of the
// calling thread (uselocale), so the process locale never changes a decimal point.
#include <cstdio>
#include <cstring>

#include "platform/basekit/Resources.h"
#include "platform/basekit/String.h"
#include "platform/win/CLocale.h"

namespace {

// The size prefix before the conversion letter. Only kInt64 and kLongLong widen an integer; kShort
// and kChar cut it, and for texts and characters kShort, kLong and kWide choose between narrow and
// UTF-16.
enum class Length { kNone, kShort, kChar, kLong, kLongLong, kInt64, kInt32, kLongDouble, kWide };

// One parsed conversion. With widthStar or precisionStar set, the number beside it stays 0 until
// FormatOne takes the real one from the arguments.
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  bool hasWidth = false, widthStar = false;
  int width = 0;
  bool hasPrecision = false, precisionStar = false;
  int precision = 0;
  Length length = Length::kNone;
  char16_t conv = 0;
};

// Parses a conversion after its '%'; `pos` moves past it. False when no conversion letter ends it.
bool ParseSpec(std::u16string_view f, size_t& pos, Spec& spec) {
  // Works on a copy of `pos`, so a failed parse leaves the caller's position alone; `spec` may
  // then be half filled and must be dropped. "-08.3lld" gives left and zero, width 8, precision 3,
  // kLongLong and conv 'd'.
  size_t i = pos;
  // Flags may come in any order and repeat. A leading 0 is taken here, which is why a width can
  // only start with 1 to 9.
  for (; i < f.size(); ++i) {
    char16_t c = f[i];
    if (c == u'-') spec.left = true;
    else if (c == u'+') spec.plus = true;
    else if (c == u' ') spec.space = true;
    else if (c == u'#') spec.alt = true;
    else if (c == u'0') spec.zero = true;
    else break;
  }
  auto readNumber = [&](int& out) {
    // Capping after each digit also keeps `v` from overflowing on a very long run of digits.
    long long v = 0;
    while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
      v = v * 10 + (f[i] - u'0');
      if (v > 1000000) v = 1000000;  // no width can ask for more than this
      ++i;
    }
    out = static_cast<int>(v);
  };
  if (i < f.size() && f[i] == u'*') {
    spec.hasWidth = spec.widthStar = true;
    ++i;
  } else if (i < f.size() && f[i] >= u'1' && f[i] <= u'9') {
    spec.hasWidth = true;
    readNumber(spec.width);
  }
  if (i < f.size() && f[i] == u'.') {
    ++i;
    // A dot without digits means precision 0, since readNumber then stores 0: "%.f" prints no
    // decimals.
    spec.hasPrecision = true;
    if (i < f.size() && f[i] == u'*') {
      spec.precisionStar = true;
      ++i;
    } else {
      readNumber(spec.precision);
    }
  }
  // Reads as zero past the end, so the prefix tests below need no length checks, and a format that
  // ends too early fails at the conversion letter.
  auto at = [&](size_t k) { return i + k < f.size() ? f[i + k] : u'\0'; };
  if (at(0) == u'I' && at(1) == u'6' && at(2) == u'4') {
    spec.length = Length::kInt64;
    i += 3;
  } else if (at(0) == u'I' && at(1) == u'3' && at(2) == u'2') {
    spec.length = Length::kInt32;
    // The two-letter prefixes have to be tried before the single ones: with "l" first, "lld" would
    // leave "ld", and the second "l" is no conversion letter.
    i += 3;
  } else if (at(0) == u'l' && at(1) == u'l') {
    spec.length = Length::kLongLong;
    i += 2;
  } else if (at(0) == u'h' && at(1) == u'h') {
    spec.length = Length::kChar;
    i += 2;
  } else if (at(0) == u'l') {
    spec.length = Length::kLong;
    ++i;
  } else if (at(0) == u'h') {
    spec.length = Length::kShort;
    ++i;
  } else if (at(0) == u'L') {
    spec.length = Length::kLongDouble;
    ++i;
  } else if (at(0) == u'w') {
    spec.length = Length::kWide;
    ++i;
  }
  char16_t c = at(0);
  if (std::u16string_view(u"diouxXcCsSpfFeEgGaAn").find(c) == std::u16string_view::npos || c == 0) return false;
  spec.conv = c;
  pos = i + 1;
  return true;
}

// Where the values of the conversions come from: a va_list, or one message argument.
class ArgSource {
 public:
  virtual ~ArgSource() = default;
  // Each call may consume a value, so FormatOne must ask in printf order: star width, star
  // precision, then the value itself.
  virtual int Int() = 0;
  virtual int64_t Int64() = 0;
  virtual double Double() = 0;
  virtual const void* Pointer() = 0;
  // A text argument; `wide` tells which width the conversion asks for.
  virtual std::u16string Text(bool wide, bool* isNull) = 0;
};

class VaSource final : public ArgSource {
 public:
  // Reads from its own copy of the list, so the caller's list is not advanced and the caller still
  // ends it. The types asked for must match what was passed: %lld needs a 64-bit argument, and a
  // mismatch is undefined behaviour.
  explicit VaSource(va_list args) { va_copy(args_, args); }
  ~VaSource() override { va_end(args_); }
  int Int() override { return va_arg(args_, int); }
  int64_t Int64() override { return va_arg(args_, long long); }
  double Double() override { return va_arg(args_, double); }
  const void* Pointer() override { return va_arg(args_, const void*); }
  std::u16string Text(bool wide, bool* isNull) override {
    if (wide) {
      const OLECHAR* s = va_arg(args_, const OLECHAR*);
      *isNull = s == nullptr;
      return s ? std::u16string(s) : std::u16string();
    }
    const char* s = va_arg(args_, const char*);
    *isNull = s == nullptr;
    return s ? Utf8ToUtf16(s) : std::u16string();
  }

 private:
  va_list args_;
};

// Gives the same argument however often it is asked and converts it to the kind the conversion
// wants, so a pattern that disagrees with the argument's type still prints something: "%1!d!" with
// the text "42" prints 42. It keeps a reference, so the argument must outlive it.
class MessageSource final : public ArgSource {
 public:
  explicit MessageSource(const MessageArg& arg) : arg_(arg) {}
  // Keeps the low 32 bits: 4294967297 becomes 1.
  int Int() override { return static_cast<int>(Int64()); }
  int64_t Int64() override {
    switch (arg_.kind) {
      case MessageArg::Kind::kDouble:
        // Drops the fraction toward zero: 2.9 gives 2, -2.9 gives -2.
        return static_cast<int64_t>(arg_.d);
      case MessageArg::Kind::kText:
        return String(arg_.text).AsLong();
      default:
        return arg_.i;
    }
  }
  double Double() override {
    switch (arg_.kind) {
      case MessageArg::Kind::kDouble:
        return arg_.d;
      case MessageArg::Kind::kText:
        return String(arg_.text).AsDouble();
      case MessageArg::Kind::kUInt:
        // Unsigned values are stored as int64_t bits, so they are turned back first; otherwise
        // 18446744073709551615, held as -1, would print as -1.
        return static_cast<double>(static_cast<uint64_t>(arg_.i));
      default:
        return static_cast<double>(arg_.i);
    }
  }
  const void* Pointer() override { return reinterpret_cast<const void*>(static_cast<intptr_t>(Int64())); }
  std::u16string Text(bool, bool* isNull) override {
    *isNull = false;
    // A plain "%1" ends up here. Text is already UTF-16, so the requested width does not matter;
    // numbers get their default form, with doubles at six significant digits: 1234567.0 becomes
    // "1.23457e+06".
    if (arg_.kind == MessageArg::Kind::kText) return arg_.text;
    if (arg_.kind == MessageArg::Kind::kDouble) return String::Format(u"%g", arg_.d).str();
    if (arg_.kind == MessageArg::Kind::kUInt) return String::Format(u"%I64u", arg_.i).str();
    return String::Format(u"%I64d", arg_.i).str();
  }

 private:
  const MessageArg& arg_;
};

void AppendAscii(std::u16string& out, const char* s, int n) {
  // The step through unsigned char keeps a byte from 0x80 up from being sign-extended into a unit
  // like 0xFFxx.
  for (int k = 0; k < n; ++k) out += static_cast<char16_t>(static_cast<unsigned char>(s[k]));
}

// Formats one number through snprintf; `body` is the conversion with its length modifier.
template <class T>
void AppendNumber(std::u16string& out, const Spec& spec, int width, int precision, const char* body, T value) {
  // Rebuilds the conversion with width and precision as arguments: "%-8.3f" becomes "%-*.*f"
  // called with 8 and 3. The longest form, five flags and a three-letter body, takes 13 bytes with
  // its terminator. `body` must name the type of `value`, since snprintf cannot check it.
  char fmt[32];
  char* p = fmt;
  *p++ = '%';
  if (spec.left) *p++ = '-';
  if (spec.plus) *p++ = '+';
  if (spec.space) *p++ = ' ';
  if (spec.alt) *p++ = '#';
  if (spec.zero) *p++ = '0';
  *p++ = '*';
  *p++ = '.';
  *p++ = '*';
  std::strcpy(p, body);
  char buf[512];
  if (precision < 0) {
    // No precision: let printf choose its default.
    std::string f(fmt);
    // Leaves "%*f", for example, so the call passes one int fewer than the one below.
    f.erase(f.find(".*"), 2);
    int n = std::snprintf(buf, sizeof buf, f.c_str(), width, value);
    if (n >= 0 && n < static_cast<int>(sizeof buf)) {
      AppendAscii(out, buf, n);
      return;
    }
    // snprintf returns the full length even when it had to cut, so a second pass with exactly that
    // size plus the terminator gets everything: "%600d" returns 600, which does not fit in 512. If
    // it fails with a negative result, nothing is appended.
    std::string big(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    n = std::snprintf(big.data(), big.size(), f.c_str(), width, value);
    if (n > 0) AppendAscii(out, big.data(), n);
    return;
  }
  int n = std::snprintf(buf, sizeof buf, fmt, width, precision, value);
  if (n >= 0 && n < static_cast<int>(sizeof buf)) {
    AppendAscii(out, buf, n);
    return;
  }
  // Same second pass for a long result with a precision, such as "%.600f".
  std::string big(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
  n = std::snprintf(big.data(), big.size(), fmt, width, precision, value);
  if (n > 0) AppendAscii(out, big.data(), n);
}

void AppendPadded(std::u16string& out, std::u16string_view text, int width, bool left) {
  // The comparison comes before the subtraction because size_t would wrap when the text is longer
  // than the width. Width counts UTF-16 units, and the fill is a space even with the 0 flag.
  size_t pad = width > 0 && static_cast<size_t>(width) > text.size() ? static_cast<size_t>(width) - text.size() : 0;
  if (!left) out.append(pad, u' ');
  out += text;
  if (left) out.append(pad, u' ');
}

// In a wide formatter %c and %s take UTF-16, %C and %S narrow text; h forces narrow, l and w wide.
bool NarrowArgument(const Spec& spec) {
  // h wins over the letter, so %hs and %hS are both narrow. Without h, only the capitals are
  // narrow, and l or w turns them wide again: %S is narrow, %lS is UTF-16.
  if (spec.length == Length::kShort) return true;
  const bool upper = spec.conv == u'C' || spec.conv == u'S';
  return upper && spec.length != Length::kLong && spec.length != Length::kWide;
}

// Formats one parsed conversion, taking its values from `src`.
void FormatOne(std::u16string& out, Spec spec, ArgSource& src) {
  // `spec` is taken by value because a negative star width changes its flags.
  int width = spec.width;
  if (spec.widthStar) {
    width = src.Int();
    if (width < 0) {
      // As in printf, a negative star width means left-aligned: -8 becomes width 8 with the left
      // flag. INT32_MIN has no positive counterpart and would overflow when negated, so it counts
      // as no width.
      spec.left = true;
      width = width == INT32_MIN ? 0 : -width;
    }
    if (width > 1000000) width = 1000000;
  }
  int precision = spec.hasPrecision ? spec.precision : -1;
  if (spec.precisionStar) {
    precision = src.Int();
    // A negative star precision counts as not given, which -1 stands for from here on.
    if (precision < 0) precision = -1;
    if (precision > 1000000) precision = 1000000;
  }
  // A single l stays 32-bit, so %ld takes an int.
  const bool wide64 = spec.length == Length::kInt64 || spec.length == Length::kLongLong;
  switch (spec.conv) {
    case u'd':
    case u'i': {
      if (wide64) {
        AppendNumber(out, spec, width, precision, "lld", static_cast<long long>(src.Int64()));
      } else {
        int v = src.Int();
        // Small integers arrive promoted to int, so they are read as int and cut afterwards: %hd
        // with 70000 prints 4464.
        if (spec.length == Length::kShort) v = static_cast<int16_t>(v);
        if (spec.length == Length::kChar) v = static_cast<int8_t>(v);
        AppendNumber(out, spec, width, precision, "d", v);
      }
      return;
    }
    case u'u':
    case u'x':
    case u'X':
    case u'o': {
      // One buffer serves both sizes: "llx" for 64 bits, and from its third character "x" for 32.
      char body[4] = {'l', 'l', static_cast<char>(spec.conv), 0};
      if (wide64) {
        AppendNumber(out, spec, width, precision, body, static_cast<unsigned long long>(src.Int64()));
      } else {
        unsigned v = static_cast<unsigned>(src.Int());
        // Cutting before printing drops the sign-extended upper bits: %hx with -1 prints ffff.
        if (spec.length == Length::kShort) v = static_cast<uint16_t>(v);
        if (spec.length == Length::kChar) v = static_cast<uint8_t>(v);
        AppendNumber(out, spec, width, precision, body + 2, v);
      }
      return;
    }
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A': {
      char body[2] = {static_cast<char>(spec.conv), 0};
      AppendNumber(out, spec, width, precision, body, src.Double());
      return;
    }
    case u'p': {
      char buf[24];
      // Sixteen digits cover a 64-bit address, and the fixed length is what AppendAscii copies
      // below. A given precision is ignored.
      std::snprintf(buf, sizeof buf, "%016llX",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(src.Pointer())));
      std::u16string t;
      AppendAscii(t, buf, 16);
      AppendPadded(out, t, width, spec.left);
      return;
    }
    case u'c':
    case u'C': {
      const bool narrow = NarrowArgument(spec);
      int v = src.Int();
      // A narrow character becomes the unit with the same byte value; it is not decoded as UTF-8.
      char16_t ch = narrow ? static_cast<char16_t>(static_cast<unsigned char>(v)) : static_cast<char16_t>(v);
      std::u16string t;
      if (ch != 0) t += ch;  // a zero unit would end the text early; it prints as nothing
      AppendPadded(out, t, width, spec.left);
      return;
    }
    case u's':
    case u'S': {
      const bool narrow = NarrowArgument(spec);
      bool isNull = false;
      std::u16string t = src.Text(!narrow, &isNull);
      if (isNull) t = u"(null)";
      // The cut comes after the whole text has been read and converted, so the text must be
      // null-terminated even for "%.3s", and the precision counts UTF-16 units, not UTF-8 bytes.
      // The null marker is cut as well: "%.3s" with null prints "(nu".
      if (precision >= 0 && static_cast<size_t>(precision) < t.size()) t.resize(static_cast<size_t>(precision));
      AppendPadded(out, t, width, spec.left);
      return;
    }
    case u'n':
      // Writing through a caller's pointer is refused; the argument is consumed and ignored.
      src.Pointer();
      return;
    default:
      return;
  }
}

}  // namespace

String String::FormatV(const OLECHAR* format, va_list args) {
  std::u16string out;
  if (!format) return String();
  std::u16string_view f(format);
  platform::ScopedCLocale invariant;
  VaSource src(args);
  size_t i = 0;
  while (i < f.size()) {
    size_t pct = f.find(u'%', i);
    if (pct == std::u16string_view::npos) {
      out.append(f.substr(i));
      break;
    }
    out.append(f.substr(i, pct - i));
    if (pct + 1 < f.size() && f[pct + 1] == u'%') {
      out += u'%';
      i = pct + 2;
      continue;
    }
    size_t pos = pct + 1;
    Spec spec;
    if (!ParseSpec(f, pos, spec)) {
      // Not a conversion: copied as written, and no argument is taken for it.
      out += u'%';
      // Going on right behind the "%" copies the rest as plain text but still finds the next
      // conversion: "%q %d" with 5 gives "%q 5".
      i = pct + 1;
      continue;
    }
    FormatOne(out, spec, src);
    i = pos;
  }
  return String(std::move(out));
}

String String::Format(const OLECHAR* format, ...) {
  va_list args;
  va_start(args, format);
  // FormatV reads through its own copy, so va_end here closes an untouched list.
  String s = FormatV(format, args);
  va_end(args);
  return s;
}

String String::Format(UINT id, HMODULE module, ...) {
  // An unknown id gives an empty format, so the result is empty and no argument is read.
  String format(id, module);
  va_list args;
  va_start(args, module);
  String s = FormatV(format.c_str(), args);
  va_end(args);
  return s;
}

// Copies plain text up to each "%", then handles a numbered position or a one-character escape.
// "%1!d! of %2" with 3 and "x" gives "3 of x". Arguments may be repeated or used in any order,
// since each position makes its own source. A null pattern gives an empty text.
String FormatMessageText(const OLECHAR* pattern, const std::vector<MessageArg>& args) {
  std::u16string out;
  if (!pattern) return String();
  std::u16string_view f(pattern);
  platform::ScopedCLocale invariant;
  size_t i = 0;
  while (i < f.size()) {
    size_t pct = f.find(u'%', i);
    if (pct == std::u16string_view::npos) {
      out.append(f.substr(i));
      break;
    }
    out.append(f.substr(i, pct - i));
    if (pct + 1 >= f.size()) {
      // A "%" at the very end has nothing to introduce and is kept.
      out += u'%';
      break;
    }
    char16_t c = f[pct + 1];
    if (c >= u'1' && c <= u'9') {
      size_t pos = pct + 1;
      size_t index = 0;
      int digits = 0;
      // Two digits at most: "%10" is argument 10, while "%123" is argument 12 followed by a
      // literal 3.
      while (pos < f.size() && f[pos] >= u'0' && f[pos] <= u'9' && digits < 2) {
        index = index * 10 + (f[pos] - u'0');
        ++pos;
        ++digits;
      }
      // Optional printf conversion between "!" marks.
      Spec spec;
      // Without a usable conversion the argument is printed as text, and `after` stays right
      // behind the digits.
      spec.conv = u's';
      size_t after = pos;
      if (pos < f.size() && f[pos] == u'!') {
        size_t close = f.find(u'!', pos + 1);
        if (close != std::u16string_view::npos) {
          std::u16string_view inner = f.substr(pos + 1, close - pos - 1);
          size_t ip = 0;
          Spec parsed;
          // The marks must enclose exactly one conversion. Otherwise they remain ordinary text:
          // "%1!hello!" with 5 gives "5!hello!". %n is turned down here because it would print
          // nothing.
          if (ParseSpec(inner, ip, parsed) && ip == inner.size() && parsed.conv != u'n') {
            spec = parsed;
            // Star widths would take further arguments; they are not supported here.
            spec.widthStar = spec.precisionStar = false;
            after = close + 1;
          }
        }
      }
      if (index == 0 || index > args.size()) {
        // Copies the position together with its conversion, so "%3!d!" with two arguments appears
        // unchanged.
        out.append(f.substr(pct, after - pct));
      } else {
        MessageSource src(args[index - 1]);
        FormatOne(out, spec, src);
      }
      i = after;
      continue;
    }
    switch (c) {
      case u'0':
        // Everything after "%0" is dropped, including later positions.
        return String(std::move(out));
      case u'n':
        out += u'\n';
        break;
      case u't':
        out += u'\t';
        break;
      case u'r':
        out += u'\r';
        break;
      default:
        out += c;  // "%%", "%!", "%.", "% " and any other character stand for themselves
        break;
    }
    // Skips the "%" and its character, so the second half of "%%" cannot start another escape.
    i = pct + 2;
  }
  return String(std::move(out));
}
