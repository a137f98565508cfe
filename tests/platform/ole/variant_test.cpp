/*
 * Checks the VARIANT and SAFEARRAY calls together with the Variant and BString holders, mainly for
 * ownership, conversion results and error codes. A counted COM object makes ownership visible:
 * each copy, move, replacement or destruction must move its reference count by a known step.
 * Conversions run from a table, and a successful result is converted once more, to text, so that
 * one string column can judge results of different types. The array tests put elements in by index
 * and read them back as copies, and direct access to the data has to be given back before an array
 * can be destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/basekit/Variant.h"
#include "platform/com/ComObject.h"
#include "support/Counted.h"

namespace {
using tessiktest::Counted;
using tessiktest::ICounted;
using tessiktest::Refs;

// bstrVal is meaningful only when vt is VT_BSTR, so another type records a failure and gives an
// empty string instead of reading the wrong union member. The length comes from SysStringLen, not
// from a search for the terminator.
std::string Text(const VARIANT& v) {
  EXPECT_EQ(v.vt, VT_BSTR);
  return v.vt == VT_BSTR ? String(v.bstrVal, SysStringLen(v.bstrVal)).ToUtf8() : std::string();
}

TEST(Variant, CopyAndClearOwnWhatTheyHold) {
  ComPtr<ICounted> obj = MakeComObject<Counted>();
  // This one reference is obj's own. Each count below is 1 plus the number of other holders.
  ASSERT_EQ(Refs(obj.Get()), 1u);
  {
    Variant a(static_cast<IUnknown*>(obj.Get()));
    EXPECT_EQ(Refs(obj.Get()), 2u);
    Variant b(a);
    EXPECT_EQ(Refs(obj.Get()), 3u);
    // A move hands the reference over without adding one, so the count stays at 3: obj, a and c.
    Variant c(std::move(b));
    EXPECT_EQ(b.vt, VT_EMPTY) << "a moved-from holder is empty";
    EXPECT_EQ(Refs(obj.Get()), 3u);
    // Assigning text makes c release the object it held, which leaves obj and a.
    c = Variant(u"text");
    EXPECT_EQ(Refs(obj.Get()), 2u);
  }
  EXPECT_EQ(Refs(obj.Get()), 1u);

  Variant s(u"abc");
  VARIANT copy;
  // VariantCopy clears its target first, so a raw VARIANT has to be initialised before it is used
  // as one. It has no destructor either, hence the VariantClear below.
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &s), S_OK);
  EXPECT_NE(copy.bstrVal, s.bstrVal) << "a deep copy";
  EXPECT_EQ(Text(copy), "abc");
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(copy.vt, VT_EMPTY);

  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x0fff;
  EXPECT_EQ(VariantCopy(&copy, &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantCopy(nullptr, &s), E_INVALIDARG);
}

TEST(Variant, ArraysCopyDeep) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  // Only element 1 is filled. Element 0 stays a null BSTR, so the copy below also has to cope with
  // a null text.
  LONG i = 1;
  BString b(u"second");
  ASSERT_EQ(SafeArrayPutElement(sa, &i, b.Get()), S_OK);
  // No SafeArrayDestroy follows for sa: the array is left to v.
  Variant v = Variant::FromSafeArray(sa);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_BSTR);
  Variant w(v);
  EXPECT_NE(w.parray, v.parray);
  // SafeArrayGetElement hands out a new BSTR that belongs to the caller, so it is freed here and
  // not with the array.
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(w.parray, &i, &out), S_OK);
  EXPECT_EQ(std::u16string(out), u"second");
  SysFreeString(out);
}

// One conversion and its expected outcome. A row that expects an error has a null text, which the
// loop does not reach.
struct ChangeCase {
  const char* name;
  Variant from;
  VARTYPE to;
  HRESULT hr;
  const char* text;  // the result changed to text, when it succeeds
};

TEST(Variant, ChangeTypeTable) {
  // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. The text
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so text must reach VT_I8 without
  // passing through one. True is -1 as a number. Dates count days from 1899-12-30, so 2.5 is noon
  // on 1900-01-01, and a time of midnight is left out of the text.
  const ChangeCase cases[] = {
      {"long to text", Variant(LONG{-42}), VT_BSTR, S_OK, "-42"},
      {"unsigned to text", Variant(ULONG{4000000000u}), VT_BSTR, S_OK, "4000000000"},
      {"64-bit to text", Variant(LONGLONG{-9000000000}), VT_BSTR, S_OK, "-9000000000"},
      {"double to text", Variant(0.1), VT_BSTR, S_OK, "0.1"},
      {"third to text", Variant(1.0 / 3.0), VT_BSTR, S_OK, "0.333333333333333"},
      {"big double", Variant(1e20), VT_BSTR, S_OK, "1E+20"},
      {"float to text", Variant(0.1f), VT_BSTR, S_OK, "0.1"},
      {"bool to text", Variant(true), VT_BSTR, S_OK, "-1"},
      {"date to text", Variant::FromDate(2.5), VT_BSTR, S_OK, "1900-01-01 12:00:00"},
      {"midnight date", Variant::FromDate(0), VT_BSTR, S_OK, "1899-12-30"},
      {"empty to text", Variant(), VT_BSTR, S_OK, ""},
      {"text to long", Variant(u" 17 "), VT_I4, S_OK, "17"},
      {"text rounds half even", Variant(u"2.5"), VT_I4, S_OK, "2"},
      {"double rounds half even", Variant(3.5), VT_I2, S_OK, "4"},
      {"negative rounds", Variant(-2.5), VT_I4, S_OK, "-2"},
      {"text to double", Variant(u"1.5e3"), VT_R8, S_OK, "1500"},
      {"text with comma", Variant(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH, nullptr},
      {"text not a number", Variant(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
      {"text inf refused", Variant(u"inf"), VT_R8, DISP_E_TYPEMISMATCH, nullptr},
      {"text to 64-bit exact", Variant(u"9007199254740993"), VT_I8, S_OK, "9007199254740993"},
      {"text to bool word", Variant(u"TRUE"), VT_BOOL, S_OK, "-1"},
      {"text to bool number", Variant(u"0"), VT_BOOL, S_OK, "0"},
      {"text to date", Variant(u"2026-12-19 13:20:05"), VT_DATE, S_OK, "2026-12-19 13:20:05"},
      {"text to date with T", Variant(u"1900-01-01T12:00"), VT_DATE, S_OK, "1900-01-01 12:00:00"},
      {"bad date", Variant(u"2026-02-30"), VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
      {"long overflows short", Variant(LONG{40000}), VT_I2, DISP_E_OVERFLOW, nullptr},
      {"negative to unsigned", Variant(LONG{-1}), VT_UI4, DISP_E_OVERFLOW, nullptr},
      {"huge double to long", Variant(3e9), VT_I4, DISP_E_OVERFLOW, nullptr},
      {"huge to float", Variant(1e300), VT_R4, DISP_E_OVERFLOW, nullptr},
      {"double out of date range", Variant(3e6), VT_DATE, DISP_E_OVERFLOW, nullptr},
      {"long to bool", Variant(LONG{5}), VT_BOOL, S_OK, "-1"},
      {"empty to long", Variant(), VT_I4, S_OK, "0"},
      {"null to long", Variant::Null(), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
      {"object to text", Variant(static_cast<IUnknown*>(nullptr)), VT_BSTR, DISP_E_TYPEMISMATCH, nullptr},
      {"to an unknown type", Variant(LONG{1}), 0x0fff, DISP_E_BADVARTYPE, nullptr},
  };
  for (const auto& c : cases) {
    VARIANT out;
    // Starting from VT_EMPTY is what makes an untouched target recognisable after a failure.
    VariantInit(&out);
    HRESULT hr = VariantChangeType(&out, &c.from, 0, c.to);
    EXPECT_EQ(hr, c.hr) << c.name;
    if (FAILED(hr)) {
      EXPECT_EQ(out.vt, VT_EMPTY) << c.name << ": a failed change leaves the target alone";
      continue;
    }
    EXPECT_EQ(out.vt, c.to) << c.name;
    VARIANT text;
    VariantInit(&text);
    // This second conversion also runs for rows that already produced text; there it is text to
    // text.
    ASSERT_EQ(VariantChangeType(&text, &out, 0, VT_BSTR), S_OK) << c.name;
    EXPECT_EQ(Text(text), c.text) << c.name;
    VariantClear(&text);
    VariantClear(&out);
  }
}

TEST(Variant, ChangeTypeInPlaceAndAlphaBool) {
  Variant v(u"12");
  ASSERT_EQ(v.ChangeType(VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 12);
  ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);
  EXPECT_EQ(Text(v), "12");
  // Source and target are the same variant here, so the old text may be dropped only once the
  // conversion has succeeded.
  EXPECT_EQ(v.ChangeType(VT_UNKNOWN), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Text(v), "12") << "unchanged after a failure";

  Variant f(false);
  VARIANT out;
  VariantInit(&out);
  // Without the flag a boolean becomes its number, as "-1" in the table above. VARIANT_ALPHABOOL
  // asks for the word.
  ASSERT_EQ(VariantChangeTypeEx(&out, &f, LOCALE_USER_DEFAULT, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(Text(out), "False");
  VariantClear(&out);
}

TEST(SafeArray, BytesBoundsAndAccess) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, 5);
  ASSERT_NE(sa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(sa), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(sa), 1u);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(sa, &vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);
  LONG lo = -1, hi = -1;
  EXPECT_EQ(SafeArrayGetLBound(sa, 1, &lo), S_OK);
  // Bounds are inclusive: 5 elements from 0 end at 4.
  EXPECT_EQ(SafeArrayGetUBound(sa, 1, &hi), S_OK);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 4);
  // Dimensions are numbered from 1, so 2 is outside a one-dimensional array.
  EXPECT_EQ(SafeArrayGetLBound(sa, 2, &lo), DISP_E_BADINDEX);

  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(sa, &data), S_OK);
  std::memcpy(data, "hello", 5);
  // The refused destroy must leave the array whole, since the lines below go on using it.
  EXPECT_EQ(SafeArrayDestroy(sa), DISP_E_ARRAYISLOCKED) << "no destroy while accessed";
  EXPECT_EQ(SafeArrayUnaccessData(sa), S_OK);
  // Each unaccess needs its own access; one too many is an error.
  EXPECT_EQ(SafeArrayUnaccessData(sa), E_UNEXPECTED);

  // The rows take the first and last valid index and the nearest one outside on each side.
  struct Index {
    LONG i;
    HRESULT hr;
    BYTE want;
  } indexes[] = {{0, S_OK, 'h'}, {4, S_OK, 'o'}, {5, DISP_E_BADINDEX, 0}, {-1, DISP_E_BADINDEX, 0}};
  for (const auto& c : indexes) {
    BYTE b = 0;
    EXPECT_EQ(SafeArrayGetElement(sa, &c.i, &b), c.hr) << c.i;
    if (c.hr == S_OK) {
      EXPECT_EQ(b, c.want) << c.i;
    }
  }
  BYTE z = 'J';
  LONG first = 0;
  EXPECT_EQ(SafeArrayPutElement(sa, &first, &z), S_OK);
  ASSERT_EQ(SafeArrayAccessData(sa, &data), S_OK);
  EXPECT_EQ(std::string(static_cast<char*>(data), 5), "Jello");
  SafeArrayUnaccessData(sa);
  EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
  // Destroying null succeeds and does nothing, so a caller need not test for it.
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, EmptyLowerBoundsAndRefusals) {
  SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 0, 0);
  ASSERT_NE(empty, nullptr);
  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(empty, &data), S_OK);
  EXPECT_NE(data, nullptr) << "an empty array still has an address to hand out";
  SafeArrayUnaccessData(empty);
  LONG hi = 0;
  // The upper bound is lower bound + count - 1, here 0 + 0 - 1 = -1.
  SafeArrayGetUBound(empty, 1, &hi);
  EXPECT_EQ(hi, -1);
  SafeArrayDestroy(empty);

  // Three elements from 10 have the indexes 10, 11 and 12, so 13 is the first one outside.
  SAFEARRAY* shifted = SafeArrayCreateVector(VT_I4, 10, 3);
  LONG at = 12, value = 7, out = 0;
  EXPECT_EQ(SafeArrayPutElement(shifted, &at, &value), S_OK);
  EXPECT_EQ(SafeArrayGetElement(shifted, &at, &out), S_OK);
  EXPECT_EQ(out, 7);
  at = 13;
  EXPECT_EQ(SafeArrayGetElement(shifted, &at, &out), DISP_E_BADINDEX);
  SafeArrayDestroy(shifted);

  // Each bound is a count followed by a lower bound, so this is a well-formed 2 by 2 shape.
  SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, two), nullptr) << "one dimension only";
  EXPECT_EQ(SafeArrayCreateVector(0x0fff, 0, 1), nullptr);
  // 0xFFFFFFFF elements times the size of a VARIANT does not fit in 32 bits. The creation must
  // fail and not allocate a wrapped, smaller size.
  EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0xFFFFFFFFu), nullptr) << "size overflow";
}

TEST(SafeArray, VariantAndTextElementsAreCopiesAndFreed) {
  ComPtr<ICounted> obj = MakeComObject<Counted>();
  SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  LONG i0 = 0, i1 = 1;
  Variant held(static_cast<IUnknown*>(obj.Get()));
  // The element is passed as an untyped pointer, so &held works only while Variant keeps the
  // memory layout of a VARIANT.
  ASSERT_EQ(SafeArrayPutElement(sa, &i0, &held), S_OK);
  EXPECT_EQ(Refs(obj.Get()), 3u) << "the array holds its own reference";
  Variant text(u"t");
  ASSERT_EQ(SafeArrayPutElement(sa, &i1, &text), S_OK);
  ASSERT_EQ(SafeArrayPutElement(sa, &i1, &text), S_OK);  // replacing frees the old copy
  Variant back;
  // back owns the copy it receives, and its destructor frees it.
  ASSERT_EQ(SafeArrayGetElement(sa, &i1, &back), S_OK);
  EXPECT_EQ(Text(back), "t");
  EXPECT_NE(back.bstrVal, text.bstrVal);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(sa, &copy), S_OK);
  // The array copy takes a reference of its own: obj, held, sa and copy make 4.
  EXPECT_EQ(Refs(obj.Get()), 4u);
  SafeArrayDestroy(copy);
  SafeArrayDestroy(sa);
  EXPECT_EQ(Refs(obj.Get()), 2u) << "destroying releases the elements";
}
}  // namespace
