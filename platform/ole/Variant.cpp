/*
 * Frees, copies and converts VARIANT values. VariantChangeType lets Convert build the result in a
 * separate VARIANT, then clears the destination and moves the result in, so a failed call leaves
 * the destination unchanged. Convert answers requests for empty, null and the source's own type
 * directly; other sources pass through a Scalar (integer, double or text), from which the target
 * is written. The destination must be initialised before a copy or conversion, since its old
 * content is freed.
 */
#include "platform/ole/Variant.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "platform/win/CLocale.h"
#include "platform/win/Time.h"
#include "platform/win/Utf.h"

namespace {

// Types whose value lies in the VARIANT itself, so copying the bytes is a full copy and clearing
// has nothing to release.
bool IsSimple(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_BOOL:
    case VT_UI1:
    case VT_I2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
      return true;
    default:
      return false;
  }
}

bool IsHeld(VARTYPE vt) {
  if (IsSimple(vt) || vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH) return true;
  // By-reference arrays are not held: VariantCopy refuses them, though VariantClear accepts and
  // just resets them.
  if (!(vt & VT_ARRAY) || (vt & VT_BYREF)) return false;
  const VARTYPE element = vt & ~VT_ARRAY;
  // Numeric arrays hold raster samples (one element type per pixel type).
  return element == VT_BSTR || element == VT_VARIANT || element == VT_I1 || element == VT_UI2 ||
         (IsSimple(element) && element != VT_EMPTY && element != VT_NULL);
}

// A scalar on its way between two types.
struct Scalar {
  enum Kind { kInt, kDouble, kText } kind = kInt;
  int64_t i = 0;
  double d = 0;
  std::u16string text;
  // Set for a VT_BOOL source alone, so that its -1 can become the all-ones value of an unsigned
  // target, or the words True and False.
  bool isBool = false;
};

