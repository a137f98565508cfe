// XML persistence: streams, writer and reader, the serializer's round trips and its refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/basekit/String.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/model/servercontext/ServerContext.h"
#include "platform/model/xml/Xml.h"
#include "platform/basekit/Variant.h"
#include "support/TempFolder.h"

namespace {

// Shared helpers for the XML tests. ToXml and FromXml each set up a fresh stream, serializer and
// writer or reader, so no state passes from one conversion to the next except the text itself.
class XmlTest : public ::testing::Test {
 protected:
  BString Path(const char* name) const { return BString(dir_.Path(name)); }

  // Writes obj into a new XML stream and hands back the stream's text.
  static HRESULT ToXml(IUnknown* obj, std::string* text) {
    ComPtr<IXMLStream> xs;
    ComPtr<IXMLWriter> w;
    ComPtr<IXMLSerializer> s;
    EXPECT_EQ(S_OK, CreateObject(CLSID_XMLStream, &xs));
    EXPECT_EQ(S_OK, CreateObject(CLSID_XMLWriter, &w));
    EXPECT_EQ(S_OK, CreateObject(CLSID_XMLSerializer, &s));
    // The writer gets the IStream side of the same object that SaveToString reads below, which is
    // how the written text comes back.
    EXPECT_EQ(S_OK, w->WriteTo(ComPtr<IStream>::QueryFrom(xs.Get())));
    EXPECT_EQ(S_OK, w->WriteXMLDeclaration());
    HRESULT hr = s->WriteObject(w.Get(), obj, BString(u""), nullptr, nullptr);
    BString out;
    // The text is fetched even when WriteObject failed, so callers have to look at the result
    // before they rely on it.
    xs->SaveToString(&out);
    *text = out.ToString().ToUtf8();
    return hr;
  }
  // Reads one object from XML text.
  static HRESULT FromXml(const std::string& text, ComPtr<IUnknown>& obj, std::string* why = nullptr) {
    ComPtr<IXMLStream> xs;
    ComPtr<IXMLReader> r;
    ComPtr<IXMLSerializer> s;
    EXPECT_EQ(S_OK, CreateObject(CLSID_XMLStream, &xs));
    EXPECT_EQ(S_OK, CreateObject(CLSID_XMLReader, &r));
    EXPECT_EQ(S_OK, CreateObject(CLSID_XMLSerializer, &s));
    // The stream must hold the text before ReadFrom is called, since the reader takes its input
    // from there.
    xs->LoadFromString(BString(String::FromUtf8(text)));
    HRESULT hr = r->ReadFrom(ComPtr<IStream>::QueryFrom(xs.Get()));
    // The error text is fetched before the early return, because a failed read is just when a
    // caller wants it.
    if (why) {
      BString e;
      r->get_ErrorText(&e);
      *why = e.ToString().ToUtf8();
    }
    if (FAILED(hr)) return hr;
    // Whatever obj held before is released here. When ReadFrom fails this line isn't reached and
    // obj keeps its old content.
    return s->ReadObject(r.Get(), nullptr, nullptr, obj.ReleaseAndGetAddressOf());
  }

