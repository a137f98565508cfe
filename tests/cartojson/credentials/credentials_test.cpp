// The reader's credentials: which record serves a URL, registration from "CREDENTIALS",
// tokens, connection files made here, and a loopback server that sees credentials only on its
// own port.
#include <gtest/gtest.h>

#include "platform/basekit/Variant.h"
#include "platform/model/array/Array.h"
#include "platform/model/http/ConnectionFiles.h"
#include "platform/model/http/MessageConnection.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/model/xml/Xml.h"
#include "platform/ole/ErrorInfo.h"
#include "support/LoopbackHttp.h"
#include "support/TempFolder.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/ServiceURLInfo.h"

namespace {

using tessiktest::LoopbackHttp;
using tessiktest::ReplyJSON;

// The using-declarations make the two containers reachable from the tests, so registered records
// and tokens can be counted and read directly, not only through the lookup methods.
struct Reader : JSONDeserializerCarto {
  using JSONDeserializerCarto::m_credentials;
  using JSONDeserializerCarto::m_tokens;
};

// Builds a set in one expression, so a test can write its records inline. A set can be nested in
// another by wrapping it with Object().
ComPtr<IPropertySet> Set(std::initializer_list<std::pair<const OLECHAR*, Variant>> values) {
  ComPtr<IPropertySet> set;
  EXPECT_EQ(CreateObject(CLSID_PropertySet, &set), S_OK);
  for (const auto& [name, value] : values) set->SetProperty(BString(name), value);
  return set;
}

// A null set, a missing property and a value that is not a string all come back as the empty
// String. Comparing with u"" therefore checks that no record answered, without a separate null
// test.
String Text(IPropertySet* set, const OLECHAR* name) {
  Variant value;
  if (!set || set->GetProperty(BString(name), &value) != S_OK || value.vt != VT_BSTR) return String();
  return String(value.bstrVal);
}

// A VT_UNKNOWN variant owns one reference, which is released when it is cleared. The AddRef
// supplies that reference, so the caller's own pointer, often a temporary's Get(), can go away by
// itself. The object must not be null.
Variant Object(IUnknown* object) {
  Variant v;
  v.vt = VT_UNKNOWN;
  v.punkVal = object;
  object->AddRef();
  return v;
}

// Registration order decides between records that both fit: /ARCGIS/rest/services lies under
// "first" and "host", and "first" was added earlier. A match needs the same host and port and a
// whole path segment, so /arcgis2 falls through to "host" while port 9999 gets nothing. Port 443
// written out equals the https default. A record without a scheme serves both http and https.
TEST(ReaderCredentials, TheFirstRecordServingAURLWins) {
  Reader reader;
  reader.AddUrlCredentials(u"https://maps.example.com/arcgis", nullptr);  // no set: never matches
  reader.AddUrlCredentials(u"https://maps.example.com/arcgis", Set({{u"NAME", Variant(u"first")}}));
  // The trailing "?" limits this record to that exact path with a query: /wms?request=GetMap gets
  // "wms", but /wms/x?request=GetMap goes on to "host".
  reader.AddUrlCredentials(u"https://maps.example.com/wms?", Set({{u"NAME", Variant(u"wms")}}));
  reader.AddUrlCredentials(u"https://maps.example.com", Set({{u"NAME", Variant(u"host")}}));
  reader.AddUrlCredentials(u"tiles.example.com/x", Set({{u"NAME", Variant(u"noscheme")}}));
  const struct {
    const char16_t* url;
    const char16_t* name;  // empty: none
  } cases[] = {
      {u"https://MAPS.example.com/ARCGIS/rest/services", u"first"},
      {u"https://maps.example.com/arcgis", u"first"},
      {u"https://maps.example.com/arcgis2/rest", u"host"},
      {u"https://maps.example.com:443/other", u"host"},
      {u"https://maps.example.com.evil.net/arcgis", u""},
      {u"https://maps.example.com@evil.net/", u""},
      {u"https://maps.example.com:9999/", u""},
      {u"http://maps.example.com/arcgis", u""},
      {u"https://evil.net/?next=https://maps.example.com/arcgis", u""},
      {u"http://tiles.example.com/x/1/2/3", u"noscheme"},
      {u"https://tiles.example.com/x", u"noscheme"},
      {u"https://tiles.example.com/xy", u""},
      {u"https://maps.example.com/wms?request=GetMap", u"wms"},
      {u"https://maps.example.com/wms/x?request=GetMap", u"host"},
      {u"not a url", u""},
  };
  // Each case starts from a null pointer, so a name left by an earlier URL can't pass for an
  // answer to this one.
  for (const auto& c : cases) {
    ComPtr<IPropertySet> out;
    reader.PrepareConnectionProperties(c.url, out.GetAddressOf());
    EXPECT_EQ(Text(out.Get(), u"NAME"), c.name) << String(c.url).ToUtf8();
  }
  // A copy is handed out, or assigned into the caller's set; the registered one stays as it was.
  ComPtr<IPropertySet> copy;
  reader.PrepareConnectionProperties(u"https://maps.example.com/a", copy.GetAddressOf());
  ASSERT_TRUE(copy);
  // The record without a set takes a slot too: 0 is the null one, 1 "first", 2 "wms", 3 "host".
  EXPECT_NE(copy.Get(), reader.m_credentials[3]->properties);
  copy->SetProperty(BString(u"NAME"), Variant(u"changed"));
  EXPECT_EQ(Text(reader.m_credentials[3]->properties, u"NAME"), u"host");
  ComPtr<IPropertySet> mine = Set({{u"NAME", Variant(u"mine")}});
  // The parameter is both input and output. A raw copy of the pointer shows whether the call
  // replaced the caller's set or filled it: raw must still equal mine, while NAME changes from
  // "mine" to "first". The reference stays with mine throughout.
  IPropertySet* raw = mine.Get();
  reader.PrepareConnectionProperties(u"https://maps.example.com/arcgis/x", &raw);
  EXPECT_EQ(raw, mine.Get());
  EXPECT_EQ(Text(mine.Get(), u"NAME"), u"first");

  // A nested "CONNECTION_PROPERTIES" set is the one handed out.
  Reader nested;
  nested.AddUrlCredentials(u"https://n.example.com", Set({{u"CONNECTION_PROPERTIES", Object(Set({{u"NAME", Variant(u"inner")}}).Get())}}));
  ComPtr<IPropertySet> inner;
  nested.PrepareConnectionProperties(u"https://n.example.com/s", inner.GetAddressOf());
  EXPECT_EQ(Text(inner.Get(), u"NAME"), u"inner");
  // The copy has to be taken before the clear. If the two readers shared one list, the size below
  // would be 0 instead of 1.
  Reader copied = nested;  // copies hold their own records
  nested.ClearUrlCredentials();
  EXPECT_EQ(copied.m_credentials.size(), 1u);
}

// The list has eleven entries: six register a URL, two a token and three nothing. The record order
// follows the list order, which the index used for the password check depends on.
TEST(ReaderCredentials, ConversionPropertiesRegisterTheirDescriptions) {
  tessiktest::TempFolder temp;
  // A server connection file and a WMS one, written as object XML.
  auto write = [&](IUnknown* object, const char* name) {
    ComPtr<IXMLStream> xs;
    ComPtr<IXMLWriter> w;
    ComPtr<IXMLSerializer> s;
    // An ASSERT inside the lambda leaves only the lambda, so the test body goes on after a failed
    // write and the later checks on the file's record fail as well.
    ASSERT_EQ(CreateObject(CLSID_XMLStream, &xs), S_OK);
    ASSERT_EQ(CreateObject(CLSID_XMLWriter, &w), S_OK);
    ASSERT_EQ(CreateObject(CLSID_XMLSerializer, &s), S_OK);
    // The writer needs its stream before anything is written, and the declaration has to precede
    // the object for the XML to be well formed. Saving comes last, once the stream holds the whole
    // document.
    ASSERT_EQ(w->WriteTo(ComPtr<IStream>::QueryFrom(xs.Get())), S_OK);
    ASSERT_EQ(w->WriteXMLDeclaration(), S_OK);
    ASSERT_EQ(s->WriteObject(w.Get(), object, BString(u""), nullptr, nullptr), S_OK);
    ASSERT_EQ(xs->SaveToFile(BString(temp.Path(name))), S_OK);
  };
  // This file holds a bare property set, while the WMS file below holds a connection name with its
  // properties inside. Reading connection files has to cope with both shapes.
  write(Set({{u"URL", Variant(u"https://ags.example.com/arcgis")}, {u"USER", Variant(u"u")}}).Get(), "server.qtv");
  ComPtr<IConnectionName> wmsName;
  ASSERT_EQ(CreateObject(CLSID_WMSConnectionName, &wmsName), S_OK);
  wmsName->putref_ConnectionProperties(Set({{u"URL", Variant(u"https://wms.example.com/ows")}}).Get());
  // The password is set through its own interface, not as a member of the connection properties.
  // The later check on record 1 shows that it still ends up in the registered set as PASSWORD.
  ComPtr<IConnectionNamePassword>::QueryFrom(wmsName.Get())->put_Password(Variant(u"pw"));
  write(wmsName.Get(), "layers.WMS");

  ComPtr<IArray> list;
  ASSERT_EQ(CreateObject(kArrayClass, &list), S_OK);
  auto add = [&](ComPtr<IPropertySet> element) { list->Add(element.Get()); };
  add(Set({{u"CONNECTION_PATH", Variant(temp.Path("server.qtv").c_str())}}));
  add(Set({{u"CONNECTION_PATH", Variant(temp.Path("layers.WMS").c_str())}}));
  add(Set({{u"WEBMAP_SERVICETYPE", Variant(u"WMS")}, {u"URL", Variant(u"https://a.example.com/wms")}}));
  add(Set({{u"WEBMAP_SERVICETYPE", Variant(u"wms")}, {u"URL", Variant(u"https://b.example.com/wms?x=1")}}));
  add(Set({{u"WEBMAP_SERVICETYPE", Variant(u"bing")}, {u"TOKEN", Variant(u"nobody")}}));  // no referer: nothing
  add(Set({{u"WEBMAP_SERVICETYPE", Variant(u"TOKENSERVICE")}, {u"TOKEN", Variant(u"t1")}, {u"REFERER", Variant(u"r1")}}));
  // Token entries are kept apart from the URL records. The earlier "bing" entry without a referer
  // must not answer for this one: the lookup below expects t2, not "nobody".
  add(Set({{u"WEBMAP_SERVICETYPE", Variant(u"BING")}, {u"TOKEN", Variant(u"t2")}, {u"REFERER", Variant(u"r2")}}));
  // The URL is taken from the nested set, since the outer one has none.
  add(Set({{u"CONNECTION_PROPERTIES", Object(Set({{u"URL", Variant(u"https://c.example.com")}}).Get())}}));
  add(Set({{u"USER", Variant(u"no url")}}));  // registers nothing
  // The file doesn't exist, so the URL given beside the path is used instead. An unreadable file
  // doesn't drop the whole entry.
  add(Set({{u"CONNECTION_PATH", Variant(temp.Path("missing.qtv").c_str())}, {u"URL", Variant(u"https://d.example.com")}}));
  list->Add(wmsName.Get());  // no property set: skipped

  Reader reader;
  reader.SetConversionProperties(Set({{u"CREDENTIALS", Object(list.Get())}}).Get());
  std::vector<std::u16string> urls;
  for (const auto& c : reader.m_credentials) urls.push_back(c->url.str());
  EXPECT_EQ(urls, (std::vector<std::u16string>{u"https://ags.example.com/arcgis", u"https://wms.example.com/ows",
                                               u"https://a.example.com/wms?", u"https://b.example.com/wms?x=1",
                                               u"https://c.example.com", u"https://d.example.com"}));
  EXPECT_EQ(Text(reader.m_credentials[1]->properties, u"PASSWORD"), u"pw");
  ASSERT_EQ(reader.m_tokens.size(), 2u);

  BString token, referer;
  EXPECT_EQ(reader.GetTokenAndReferer(u"bInG", &token, &referer), S_OK);
  EXPECT_EQ(token.view(), u"t2");
  EXPECT_EQ(referer.view(), u"r2");
  EXPECT_EQ(reader.GetTokenAndReferer(u"other", &token, &referer), S_FALSE);
  // With both out-pointers null the answer is S_FALSE even for a known type, whereas one null
  // alone is a caller's error and gives E_POINTER.
  EXPECT_EQ(reader.GetTokenAndReferer(u"BING", nullptr, nullptr), S_FALSE);
  EXPECT_EQ(reader.GetTokenAndReferer(u"BING", &token, nullptr), E_POINTER);

  // Calls add to what is there.
  reader.SetConversionProperties(Set({{u"CREDENTIALS", Object(list.Get())}}).Get());
  // Six records from the first call and six from the second: equal URLs are not merged. A caller
  // that wants a fresh start has to clear the records first.
  EXPECT_EQ(reader.m_credentials.size(), 12u);
}

// Nothing is written into the folder, so no path here leads to a file. An extension that isn't a
// connection file's gives E_INVALIDARG. For the accepted .wmts only failure is required, not a
// particular code, and the out-pointer must stay null.
TEST(ReaderCredentials, ConnectionFilesByTheirExtension) {
  tessiktest::TempFolder temp;
  ComPtr<IPropertySet> out;
  EXPECT_EQ(JSONDeserializerCarto::ExtractConnectionProperties(temp.Path("notes.txt"), &out), E_INVALIDARG);
  EXPECT_EQ(JSONDeserializerCarto::ExtractConnectionProperties(temp.Path("noextension"), &out), E_INVALIDARG);
  EXPECT_EQ(JSONDeserializerCarto::ExtractConnectionProperties(temp.Path("a.qtv"), nullptr), E_POINTER);
  EXPECT_TRUE(FAILED(JSONDeserializerCarto::ExtractConnectionProperties(temp.Path("none.wmts"), &out)));
  EXPECT_FALSE(out);
}

// Unlike the lookup by plain URL, which leaves the pointer null when no record fits, the overload
// for a parsed service URL creates a set to carry the token.
TEST(ReaderCredentials, AServiceURLAlwaysGetsASetWithItsToken) {
  Reader reader;
  ServiceURLInfo service(u"https://h.example.com/inst/rest/services/A/MapServer?token=TKN", false);
  ComPtr<IPropertySet> set;
  reader.PrepareConnectionProperties(service, set.GetAddressOf());
  ASSERT_TRUE(set);
  LONG count = 0;
  set->get_Count(&count);
  // No record is registered yet, so externalToken must be the only property.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Text(set.Get(), u"externalToken"), u"TKN");
  // The root without "rest" is asked first.
  reader.AddUrlCredentials(u"https://h.example.com/inst/rest/services", Set({{u"NAME", Variant(u"rest")}}));
  // This record is added second and still wins, because the order in which the roots are tried
  // comes before the order of registration. The token from the URL is added to whichever set is
  // found.
  reader.AddUrlCredentials(u"https://h.example.com/inst/services", Set({{u"NAME", Variant(u"norest")}}));
  // Releasing the old set first makes the call start from null again, so NAME can't be left over
  // from the set above.
  reader.PrepareConnectionProperties(service, set.ReleaseAndGetAddressOf());
  EXPECT_EQ(Text(set.Get(), u"NAME"), u"norest");
  EXPECT_EQ(Text(set.Get(), u"externalToken"), u"TKN");
}

// Both servers answer the same path and differ in their port, so the port alone decides which of
// them may receive the credentials.
TEST(ReaderCredentials, ALoopbackServerSeesCredentialsOnlyOnItsOwnPort) {
  LoopbackHttp own, other;
  for (LoopbackHttp* s : {&own, &other}) {
    s->Get("/rest/services/A/MapServer", [](const httplib::Request&, httplib::Response& res) { ReplyJSON(res, "{}"); });
    s->Start();
  }
  Reader reader;
  reader.AddUrlCredentials(String::FromUtf8(own.Url("/rest")),
                           Set({{u"URL", Variant(String::FromUtf8(own.Url("/")).c_str())},
                                {u"TOKEN", Variant(u"S3CRET")}, {u"PASSWORD", Variant(u"PW")}, {u"USER", Variant(u"me")}}));
  for (LoopbackHttp* s : {&own, &other}) {
    ComPtr<IMessageConnection> connection;
    // Each server gets a fresh connection; one shared between them could carry the first server's
    // credentials over to the second.
    ASSERT_EQ(CreateObject(kMessageConnectionClass, &connection), S_OK);
    const String url = String::FromUtf8(s->Url("/rest/services/A/MapServer"));
    reader.PrepareMessageConnection(url, connection.Get());
    ComPtr<IJSONObject> answer;
    ASSERT_EQ(ComPtr<IJSONRequest>::QueryFrom(connection.Get())->SendRequest(url, kovoRequestJSON, nullptr, &answer), S_OK);
    // A failure's text names the place, never the token.
    EXPECT_TRUE(FAILED(ComPtr<IJSONRequest>::QueryFrom(connection.Get())->SendRequest(url + u"/missing", kovoRequestJSON, nullptr, &answer)));
    // GetErrorInfo takes the thread's error object and clears it, so each round reads its own
    // failure. If there is none, the description stays empty and the search below finds nothing.
    ComPtr<IErrorInfo> error;
    BString description;
    if (GetErrorInfo(0, &error) == S_OK && error) error->GetDescription(&description);
    EXPECT_EQ(description.ToString().Find(u"S3CRET"), -1);
  }
  EXPECT_EQ(own.LastQuery(), "token=S3CRET");
  // Only the presence of the header is checked, not its scheme or content.
  EXPECT_NE(own.LastHeader("Authorization"), "");
  EXPECT_EQ(other.LastQuery(), "");
  EXPECT_EQ(other.LastHeader("Authorization"), "");
}

}  // namespace