std::string Trim(std::string s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::optional<double> ParseDouble(const std::string& s) {
  if (s.empty()) return std::nullopt;
  // Keeps out forms that strtod would accept, such as inf, nan and hexadecimal.
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  double v = 0;
  int err = 0;
  {
    platform::ScopedCLocale c;
    v = std::strtod(s.c_str(), &end);
    // errno is read before the locale object goes, as its destructor could change it.
    err = errno;
  }
  if (end != s.c_str() + s.size()) return std::nullopt;
  if (err == ERANGE && std::isinf(v)) return std::numeric_limits<double>::infinity();
  return v;
}

std::optional<int64_t> ParseInt(const std::string& s) {
  if (s.empty()) return std::nullopt;
  size_t k = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (k == s.size()) return std::nullopt;
  for (size_t j = k; j < s.size(); ++j)
    if (s[j] < '0' || s[j] > '9') return std::nullopt;
  errno = 0;
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  // Too large for 64 bits is not an error yet: 9223372036854775808 fails here, and TextToNumber
  // then reads it as a double.
  if (errno == ERANGE) return std::nullopt;
  return v;
}

// "yyyy-mm-dd", optionally followed by " hh:mm" or " hh:mm:ss" (or a "T").
std::optional<DATE> ParseDate(const std::string& s) {
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  int n = 0;
  char sep = 0;
  SYSTEMTIME t{};
  // sscanf does not count %n, so 3 means all three fields; n is then where the date ends, 10 for
  // 2024-01-15.
  if (std::sscanf(s.c_str(), "%4u-%2u-%2u%n", &y, &mo, &d, &n) != 3) return std::nullopt;
  size_t pos = static_cast<size_t>(n);
  if (pos < s.size()) {
    sep = s[pos];
    if (sep != ' ' && sep != 'T') return std::nullopt;
    int m = 0;
    std::string rest = s.substr(pos + 1);
    // Comparing m with the size demands the whole rest: for 10:30 this scan returns 2 and the next
    // one matches with m = 5, while 10:30:15x is refused by both.
    if (std::sscanf(rest.c_str(), "%2u:%2u:%2u%n", &h, &mi, &sec, &m) == 3 && static_cast<size_t>(m) == rest.size()) {
    } else if (m = 0, std::sscanf(rest.c_str(), "%2u:%2u%n", &h, &mi, &m) == 2 && static_cast<size_t>(m) == rest.size()) {
      sec = 0;
    } else {
      return std::nullopt;
    }
  }
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(mo);
  t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(mi);
  t.wSecond = static_cast<WORD>(sec);
  // Tested on the numbers before narrowing: %u takes a minus sign, and -1 wraps to a huge value
  // that fails here.
  if (y > 9999 || mo > 12 || d > 31 || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  DATE out = 0;
  if (!SystemTimeToVariantTime(&t, &out)) return std::nullopt;
  return out;
}

std::u16string DateText(DATE date, bool* ok) {
  SYSTEMTIME t{};
  if (!VariantTimeToSystemTime(date, &t)) {
    *ok = false;
    return std::u16string();
  }
  *ok = true;
  char buf[48];
  // A time of exactly midnight is left out; ParseDate reads both forms back.
  if (t.wHour == 0 && t.wMinute == 0 && t.wSecond == 0) {
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
  } else {
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
  }
  return Utf8ToUtf16(buf);
}

std::u16string NumberText(double v, int digits) {
  if (std::isnan(v)) return u"NaN";
  if (std::isinf(v)) return v > 0 ? u"Infinity" : u"-Infinity";
  char buf[40];
  // Keeps the decimal point a dot in any locale, the form ParseDouble reads.
  platform::ScopedCLocale c;
  std::snprintf(buf, sizeof buf, "%.*G", digits, v);
  return Utf8ToUtf16(buf);
}

HRESULT ToScalar(const VARIANT* src, Scalar* s) {
  switch (src->vt) {
    case VT_EMPTY:
      s->kind = Scalar::kInt;
      s->i = 0;
      return S_OK;
    case VT_BOOL:
      s->i = src->boolVal ? -1 : 0;
      s->isBool = true;
      return S_OK;
    case VT_UI1:
      s->i = src->bVal;
      return S_OK;
    case VT_I2:
      s->i = src->iVal;
      return S_OK;
    case VT_I4:
    case VT_INT:
      s->i = src->lVal;
      return S_OK;
    case VT_UI4:
    case VT_UINT:
      s->i = src->ulVal;
      return S_OK;
    case VT_I8:
      s->i = src->llVal;
      return S_OK;
    case VT_R4:
      s->kind = Scalar::kDouble;
      s->d = src->fltVal;
      return S_OK;
    case VT_R8:
    case VT_DATE:
      s->kind = Scalar::kDouble;
      s->d = src->dblVal;
      return S_OK;
    case VT_BSTR:
      s->kind = Scalar::kText;
      // Uses the stored length, so zero characters inside survive; a null BSTR reads as an empty
      // text.
      s->text = src->bstrVal ? std::u16string(src->bstrVal, SysStringLen(src->bstrVal)) : std::u16string();
      return S_OK;
    case VT_NULL:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return DISP_E_TYPEMISMATCH;
    default:
      return (src->vt & VT_ARRAY) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
  }
}

// A text read as a number: an exact integer when it is one, else a double.
HRESULT TextToNumber(const std::u16string& text, Scalar* s, bool allowBool) {
  std::string t = Trim(Utf16ToUtf8(text));
  if (allowBool) {
    if (strcasecmp(t.c_str(), "true") == 0) {
      s->kind = Scalar::kInt;
      s->i = -1;
      return S_OK;
    }
    if (strcasecmp(t.c_str(), "false") == 0) {
      s->kind = Scalar::kInt;
      s->i = 0;
      return S_OK;
    }
  }
  // The integer is tried first because a double holds just 53 bits: 9007199254740993 stays exact
  // for VT_I8.
  if (auto i = ParseInt(t)) {
    s->kind = Scalar::kInt;
    s->i = *i;
    return S_OK;
  }
  if (auto d = ParseDouble(t)) {
    if (std::isinf(*d)) return DISP_E_OVERFLOW;
    s->kind = Scalar::kDouble;
    s->d = *d;
    return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

// The value as an integer within [lo, hi], rounding half to even.
HRESULT ToInteger(const Scalar& s, int64_t lo, int64_t hi, int64_t* out) {
  if (s.kind == Scalar::kInt) {
    if (s.i < lo || s.i > hi) return DISP_E_OVERFLOW;
    *out = s.i;
    return S_OK;
  }
  if (std::isnan(s.d)) return DISP_E_OVERFLOW;
  double r = std::nearbyint(s.d);  // the default rounding mode rounds half to even
  // For hi = INT64_MAX the right side is 9223372036854775808.0, so >= refuses the first value the
  // cast could not hold. For 0 to 255, 255.4 rounds to 255 and passes, while 255.5 rounds to 256
  // and fails.
  if (r < static_cast<double>(lo) || r >= static_cast<double>(hi) + 1.0) return DISP_E_OVERFLOW;
  *out = static_cast<int64_t>(r);
  if (*out < lo || *out > hi) return DISP_E_OVERFLOW;
  return S_OK;
}

double AsDouble(const Scalar& s) { return s.kind == Scalar::kInt ? static_cast<double>(s.i) : s.d; }

// No path fails after setting out->vt, so on failure out is still empty and the caller's
// VariantClear has nothing to free.
HRESULT Convert(VARIANT* out, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (vt == VT_EMPTY) {
    out->vt = VT_EMPTY;
    return S_OK;
  }
  if (vt == VT_NULL) {
    if (src->vt != VT_NULL && src->vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
    out->vt = VT_NULL;
    return S_OK;
  }
  if (!IsHeld(vt)) return DISP_E_BADVARTYPE;
  // An array or interface converts to its own type or to VT_EMPTY, nothing else.
  if (vt == src->vt) return VariantCopy(out, src);
  if ((vt & VT_ARRAY) || vt == VT_UNKNOWN || vt == VT_DISPATCH) return DISP_E_TYPEMISMATCH;
  if (!IsHeld(src->vt)) return DISP_E_BADVARTYPE;

  Scalar s;
  HRESULT hr = ToScalar(src, &s);
  if (FAILED(hr)) return hr;

  if (vt == VT_BSTR) {
    std::u16string text;
    // An empty source became the number 0 in ToScalar, but its text is empty, not 0.
    if (src->vt == VT_EMPTY) {
    } else if (s.isBool) {
      text = (flags & VARIANT_ALPHABOOL) ? (s.i ? u"True" : u"False") : (s.i ? u"-1" : u"0");
    } else if (src->vt == VT_DATE) {
      bool ok = false;
      text = DateText(s.d, &ok);
      if (!ok) return DISP_E_OVERFLOW;
    } else if (s.kind == Scalar::kInt) {
      text = Utf8ToUtf16(std::to_string(s.i));
    } else {
      // A float is good for about 7 digits: 0.1 held as a float prints as 0.1 with 7 digits but as
      // 0.100000001490116 with 15.
      text = NumberText(s.d, src->vt == VT_R4 ? 7 : 15);
    }
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!b) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    out->bstrVal = b;
    return S_OK;
  }

  if (s.kind == Scalar::kText) {
    if (vt == VT_DATE) {
      std::string t = Trim(Utf16ToUtf8(s.text));
      // A text not in date form falls through and is read as a number of days, so 45000 gives day
      // 45000.
      if (auto d = ParseDate(t)) {
        out->vt = VT_DATE;
        out->date = *d;
        return S_OK;
      }
    }
    // s is both source and target here: TextToNumber overwrites kind, i and d but not text, which
    // its first argument refers to.
    hr = TextToNumber(s.text, &s, vt == VT_BOOL);
    if (FAILED(hr)) return hr;
  }

  int64_t v = 0;
  switch (vt) {
    case VT_BOOL:
      out->vt = VT_BOOL;
      out->boolVal = AsDouble(s) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case VT_UI1:
      // True is -1, which the range test would refuse; masked it becomes 255, and 4294967295 in
      // the VT_UI4 case.
      if (s.isBool) s.i &= 0xFF;
      hr = ToInteger(s, 0, 0xFF, &v);
      if (SUCCEEDED(hr)) out->bVal = static_cast<BYTE>(v);
      break;
    case VT_I2:
      hr = ToInteger(s, INT16_MIN, INT16_MAX, &v);
      if (SUCCEEDED(hr)) out->iVal = static_cast<SHORT>(v);
      break;
    case VT_I4:
    case VT_INT:
      hr = ToInteger(s, INT32_MIN, INT32_MAX, &v);
      if (SUCCEEDED(hr)) out->lVal = static_cast<LONG>(v);
      break;
    case VT_UI4:
    case VT_UINT:
      if (s.isBool) s.i &= 0xFFFFFFFF;
      hr = ToInteger(s, 0, UINT32_MAX, &v);
      if (SUCCEEDED(hr)) out->ulVal = static_cast<ULONG>(v);
      break;
    case VT_I8:
      hr = ToInteger(s, INT64_MIN, INT64_MAX, &v);
      if (SUCCEEDED(hr)) out->llVal = v;
      break;
    case VT_R4: {
      double d = AsDouble(s);
      // NaN and the infinities pass on to the float; a finite value above FLT_MAX is an overflow.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      out->fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8:
      out->dblVal = AsDouble(s);
      break;
    case VT_DATE: {
      double d = AsDouble(s);
      // Written as a negated range so that NaN, which fails both comparisons, is refused too.
      if (!(d > -657435.0 && d < 2958466.0)) return DISP_E_OVERFLOW;
      out->date = d;
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) return hr;
  out->vt = vt;
  return S_OK;
}

}  // namespace

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  HRESULT hr = S_OK;
  if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
    if (v->punkVal) v->punkVal->Release();
  } else if (v->vt & VT_ARRAY) {
    if (!(v->vt & VT_BYREF)) hr = SafeArrayDestroy(v->parray);
    if (FAILED(hr)) return hr;  // a locked array is left where it is
  } else if (!IsSimple(v->vt) && !(v->vt & VT_BYREF)) {
    // A VARIANT of unknown type is left as it is, so VariantCopy and VariantChangeType fail rather
    // than overwrite it.
    return DISP_E_BADVARTYPE;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if (!IsHeld(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy;
  VariantInit(&copy);
  // The pointers copied here still belong to src until the branches below replace or count them,
  // so their early returns must not clear copy.
  copy = *src;
  if (src->vt == VT_BSTR && src->bstrVal) {
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal), SysStringByteLen(src->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
    src->punkVal->AddRef();
  } else if (src->vt & VT_ARRAY) {
    HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
    if (FAILED(hr)) return hr;
  }
  // Clearing waits until the copy is complete, since src may live inside what dest owns, such as
  // an element of its array.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT out;
  VariantInit(&out);
  HRESULT hr = Convert(&out, src, flags, vt);
  if (FAILED(hr)) {
    VariantClear(&out);
    return hr;
  }
  hr = VariantClear(dest);  // also when dest is src: the result is already apart
  if (FAILED(hr)) {
    VariantClear(&out);
    return hr;
  }
  *dest = out;
  return S_OK;
}

// The LCID is ignored: numbers and dates have one text form in every locale.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, USHORT flags, VARTYPE vt) {
  return VariantChangeType(dest, src, flags, vt);
}
