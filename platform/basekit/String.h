#pragma once
// BaseKit's text types. String is a UTF-16 value; BString owns a BSTR.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Export.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"

class PLATFORM_API String {
 public:
  String() = default;
  String(const OLECHAR* text) : s_(text ? text : u"") {}
  String(const OLECHAR* text, size_t length) : s_(text ? std::u16string(text, length) : std::u16string()) {}
  String(std::u16string text) : s_(std::move(text)) {}
  String(std::u16string_view text) : s_(text) {}
  // Loads string-table entry `id` from `module` (the resource module); empty when there is none.
  String(UINT id, HMODULE module);

  static String FromUtf8(std::string_view utf8) { return String(Utf8ToUtf16(utf8)); }
  std::string ToUtf8() const { return Utf16ToUtf8(s_); }

  const OLECHAR* c_str() const { return s_.c_str(); }
  operator const OLECHAR*() const { return s_.c_str(); }
  const std::u16string& str() const { return s_; }
  std::u16string& str() { return s_; }
  std::u16string_view view() const { return s_; }

  LONG GetLength() const { return static_cast<LONG>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  OLECHAR operator[](size_t i) const { return s_[i]; }

  String& operator=(const OLECHAR* text) {
    s_ = text ? text : u"";
    return *this;
  }
  String& operator+=(const String& o) {
    s_ += o.s_;
    return *this;
  }
  String& operator+=(const OLECHAR* o) {
    if (o) s_ += o;
    return *this;
  }
  String& operator+=(OLECHAR c) {
    s_ += c;
    return *this;
  }
  friend String operator+(const String& a, const String& b) { return String(a.s_ + b.s_); }
  friend String operator+(const String& a, const OLECHAR* b) { return String(a.s_ + (b ? b : u"")); }
  friend String operator+(const OLECHAR* a, const String& b) { return String((a ? a : u"") + b.s_); }
  friend bool operator==(const String& a, const String& b) { return a.s_ == b.s_; }
  friend bool operator==(const String& a, const OLECHAR* b) { return a.s_ == (b ? b : u""); }
  friend bool operator<(const String& a, const String& b) { return a.s_ < b.s_; }

  int Compare(const OLECHAR* o) const { return s_.compare(o ? o : u""); }
  int CompareNoCase(const OLECHAR* o) const { return ::CompareNoCase(s_, o ? o : u""); }
  bool EqualsNoCase(const OLECHAR* o) const { return CompareNoCase(o) == 0; }

  // Index of the first match at or after `start`, or -1.
  LONG Find(const OLECHAR* what, LONG start = 0) const;
  LONG Find(OLECHAR what, LONG start = 0) const;
  LONG FindNoCase(const OLECHAR* what, LONG start = 0) const;
  LONG ReverseFind(OLECHAR what) const;
  String Mid(LONG start, LONG count = -1) const;
  String Left(LONG count) const { return Mid(0, count); }
  String Right(LONG count) const;
  void MakeLower();
  void MakeUpper();
  void Trim();
  // Replaces every occurrence; returns how many.
  LONG Replace(const OLECHAR* from, const OLECHAR* to);
  bool StartsWith(const OLECHAR* prefix) const;
  bool EndsWith(const OLECHAR* suffix) const;

  // Invariant-form numbers: AsDouble reads like strtod in the "C" locale, 0 when nothing parses.
  double AsDouble() const;
  // Like atoi: leading blanks, an optional sign, digits up to the first other character; 0 when
  // no digit comes first; beyond the 32-bit range it saturates.
  LONG AsLong() const;

  // A new BSTR copy the caller frees (null when out of memory).
  BSTR AllocSysString() const { return SysAllocStringLen(s_.data(), static_cast<UINT>(s_.size())); }

  // printf-style with the original wide semantics; numbers always in the invariant "C" form.
  //   %s %ls %ws: UTF-16 text (const OLECHAR*); %hs %S: narrow UTF-8 text (const char*);
  //   null texts print "(null)"; %c a UTF-16 unit, %hc a narrow char (a zero unit prints nothing);
  //   %d %i %u %x %X %o (also with l): 32-bit; h: 16-bit; %lld %llu %llx %I64d %I64u %I64x: 64-bit;
  //   %f %F %e %E %g %G %a %A (l and L ignored): double; %p: 16 upper-case hex digits; %%.
  //   Flags - + space # 0, width and precision (also *). %n writes nothing and prints nothing;
  //   an unknown conversion is copied to the output as written.
  static String Format(const OLECHAR* format, ...);
  static String FormatV(const OLECHAR* format, va_list args);
  // Loads the format from the string table first (empty format when the id is missing).
  static String Format(UINT id, HMODULE module, ...);

 private:
  std::u16string s_;
};

// A list of texts.
using StringArray = std::vector<String>;

// The invariant text of a double (decimal point "."), the shortest that reads back as the same
// value: 10, 0.1, -2.5, 1e+21; "nan", "inf", "-inf" for what is not finite.
PLATFORM_API String ValueToUSBString(double value);

// One argument of message-style formatting: an integer, a double or a text.
struct MessageArg {
  enum class Kind { kInt, kUInt, kDouble, kText };
  Kind kind;
  int64_t i = 0;
  double d = 0;
  std::u16string text;

