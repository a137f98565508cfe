#include <gtest/gtest.h>

#include "platform/basekit/String.h"
#include "platform/com/ClassRegistry.h"
#include "platform/ole/OleAuto.h"

namespace {
QZ_INTERFACE(ITestShape, IUnknown, "{6A0C55B1-1D2E-4C36-9A7B-0C1D2E3F4A51}")
virtual HRESULT get_Sides(LONG* n) = 0;
};
QZ_INTERFACE(ITestShape2, ITestShape, "{6A0C55B1-1D2E-4C36-9A7B-0C1D2E3F4A52}")
virtual HRESULT put_Sides(LONG n) = 0;
};
QZ_INTERFACE(ITestName, IUnknown, "{6A0C55B1-1D2E-4C36-9A7B-0C1D2E3F4A53}")
virtual HRESULT get_Name(BSTR* out) = 0;
};

class TestShape final : public ComObject<ITestShape2, ITestName> {
 public:
  HRESULT get_Sides(LONG* n) override {
    *n = sides_;
    return S_OK;
  }
  HRESULT put_Sides(LONG n) override {
    sides_ = n;
    return S_OK;
  }
  HRESULT get_Name(BSTR* out) override {
    *out = SysAllocString(u"shape");
    return S_OK;
  }

 private:
  LONG sides_ = 3;
};
constexpr GUID kShapeClass = MakeGuid("{6A0C55B1-1D2E-4C36-9A7B-0C1D2E3F4A60}");
QZ_REGISTER_CLASS(TestShape, kShapeClass, u"tessikTest.Shape");

// Counts its instances, so a test sees objects made and destroyed.
class CountedName final : public ComObject<ITestName> {
 public:
  static inline int live = 0;
  CountedName() { ++live; }
  ~CountedName() override { --live; }
  HRESULT get_Name(BSTR* out) override {
    *out = SysAllocString(u"counted");
    return S_OK;
  }
};
constexpr GUID kCountedClass = MakeGuid("{6A0C55B1-1D2E-4C36-9A7B-0C1D2E3F4A61}");
// Registered in the older form, by the GUID text: it must find the same class id.
QZ_REGISTER_CLASS(CountedName, "{6A0C55B1-1D2E-4C36-9A7B-0C1D2E3F4A61}", u"tessikTest.Counted");

class SingleName final : public ComObject<ITestName> {
 public:
  HRESULT get_Name(BSTR* out) override {
    *out = SysAllocString(u"single");
    return S_OK;
  }
};
constexpr GUID kSingleClass = MakeGuid("{6A0C55B1-1D2E-4C36-9A7B-0C1D2E3F4A62}");
QZ_REGISTER_SINGLETON(SingleName, kSingleClass, u"tessikTest.Single");
}  // namespace

