// The reader object's error collection, layer prefixes and copies.
#include <gtest/gtest.h>

#include "platform/model/propertyset/PropertySet.h"
#include "tessik/JSONDeserializerCarto.h"

namespace {

// Reaches the protected members a conversion or a host extension would use.
class Reader : public JSONDeserializerCarto {
 public:
  using JSONDeserializerCarto::AddError;
  // The layer pushed last is the innermost one, whose name and kind AddError uses for the prefix.
  void PushLayer(const OLECHAR* name, int32_t kind) { m_layerStack.push_back({name, kind}); }
  // The record holds a plain pointer, so the reference is taken by hand here; the reader that owns
  // the record gives it back, as the counts in CopiesOwnTheirRecords show.
  void AddCredential(IPropertySet* props) {
    auto c = std::make_unique<UrlCredential>();
    c->url = u"https://example.invalid/MapServer";
    c->properties = props;
    if (props) props->AddRef();
    m_credentials.push_back(std::move(c));
  }
  size_t CredentialCount() const { return m_credentials.size(); }
  bool HasConverter() const { return static_cast<bool>(m_geometryConverter); }
};

// Expects S_OK, so it must not be used on a reader without errors, which returns S_FALSE and
// leaves the output untouched.
String Messages(const Reader& r, const OLECHAR* sep, SHORT all) {
  BString out;
  EXPECT_EQ(r.GetErrorMessages(sep, all, &out), S_OK);
  return out.ToString();
}

TEST(ReaderErrors, NewReaderHasNone) {
  Reader r;
  EXPECT_TRUE(r.HasConverter());
  LONG n = -1;
  EXPECT_EQ(r.GetErrorMessageCount(&n), S_OK);
  EXPECT_EQ(n, 0);
  BSTR untouched = reinterpret_cast<BSTR>(0x1);
  EXPECT_EQ(r.GetErrorMessages(nullptr, 1, &untouched), S_FALSE);
  EXPECT_EQ(untouched, reinterpret_cast<BSTR>(0x1));
  EXPECT_EQ(r.GetErrorMessageCount(nullptr), E_POINTER);
  EXPECT_EQ(r.GetErrorMessages(nullptr, 1, nullptr), E_POINTER);
}

// The flag passed to AddError hides a message from the joined text unless all is nonzero, so "a"
// appears in the last check alone. A null and an empty separator both mean three spaces. AddError
// returns E_INVALIDARG even though it has stored the message.
TEST(ReaderErrors, JoinsBySeparatorAndFlag) {
  Reader r;
  EXPECT_EQ(r.AddError(u"a", true), E_INVALIDARG);
  r.AddError(u"b", false);
  r.AddError(u"c", false);
  EXPECT_EQ(Messages(r, nullptr, 0), u"b   c");
  EXPECT_EQ(Messages(r, u"", 0), u"b   c");
  EXPECT_EQ(Messages(r, u"; ", 1), u"a; b; c");

  // When every stored message is hidden the call still succeeds with empty text, unlike a reader
  // with no messages, which gives S_FALSE.
  Reader onlySymbols;
  onlySymbols.AddError(u"x", true);
  EXPECT_EQ(Messages(onlySymbols, nullptr, 0), u"");
}

// Indexes run from 0 to the count less one and include messages that joining would hide: "first"
// is hidden, yet "second" is still at index 1.
TEST(ReaderErrors, MessageByIndex) {
  Reader r;
  r.AddError(u"first", true);
  r.AddError(u"second", false);
  BString m;
  EXPECT_EQ(r.GetErrorMessage(1, &m), S_OK);
  EXPECT_EQ(m.ToString(), u"second");
  for (LONG bad : {-1, 2}) EXPECT_EQ(r.GetErrorMessage(bad, &m), E_INVALIDARG) << bad;
  EXPECT_EQ(r.GetErrorMessage(0, nullptr), E_POINTER);
}

// Just the innermost layer is named, so "Outer" never shows up in the expected text. Kind 0 gives
// the word Layer and kind 2 gives Unknown.
TEST(ReaderErrors, InnermostLayerPrefixesTheMessage) {
  struct Case {
    int32_t kind;
    const char16_t* expected;
  } cases[] = {
      {0, u"Layer \"Roads\": Missing 'style' in symbol."},
      {2, u"Unknown \"Roads\": Missing 'style' in symbol."},
  };
  for (const auto& c : cases) {
    Reader r;
    r.PushLayer(u"Outer", 0);
    r.PushLayer(u"Roads", c.kind);
    r.AddError(u"Missing 'style' in symbol.", true);
    BString m;
    r.GetErrorMessage(0, &m);
    EXPECT_EQ(m.ToString(), c.expected);
  }
}

TEST(ReaderErrors, CopiesOwnTheirRecords) {
  ComPtr<IPropertySet> props;
  ASSERT_EQ(CreateObject(CLSID_PropertySet, &props), S_OK);
  // Release returns the count that remains, so taking and dropping one reference reads the current
  // count without changing it.
  auto refs = [&] {
    props->AddRef();
    return props->Release();
  };
  ULONG base = refs();
  {
    Reader a;
    a.AddCredential(props);
    a.AddError(u"kept", false);
    EXPECT_EQ(refs(), base + 1);
    {
      Reader b(a);
      EXPECT_EQ(b.CredentialCount(), 1u);
      EXPECT_EQ(refs(), base + 2);
      Reader c;
      c.AddCredential(props);
      // Before this line a, b and c hold one reference each, base + 3. The total stays the same
      // because c releases its own and takes one for the record copied from b; without that
      // release it would be base + 4.
      c = b;  // c gives up its own record first
      EXPECT_EQ(refs(), base + 3);
      // Self-assignment must not clear the records before copying them; the message check below
      // would then find nothing.
      c = c;
      EXPECT_EQ(refs(), base + 3);
      EXPECT_EQ(Messages(c, nullptr, 0), u"kept");
    }
    EXPECT_EQ(refs(), base + 1);
  }
  EXPECT_EQ(refs(), base);
}

// The comparison is exact: a difference in case or a shorter prefix makes the strings unequal.
TEST(ReaderErrors, BSTREqualsTreatsNullAsEmpty) {
  struct Case {
    const OLECHAR *a, *b;
    bool equal;
  } cases[] = {{nullptr, nullptr, true},   {nullptr, u"", true},          {u"", nullptr, true},
               {nullptr, u"x", false},     {u"kovoSLS", u"kovoSLS", true}, {u"kovoSLS", u"kovosls", false},
               {u"kovoSLS", u"kovoSL", false}};
  for (const auto& c : cases) EXPECT_EQ(BSTREquals(c.a, c.b), c.equal);
}

}  // namespace