  MessageArg(int v) : kind(Kind::kInt), i(v) {}
  MessageArg(long v) : kind(Kind::kInt), i(v) {}
  MessageArg(long long v) : kind(Kind::kInt), i(v) {}
  MessageArg(unsigned v) : kind(Kind::kUInt), i(static_cast<int64_t>(v)) {}
  MessageArg(unsigned long v) : kind(Kind::kUInt), i(static_cast<int64_t>(v)) {}
  MessageArg(unsigned long long v) : kind(Kind::kUInt), i(static_cast<int64_t>(v)) {}
  MessageArg(double v) : kind(Kind::kDouble), d(v) {}
  MessageArg(const OLECHAR* v) : kind(Kind::kText), text(v ? v : u"") {}
  MessageArg(const String& v) : kind(Kind::kText), text(v.str()) {}
  MessageArg(std::u16string_view v) : kind(Kind::kText), text(v) {}
  inline MessageArg(const class BString& v);
};

// Message-style formatting of `pattern`: "%1" .. "%99" insert argument 1 .. 99 as text; "%1!d!",
// "%2!s!", "%3!x!", "%1!I64d!", "%2!5.2f!" apply the printf conversion between the "!" marks to
// that argument. "%%" is "%", "%n" a line break, "%t" a tab, "%r" a carriage return, "%0" ends
// the output, "%!" "%." "% " give the character itself. A position without an argument stays as
// written. One pass: text inserted from an argument is never expanded again.
PLATFORM_API String FormatMessageText(const OLECHAR* pattern, const std::vector<MessageArg>& args);

class PLATFORM_API BString {
 public:
  BString() = default;
  BString(const OLECHAR* text) : b_(SysAllocString(text)) {}
  BString(const OLECHAR* text, UINT length) : b_(SysAllocStringLen(text, length)) {}
  BString(const String& text) : b_(text.AllocSysString()) {}
  BString(const BString& o) : b_(o.b_ ? SysAllocStringLen(o.b_, SysStringLen(o.b_)) : nullptr) {}
  BString(BString&& o) noexcept : b_(o.b_) { o.b_ = nullptr; }
  ~BString() { SysFreeString(b_); }
  BString& operator=(const BString& o) {
    if (this != &o) {
      BString copy(o);
      Swap(copy);
    }
    return *this;
  }
  BString& operator=(BString&& o) noexcept {
    Swap(o);
    return *this;
  }
  BString& operator=(const OLECHAR* text) {
    BString copy(text);
    Swap(copy);
    return *this;
  }

  operator BSTR() const { return b_; }
  BSTR Get() const { return b_; }
  // For out-parameters: frees what is held and hands out the slot.
  BSTR* operator&() {
    Free();
    return &b_;
  }
  BSTR* GetAddress() { return operator&(); }
  void Attach(BSTR b) {
    Free();
    b_ = b;
  }
  BSTR Detach() {
    BSTR b = b_;
    b_ = nullptr;
    return b;
  }
  BSTR Copy() const { return b_ ? SysAllocStringLen(b_, SysStringLen(b_)) : nullptr; }
  void Free() {
    SysFreeString(b_);
    b_ = nullptr;
  }
  void Swap(BString& o) noexcept {
    BSTR t = b_;
    b_ = o.b_;
    o.b_ = t;
  }

  UINT Length() const { return SysStringLen(b_); }
  // Empty when it holds no character (byte length below 2).
  bool IsEmpty() const { return SysStringByteLen(b_) < 2; }
  String ToString() const { return b_ ? String(b_, SysStringLen(b_)) : String(); }
  std::u16string_view view() const { return b_ ? std::u16string_view(b_, SysStringLen(b_)) : std::u16string_view(); }
  // 64-bit hash of the text (FNV-1a over the code units), stable across processes.
  uint64_t GetHash() const;

 private:
  BSTR b_ = nullptr;
};

// BaseKit's list of texts.
using StringArray = std::vector<String>;

inline MessageArg::MessageArg(const BString& v) : kind(Kind::kText), text(v.view()) {}