  // GoogleTest builds a new fixture for each test, so each one gets a TempFolder object of its
  // own.
  tessiktest::TempFolder dir_;
};

ComPtr<IPropertySet> NewSet() {
  ComPtr<IPropertySet> ps;
  EXPECT_EQ(S_OK, CreateObject(CLSID_PropertySet, &ps));
  return ps;
}

// The assertion ends only this helper. A test that calls it records the failure and runs on.
void Set(IPropertySet* ps, const char16_t* name, const Variant& v) { ASSERT_EQ(S_OK, ps->SetProperty(BString(name), v)); }

TEST(PropertySetTest, NamesMatchWithoutCaseAndKeepOrder) {
  ComPtr<IPropertySet> ps = NewSet();
  Set(ps.Get(), u"CacheFormatType", Variant(u"ReadyToServeFormatCache"));
  Set(ps.Get(), u"isCached", Variant(u"true"));
  // The name differs from the first only in case, so this replaces that value in place: the count
  // stays at 2 and index 0 now reads "Other".
  Set(ps.Get(), u"CACHEFORMATTYPE", Variant(u"Other"));
  LONG n = 0;
  ps->get_Count(&n);
  EXPECT_EQ(2, n);
  BString name;
  Variant v;
  ASSERT_EQ(S_OK, ps->GetPropertyAt(0, &name, &v));
  EXPECT_EQ(u"CacheFormatType", name.view());  // first spelling kept
  EXPECT_EQ(u"Other", BString(v.bstrVal).view());
  Variant missing;
  // S_FALSE is a success code, so FAILED() doesn't notice a missing name. A caller has to compare
  // with S_OK or look for VT_EMPTY.
  EXPECT_EQ(S_FALSE, ps->GetProperty(BString(u"nope"), &missing));
  EXPECT_EQ(VT_EMPTY, missing.vt);
  EXPECT_EQ(S_OK, ps->RemoveProperty(BString(u"iscached")));
  EXPECT_EQ(S_FALSE, ps->RemoveProperty(BString(u"iscached")));
  EXPECT_EQ(E_INVALIDARG, ps->SetProperty(BString(u""), Variant(1)));
  Variant none;
  // One property is left after the removal, so index 5 is past the end. This is an error, unlike a
  // name that isn't found.
  EXPECT_EQ(E_INVALIDARG, ps->GetPropertyAt(5, nullptr, &none));
}

TEST(PropertySetTest, CloneCopiesValuesAndNestedSets) {
  ComPtr<IPropertySet> inner = NewSet(), ps = NewSet();
  Set(inner.Get(), u"TOKEN", Variant(u"abc"));
  Set(ps.Get(), u"CONNECTION_PROPERTIES", Variant(static_cast<IUnknown*>(inner.Get())));
  Set(ps.Get(), u"n", Variant(7));
  ComPtr<IClone> c = ComPtr<IClone>::QueryFrom(ps.Get()), copy;
  ASSERT_EQ(S_OK, c->Clone(&copy));
  VARIANT_BOOL eq = VARIANT_FALSE;
  // The clone holds a different nested object, yet the sets are equal, so nested sets are compared
  // by content and not by pointer.
  ASSERT_EQ(S_OK, c->IsEqual(copy.Get(), &eq));
  EXPECT_EQ(VARIANT_TRUE, eq);
  // The nested set is a copy: changing the original leaves the clone as it was.
  Set(inner.Get(), u"TOKEN", Variant(u"changed"));
  ASSERT_EQ(S_OK, c->IsEqual(copy.Get(), &eq));
  EXPECT_EQ(VARIANT_FALSE, eq);
}

// A set may not contain itself, directly or through other sets. Cloning copies nested sets, so a
// cycle would leave it without an end.
TEST(PropertySetTest, RefusesToHoldItself) {
  ComPtr<IPropertySet> outer = NewSet(), inner = NewSet();
  const Variant self(static_cast<IUnknown*>(outer.Get()));
  ASSERT_EQ(E_INVALIDARG, outer->SetProperty(BString(u"self"), self));
  Set(outer.Get(), u"inner", Variant(static_cast<IUnknown*>(inner.Get())));
  ASSERT_EQ(E_INVALIDARG, inner->SetProperty(BString(u"back"), self)) << "through a nested set";
  // An unrelated new set is accepted at the same place, so the refusal above is about the cycle
  // and not about nesting. The temporary set lives until the end of the statement, and after that
  // the property set holds it.
  Set(inner.Get(), u"again", Variant(static_cast<IUnknown*>(NewSet().Get())));
  ComPtr<IClone> copy;
  ASSERT_EQ(S_OK, ComPtr<IClone>::QueryFrom(outer.Get())->Clone(&copy));
  LONG n = 0;
  outer->get_Count(&n);
  // Only "inner" is there: the refused "self" left no entry behind.
  EXPECT_EQ(1, n);
}

// Two sets compared with each other from two threads at once finish (neither holds its lock
// while it asks the other).
TEST(PropertySetTest, CrossComparisonsFromTwoThreadsFinish) {
  ComPtr<IPropertySet> a = NewSet(), b = NewSet();
  for (const char16_t* name : {u"x", u"y", u"z"}) {
    Set(a.Get(), name, Variant(name));
    Set(b.Get(), name, Variant(name));
  }
  ComPtr<IClone> ca = ComPtr<IClone>::QueryFrom(a.Get()), cb = ComPtr<IClone>::QueryFrom(b.Get());
  std::atomic<int> unequal{0};
  // Failed calls and unequal answers both go into one atomic counter, and the main thread checks
  // it after the joins. The lambda refers to that counter, so both threads must end before it goes
  // out of scope.
  auto compare = [&unequal](IClone* self, IClone* other) {
    for (int i = 0; i < 20000; ++i) {
      VARIANT_BOOL eq = VARIANT_FALSE;
      if (FAILED(self->IsEqual(other, &eq)) || eq != VARIANT_TRUE) ++unequal;
    }
  };
  // The two threads compare the same pair in opposite directions. If each comparison held its own
  // lock while it waited for the other's, the threads could block each other and the joins would
  // never return.
  std::thread t1(compare, ca.Get(), cb.Get()), t2(compare, cb.Get(), ca.Get());
  t1.join();
  t2.join();
  EXPECT_EQ(0, unequal.load());
}

// Every value kind a property set holds comes back with its type and content.
TEST_F(XmlTest, PropertySetRoundTripKeepsEveryValueKind) {
  ComPtr<IPropertySet> ps = NewSet(), nested = NewSet();
  Set(nested.Get(), u"inner", Variant(u"x"));
  // The values lie where a narrower or signed type would lose them: 4000000000 is above the signed
  // 32-bit limit of 2147483647, and -9000000000000 needs 64 bits.
  Variant i2(static_cast<SHORT>(-12)), ui4(static_cast<ULONG>(4000000000u)), i8(static_cast<LONGLONG>(-9000000000000LL)),
      r4(0.1f);
  Variant date;
  date.vt = VT_DATE;
  date.date = 45000.75;
  // VT_NULL is a value of its own and must not come back as VT_EMPTY, which the "nothing" entry
  // covers.
  Variant dbnull;
  dbnull.vt = VT_NULL;
  Variant bytes;
  bytes.vt = VT_ARRAY | VT_UI1;
  bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 5);
  {
    void* p = nullptr;
    SafeArrayAccessData(bytes.parray, &p);
    // The length is given because the data starts with a zero byte and would count as empty for
    // string functions. The last two bytes are XML markup characters.
    std::memcpy(p, "\0\x01\xff<&", 5);
    SafeArrayUnaccessData(bytes.parray);
  }
  struct Case {
    const char16_t* name;
    const VARIANT* value;
  };
  // Each value is hard to carry in text. 0.1 + 0.2 needs 17 significant digits, a parser turns a
  // plain "\r\n" into "\n", XML 1.0 has no way to write U+0001, and the last unicode character is
  // a surrogate pair. The "\x01" literal is split from "end" because the "e" would be read as
  // another hex digit.
  Variant b(true), l(-7), d(0.1 + 0.2), markup(u"<a href=\"x\">&amp;</a> 'q'"),
      control(u"line1\r\nline2\ttab\x01" u"end"), blank(u"   "), empty(u""), unicode(u"\u00e9\u4e2d\U0001F600"),
      huge(1e308), tiny(-4.9e-324), object(static_cast<IUnknown*>(nested.Get()));
  // The table keeps pointers to the variants above, so they have to outlive it. A null pointer
  // stands for an empty variant, which the loop makes with VariantInit.
  const Case cases[] = {{u"bool", &b},     {u"long", &l},       {u"double", &d},     {u"markup", &markup},
                        {u"control", &control}, {u"blank", &blank}, {u"empty", &empty}, {u"unicode", &unicode},
                        {u"huge", &huge},   {u"tiny", &tiny},   {u"i2", &i2},         {u"ui4", &ui4},
                        {u"i8", &i8},       {u"r4", &r4},       {u"date", &date},     {u"dbnull", &dbnull},
                        {u"bytes", &bytes}, {u"nested", &object}, {u"nothing", nullptr}};
  for (const Case& c : cases) {
    VARIANT none;
    VariantInit(&none);
    ASSERT_EQ(S_OK, ps->SetProperty(BString(c.name), c.value ? *c.value : none)) << Utf16ToUtf8(c.name);
  }
  std::string text;
  ASSERT_EQ(S_OK, ToXml(ps.Get(), &text));
  ComPtr<IUnknown> back;
  ASSERT_EQ(S_OK, FromXml(text, back)) << text;
  ComPtr<IClone> a = ComPtr<IClone>::QueryFrom(ps.Get()), bk = ComPtr<IClone>::QueryFrom(back.Get());
  // QueryFrom gives a null pointer when the object lacks the interface, so this has to hold before
  // bk is used.
  ASSERT_TRUE(bk);
  VARIANT_BOOL eq = VARIANT_FALSE;
  ASSERT_EQ(S_OK, a->IsEqual(bk.Get(), &eq));
  EXPECT_EQ(VARIANT_TRUE, eq) << text;
  ComPtr<IPropertySet> got = ComPtr<IPropertySet>::QueryFrom(back.Get());
  Variant v;
  ASSERT_EQ(S_OK, got->GetProperty(BString(u"bytes"), &v));
  ASSERT_EQ(VT_ARRAY | VT_UI1, v.vt);
  void* p = nullptr;
  SafeArrayAccessData(v.parray, &p);
  EXPECT_EQ(0, std::memcmp(p, "\0\x01\xff<&", 5));
  // The access must be ended before v goes away, since a locked array can't be destroyed.
  SafeArrayUnaccessData(v.parray);
  // Order of the names is kept.
  BString first;
  got->GetPropertyAt(0, &first, nullptr);
  EXPECT_EQ(u"bool", first.view());
}