TEST(Bstr, LayoutHasByteCountBeforeText) {
  BSTR b = SysAllocString(u"abc");
  uint32_t count;
  std::memcpy(&count, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  EXPECT_EQ(b[3], u'\0');
  SysFreeString(b);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  BSTR odd = SysAllocStringByteLen("xyz", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  EXPECT_EQ(SysStringLen(odd), 1u);
  SysFreeString(odd);
}

TEST(Guid, ParsesAndPrintsBothForms) {
  constexpr GUID g = MakeGuid("{00A5CB41-52DA-11D0-A8F2-00608C85EDE5}");
  EXPECT_EQ(GuidToBracedString(g), u"{00A5CB41-52DA-11D0-A8F2-00608C85EDE5}");
  EXPECT_EQ(GuidToUuidString(g), u"00a5cb41-52da-11d0-a8f2-00608c85ede5");
  GUID back{};
  ASSERT_TRUE(GuidFromString(u"00a5cb41-52da-11d0-a8f2-00608c85ede5", &back));
  EXPECT_EQ(back, g);
  EXPECT_FALSE(GuidFromString(u"{00a5cb41-52da-11d0-a8f2-00608c85ede}", &back));
  EXPECT_FALSE(GuidFromString(u"00a5cb41x52da-11d0-a8f2-00608c85ede5", &back));
}

TEST(ComObject, QueryInterfaceWalksBasesAndKeepsIdentity) {
  ComPtr<ITestShape2> shape;
  ASSERT_EQ(CreateObject(kShapeClass, &shape), S_OK);
  ComPtr<ITestShape> base = shape.As<ITestShape>();
  ASSERT_TRUE(base);
  ComPtr<ITestName> name = base.As<ITestName>();
  ASSERT_TRUE(name);
  EXPECT_TRUE(IsSameObject(name.Get(), shape.Get()));
  LONG sides = 0;
  shape->put_Sides(5);
  name.As<ITestShape>()->get_Sides(&sides);
  EXPECT_EQ(sides, 5);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(shape->QueryInterface(MakeGuid("{11111111-2222-3333-4444-555555555555}"), &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST(ClassRegistry, CreatesByProgIdAndHonoursFailureHook) {
  ComPtr<ITestName> byName;
  ASSERT_EQ(QzCreateInstanceByProgID(u"TESSIKTEST.SHAPE", __uuidof(ITestName),
                                     reinterpret_cast<void**>(byName.GetAddressOf())),
            S_OK);
  EXPECT_TRUE(byName);
  {
    com::ScopedCreationFailure fail(kShapeClass, E_OUTOFMEMORY);
    ComPtr<ITestShape> shape;
    EXPECT_EQ(CreateObject(kShapeClass, &shape), E_OUTOFMEMORY);
    EXPECT_FALSE(shape);
  }
  ComPtr<ITestShape> again;
  EXPECT_EQ(CreateObject(kShapeClass, &again), S_OK);
  ComPtr<ITestShape> unknown;
  EXPECT_EQ(CreateObject(MakeGuid("{11111111-2222-3333-4444-555555555555}"), &unknown), REGDB_E_CLASSNOTREG);
  IUnknown* p = nullptr;
  EXPECT_EQ(QzCreateInstance(kShapeClass, byName.Get(), CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&p)),
            CLASS_E_NOAGGREGATION);
}

TEST(ComObject, LastReleaseDestroysOnceAndInterfacesShareOneCount) {
  ASSERT_EQ(CountedName::live, 0);
  {
    ComPtr<ITestName> a;
    ASSERT_EQ(CreateObject(kCountedClass, &a), S_OK);
    ComPtr<IUnknown> unk = a.As<IUnknown>();
    ComPtr<ITestName> b;
    ASSERT_EQ(CreateObject(kCountedClass, &b), S_OK);
    EXPECT_EQ(CountedName::live, 2) << "each creation of an ordinary class is a new object";
    EXPECT_FALSE(IsSameObject(a.Get(), b.Get()));
    a = nullptr;
    EXPECT_EQ(CountedName::live, 2) << "the IUnknown reference keeps the object";
    unk = nullptr;
    EXPECT_EQ(CountedName::live, 1);
  }
  EXPECT_EQ(CountedName::live, 0);
}

TEST(ClassRegistry, SingletonIsOneObjectThatOutlivesItsUsers) {
  ComPtr<ITestName> first;
  ASSERT_EQ(CreateObject(kSingleClass, &first), S_OK);
  IUnknown* identity = first.As<IUnknown>().Get();
  first = nullptr;  // the registry's own reference keeps it
  ComPtr<ITestName> second;
  ASSERT_EQ(QzCreateInstanceByProgID(u"tessikTest.Single", __uuidof(ITestName),
                                     reinterpret_cast<void**>(second.GetAddressOf())),
            S_OK);
  EXPECT_EQ(second.As<IUnknown>().Get(), identity);
  BString name;
  ASSERT_EQ(second->get_Name(&name), S_OK);
  EXPECT_EQ(name.view(), u"single");
  {
    com::ScopedCreationFailure fail(kSingleClass, E_FAIL);
    ComPtr<ITestName> refused;
    EXPECT_EQ(CreateObject(kSingleClass, &refused), E_FAIL);
    EXPECT_FALSE(refused);
  }
}

TEST(Utf, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC3", u"\uFFFD"},
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xE2\x82", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD"},  // overlong
      {"\xED\xA0\x80", u"\uFFFD"},  // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},  // beyond U+10FFFF
      {"\xE2\x82x", u"\uFFFDx"},  // an interrupted sequence keeps what follows
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00), u'a'}), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}