// Looks at the written text itself. A round trip would still pass if writer and reader changed the
// format together, though stored documents would then no longer load.
TEST_F(XmlTest, EveryObjectElementCarriesItsClassAndEveryPropertyItsType) {
  ComPtr<IPropertySet> ps = NewSet();
  Set(ps.Get(), u"n", Variant(3));
  std::string text;
  ASSERT_EQ(S_OK, ToXml(ps.Get(), &text));
  EXPECT_NE(std::string::npos, text.find("<?xml version=\"1.0\""));
  EXPECT_NE(std::string::npos, text.find("class=\"kovoSystem.PropertySet\""));
  EXPECT_NE(std::string::npos, text.find("clsid=\"{588E5A11-D09B-11D1-AA7C-00C04FA33A15}\""));
  EXPECT_NE(std::string::npos, text.find("<Property name=\"n\" type=\"int\">3</Property>"));
}

TEST_F(XmlTest, MalformedAndHostileDocumentsAreRefused) {
  const std::string good =
      "<?xml version=\"1.0\"?><PropertySet class=\"kovoSystem.PropertySet\" version=\"1\">"
      "<Property name=\"n\" type=\"int\">3</Property></PropertySet>";
  // 41 property sets, each inside the one before. The document is well formed, so it is the
  // nesting depth that gets it refused, as a bad object and not as malformed text.
  std::string deep = "<PropertySet class=\"kovoSystem.PropertySet\">";
  for (int i = 0; i < 40; ++i) deep += "<Property name=\"p\" type=\"object\"><PropertySet class=\"kovoSystem.PropertySet\">";
  for (int i = 0; i < 40; ++i) deep += "</PropertySet></Property>";
  deep += "</PropertySet>";
  // The expected code tells what kind of refusal it is: broken text is malformed, a document type
  // is refused as such, and well-formed XML that describes no acceptable object is a bad object.
  // "unclosed root" drops the last five characters, "ySet>", which leaves the end tag as
  // "</Propert".
  struct Case {
    const char* what;
    std::string text;
    HRESULT hr;
  } cases[] = {
      {"empty", "", XML_E_MALFORMED},
      {"not xml", "just text", XML_E_MALFORMED},
      {"truncated", good.substr(0, good.size() / 2), XML_E_MALFORMED},
      {"unclosed root", good.substr(0, good.size() - 5), XML_E_MALFORMED},
      {"entity", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><PropertySet class=\"kovoSystem.PropertySet\">"
                 "<Property name=\"n\" type=\"string\">&e;</Property></PropertySet>",
       XML_E_DOCTYPE},
      {"doctype", "<!DOCTYPE PropertySet><PropertySet class=\"kovoSystem.PropertySet\"/>", XML_E_DOCTYPE},
      {"unknown class", "<X class=\"kovoFoo.Bar\"/>", XML_E_BADOBJECT},
      {"registered but not persistable", "<X class=\"kovoServer.ServerContext\"/>", XML_E_BADOBJECT},
      {"no class", "<PropertySet/>", XML_E_BADOBJECT},
      {"bad number", "<PropertySet class=\"kovoSystem.PropertySet\"><Property name=\"n\" type=\"int\">3x</Property>"
                     "</PropertySet>",
       XML_E_BADOBJECT},
      {"out of range", "<PropertySet class=\"kovoSystem.PropertySet\"><Property name=\"n\" type=\"int\">99999999999"
                       "</Property></PropertySet>",
       XML_E_BADOBJECT},
      {"unknown type", "<PropertySet class=\"kovoSystem.PropertySet\"><Property name=\"n\" type=\"blob\"/></PropertySet>",
       XML_E_BADOBJECT},
      {"stray element", "<PropertySet class=\"kovoSystem.PropertySet\"><Other/></PropertySet>", XML_E_BADOBJECT},
      {"object without element", "<PropertySet class=\"kovoSystem.PropertySet\"><Property name=\"o\" type=\"object\"/>"
                                 "</PropertySet>",
       XML_E_BADOBJECT},
      {"newer version", "<PropertySet class=\"kovoSystem.PropertySet\" version=\"2\"/>", XML_E_BADOBJECT},
      {"too deep", deep, XML_E_BADOBJECT},
  };
  for (const Case& c : cases) {
    ComPtr<IUnknown> obj;
    std::string why;
    EXPECT_EQ(c.hr, FromXml(c.text, obj, &why)) << c.what;
    // No half-read object may come out of a refusal, even where the fault lies deep inside the
    // document.
    EXPECT_FALSE(obj) << c.what;
    if (c.hr == XML_E_MALFORMED) {
      EXPECT_FALSE(why.empty()) << c.what;
    }
  }
  ComPtr<IUnknown> obj;
  // The unchanged document loads, so the cases cut from it fail because of the cut.
  EXPECT_EQ(S_OK, FromXml(good, obj));
}

TEST_F(XmlTest, ReaderReportsWhereTheDocumentBreaks) {
  ComPtr<IUnknown> obj;
  std::string why;
  // The text is broken only where "</a>" meets the still open "b", on the third line. Lines are
  // counted from 1, and the message has to begin with the position.
  EXPECT_EQ(XML_E_MALFORMED, FromXml("<a>\n<b>\n</a>", obj, &why));
  EXPECT_EQ(0u, why.find("line 3")) << why;
}

TEST_F(XmlTest, SerializerRefusesWhatItCannotPersist) {
  ComPtr<IServerContext> ctx;
  ASSERT_EQ(S_OK, CreateObject(CLSID_ServerContext, &ctx));
  std::string text;
  // The class can be created but not persisted, and the writing side says so with its own code.
  // Reading a document that names this class gives XML_E_BADOBJECT instead.
  EXPECT_EQ(XML_E_UNSUPPORTED, ToXml(ctx.Get(), &text));
}

TEST_F(XmlTest, XmlStreamLoadsAndSavesFiles) {
  ComPtr<IXMLStream> xs;
  ASSERT_EQ(S_OK, CreateObject(CLSID_XMLStream, &xs));
  // A missing file comes back as the Win32 error wrapped in an HRESULT, and the same stream can
  // still load another file afterwards.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), xs->LoadFromFile(Path("none.xml")));
  dir_.Write("in.xml", "<a/>");
  ASSERT_EQ(S_OK, xs->LoadFromFile(Path("in.xml")));
  ASSERT_EQ(S_OK, xs->SaveToFile(Path("out.xml")));
  // The stream passes the text through as it is, with no declaration or line end added.
  EXPECT_EQ("<a/>", dir_.Read("out.xml"));
}

TEST_F(XmlTest, WriterRefusesBadNamesAndCallsOutOfOrder) {
  ComPtr<IXMLWriter> w;
  ASSERT_EQ(S_OK, CreateObject(CLSID_XMLWriter, &w));
  EXPECT_EQ(XML_E_STATE, w->WriteStartElement(BString(u"a")));  // no stream yet
  ComPtr<IXMLStream> xs;
  CreateObject(CLSID_XMLStream, &xs);
  ASSERT_EQ(S_OK, w->WriteTo(ComPtr<IStream>::QueryFrom(xs.Get())));
  EXPECT_EQ(E_INVALIDARG, w->WriteStartElement(BString(u"1bad")));
  // The refused "1bad" opened no element, since a name can't start with a digit, so there is
  // nothing to close.
  EXPECT_EQ(XML_E_STATE, w->WriteEndElement());
  ASSERT_EQ(S_OK, w->WriteStartElement(BString(u"a")));
  // U+0007 isn't allowed in XML 1.0. The refused text leaves nothing in the output, as the final
  // comparison shows.
  EXPECT_EQ(E_INVALIDARG, w->WriteText(BString(u"bell\x07")));
  ASSERT_EQ(S_OK, w->WriteEndElement());
  BString text;
  xs->SaveToString(&text);
  EXPECT_EQ(u"<a></a>\n", text.view());
}

TEST(ServerContextTest, CreatesObjectsByProgId) {
  ComPtr<IServerContext> ctx;
  ASSERT_EQ(S_OK, CreateObject(CLSID_ServerContext, &ctx));
  ComPtr<IUnknown> obj;
  ASSERT_EQ(S_OK, ctx->CreateObject(BString(u"kovoSystem.PropertySet"), &obj));
  EXPECT_TRUE(ComPtr<IPropertySet>::QueryFrom(obj.Get()));
  // ProgIDs match without regard to case, as property names do.
  ASSERT_EQ(S_OK, ctx->CreateObject(BString(u"KOVOSYSTEM.XMLSTREAM"), &obj));
  EXPECT_TRUE(ComPtr<IXMLStream>::QueryFrom(obj.Get()));
  EXPECT_TRUE(FAILED(ctx->CreateObject(BString(u"kovoSystem.NoSuchThing"), &obj)));
  // obj held the XML stream before the failed call and must be empty after it, so a caller can't
  // mistake the old object for a new one.
  EXPECT_FALSE(obj);
  EXPECT_EQ(E_INVALIDARG, ctx->CreateObject(BString(u""), &obj));
  EXPECT_EQ(E_POINTER, ctx->CreateObject(BString(u"kovoSystem.PropertySet"), nullptr));
  LONG n = 0;
  ctx->get_CreatedCount(&n);
  // Two objects were made. The unknown, empty and null-output calls don't count.
  EXPECT_EQ(2, n);
}

}  // namespace
