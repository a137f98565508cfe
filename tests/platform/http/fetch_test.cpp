// What the message connection adds for documents' URLs: raw answers, fetches into memory that
// reach public addresses only unless the setting allows others, secrets only over https, the
// connection's own response cache; and the scope rule credentials follow.
#include <gtest/gtest.h>

#include "platform/basekit/ServerLogger.h"
#include "platform/basekit/Variant.h"
#include "platform/model/http/MessageConnection.h"
#include "platform/model/http/ResponseCacheInternal.h"
#include "platform/model/json/JSON.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/net/HttpClient.h"
#include "platform/win/Registry.h"
#include "platform/win/WinError.h"
#include "support/LoopbackHttp.h"

namespace {

using tessiktest::LoopbackHttp;
using tessiktest::ReplyJSON;

TEST(CredentialScope, ARecordServesItsHostPortAndPathOnly) {
  const struct {
    const char* scope;
    const char* url;
    bool within;
  } cases[] = {
      {"https://maps.example.com", "https://MAPS.example.com/arcgis/rest", true},
      {"https://maps.example.com", "https://maps.example.com:443/x", true},
      {"https://maps.example.com", "https://maps.example.com.evil.net/", false},
      {"https://maps.example.com", "https://maps.example.com@evil.net/", false},
      {"https://maps.example.com", "https://user@maps.example.com/", false},
      {"https://maps.example.com", "https://maps.example.com:9999/", false},
      {"https://maps.example.com", "http://maps.example.com/", false},
      {"maps.example.com/arcgis", "http://maps.example.com/ARCGIS/rest", true},
      {"maps.example.com/arcgis", "https://maps.example.com/arcgis2", false},
      {"https://maps.example.com/arcgis/", "https://maps.example.com/arcgis/../admin", false},
      {"https://maps.example.com/a", "https://evil.net/?u=https://maps.example.com/a", false},
      {"https://maps.example.com/wms?", "https://maps.example.com/wms?service=WMS", true},
      {"https://maps.example.com/wms?", "https://maps.example.com/wms/x?service=WMS", false},
  };
  for (const auto& c : cases) EXPECT_EQ(net::UrlWithinScope(c.scope, c.url), c.within) << c.scope << " " << c.url;

  const struct {
    const char* address;
    bool local;
  } addresses[] = {
      {"127.0.0.1", true}, {"10.1.2.3", true},     {"172.16.0.1", true},    {"172.32.0.1", false},
      {"192.168.1.1", true}, {"169.254.1.1", true}, {"0.0.0.0", true},       {"8.8.8.8", false},
      {"::1", true},       {"::", true},          {"fe80::1", true},       {"fd00::1", true},
      {"::ffff:127.0.0.1", true}, {"::ffff:8.8.8.8", false}, {"2001:db8::1", false}, {"localhost", false},
  };
  for (const auto& a : addresses) EXPECT_EQ(net::IsLocalOrPrivateAddress(a.address), a.local) << a.address;
}

ComPtr<IPropertySet> Properties(std::initializer_list<std::pair<const OLECHAR*, const OLECHAR*>> values) {
  ComPtr<IPropertySet> set;
  EXPECT_EQ(CreateObject(CLSID_PropertySet, &set), S_OK);
  for (auto [name, value] : values) set->SetProperty(BString(name), Variant(value));
  return set;
}

class Fetches : public ::testing::Test {
 protected:
  void SetUp() override {
    http::ClearResponseCache();
    server_.Get("/pic.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("\x89PNG\r\n\x1a\n-bytes", 14), "image/png");
    });
    server_.Get("/json", [](const httplib::Request&, httplib::Response& res) { ReplyJSON(res, R"({"a":1})"); });
    server_.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_header("X-Reason", "down");
      res.set_content("oops", "text/plain");
    });
    server_.Get("/away", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", other_.Url("/pic.png"));
    });
    server_.Start();
    other_.Get("/pic.png", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "image/png"); });
    other_.Start();
    ASSERT_EQ(CreateObject(kServiceRequestClass, &request_), S_OK);
  }
  void TearDown() override { http::ClearResponseCache(); }
  void Allow() { platform::SetRegistryDwordForTest(HKEY_CURRENT_USER, kHttpSettingsKey, kAllowPrivateNetworkFetches, 1); }
  HRESULT Fetch(const std::string& path, std::string* body = nullptr) {
    ComPtr<IUnknown> data;
    HRESULT hr = request_->FetchURL(String::FromUtf8(server_.Url(path)), &data);
    if (SUCCEEDED(hr) && body) {
      ComPtr<IMemoryBlobStream> stream = ComPtr<IMemoryBlobStream>::QueryFrom(data.Get());
      BYTE* bytes = nullptr;
      ULONG size = 0;
      EXPECT_TRUE(stream && SUCCEEDED(stream->get_Memory(&bytes, &size)));
      body->assign(reinterpret_cast<const char*>(bytes), size);
    }
    return hr;
  }

  platform::ScopedRegistryTestValues values_;
  LoopbackHttp server_, other_;
  ComPtr<IServiceRequest> request_;
};

TEST_F(Fetches, DocumentURLsReachPublicAddressesOnlyUnlessTheSettingAllowsOthers) {
  EXPECT_EQ(Fetch("/pic.png"), net::NET_E_ADDRESS_REFUSED);
  EXPECT_EQ(server_.Requests(), 0u) << "refused before a connection is made";
  Allow();
  std::string body;
  ASSERT_EQ(Fetch("/pic.png", &body), S_OK);
  EXPECT_EQ(body, std::string("\x89PNG\r\n\x1a\n-bytes", 14));
  EXPECT_EQ(Fetch("/missing"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Fetch("/broken"), E_FAIL);
  EXPECT_EQ(Fetch("/away"), net::NET_E_REDIRECT) << "a redirect stays on its server";
  EXPECT_EQ(other_.Requests(), 0u);
  ComPtr<IUnknown> data;
  EXPECT_EQ(request_->FetchURL(u"file:///etc/hostname", &data), net::NET_E_UNSUPPORTED_URL);
  EXPECT_EQ(request_->FetchURL(nullptr, &data), E_INVALIDARG);
  EXPECT_EQ(request_->FetchURL(u"http://x/", nullptr), E_POINTER);
}

TEST_F(Fetches, RawAnswersCarryTheirStatusHeadersAndBody) {
  ComPtr<IJSONRequest> connection = ComPtr<IJSONRequest>::QueryFrom(request_.Get());
  ComPtr<IUnknown> answer;
  ASSERT_EQ(connection->Send(String::FromUtf8(server_.Url("/broken")), kovoRequestRaw, nullptr, &answer), S_OK);
  ComPtr<IMessageResponse> response = ComPtr<IMessageResponse>::QueryFrom(answer.Get());
  ASSERT_TRUE(response);
  LONG status = 0;
  response->get_StatusCode(&status);
  EXPECT_EQ(status, 500);
  BString reason, missing;
  EXPECT_EQ(response->GetHeader(u"x-REASON", &reason), S_OK);
  EXPECT_EQ(reason.view(), u"down");
  EXPECT_EQ(response->GetHeader(u"X-None", &missing), S_FALSE);
  ComPtr<IMemoryBlobStream> body;
  ASSERT_EQ(response->get_Body(&body), S_OK);
  ULONG size = 0;
  BYTE* bytes = nullptr;
  body->get_Memory(&bytes, &size);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), "oops");
  // Kind 1 through Send is a JSON object; other kinds are refused.
  ASSERT_EQ(connection->Send(String::FromUtf8(server_.Url("/json")), kovoRequestJSON, nullptr, &answer), S_OK);
  EXPECT_TRUE(ComPtr<IJSONObject>::QueryFrom(answer.Get()));
  EXPECT_EQ(connection->Send(String::FromUtf8(server_.Url("/json")), 2, nullptr, &answer), E_INVALIDARG);
  ComPtr<IJSONObject> json;
  EXPECT_EQ(connection->SendRequest(String::FromUtf8(server_.Url("/json")), kovoRequestRaw, nullptr, &json), E_INVALIDARG);
}

TEST_F(Fetches, SecretsCrossTheNetworkOnlyOverHttps) {
  ComPtr<IMessageConnection> connection;
  ASSERT_EQ(CreateObject(kMessageConnectionClass, &connection), S_OK);
  ComPtr<IJSONRequest> request = ComPtr<IJSONRequest>::QueryFrom(connection.Get());
  ComPtr<IJSONObject> answer;
  for (const OLECHAR* secret : {u"TOKEN", u"PASSWORD", u"USER"}) {
    connection->putref_ConnectionProperties(Properties({{u"URL", u"http://maps.example.invalid/"}, {secret, u"s3cret"}}));
    EXPECT_EQ(request->SendRequest(u"http://maps.example.invalid/rest", kovoRequestJSON, nullptr, &answer), E_ACCESSDENIED);
  }
  // Names that only begin like a loopback address are names like any other.
  for (const OLECHAR* server : {u"http://127.0.0.1.example.invalid/", u"http://127.example.invalid/",
                                u"http://localhost.example.invalid/"}) {
    connection->putref_ConnectionProperties(Properties({{u"URL", server}, {u"TOKEN", u"s3cret"}}));
    EXPECT_EQ(request->SendRequest(String(server) + u"rest", kovoRequestJSON, nullptr, &answer), E_ACCESSDENIED)
        << String(server).ToUtf8();
  }
  // A referer alone is no secret; loopback never leaves the machine.
  connection->putref_ConnectionProperties(
      Properties({{u"URL", String::FromUtf8(server_.Url("/"))}, {u"TOKEN", u"T"}, {u"REFERER", u"https://app.test"}}));
  ASSERT_EQ(request->SendRequest(String::FromUtf8(server_.Url("/json")), kovoRequestJSON, nullptr, &answer), S_OK);
  EXPECT_EQ(server_.LastQuery(), "token=T");
  // A URL that has its own token keeps it.
  ASSERT_EQ(request->SendRequest(String::FromUtf8(server_.Url("/json?token=MINE")), kovoRequestJSON, nullptr, &answer),
            S_OK);
  EXPECT_EQ(server_.LastQuery(), "token=MINE");
}

TEST_F(Fetches, AnOwnCacheIsTheConnectionsAlone) {
  ComPtr<IJSONRequest> a, b;
  ASSERT_EQ(CreateObject(kMessageConnectionClass, &a), S_OK);
  ASSERT_EQ(CreateObject(kMessageConnectionClass, &b), S_OK);
  for (IJSONRequest* c : {a.Get(), b.Get()}) {
    auto cache = ComPtr<IMessageConnectionCache>::QueryFrom(c);
    cache->put_CacheResponses(VARIANT_TRUE);
    cache->put_UseInMemoryCache(VARIANT_TRUE);
  }
  ComPtr<IJSONObject> answer;
  const String url = String::FromUtf8(server_.Url("/json"));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(a->SendRequest(url, kovoRequestJSON, nullptr, &answer), S_OK);
  ASSERT_EQ(b->SendRequest(url, kovoRequestJSON, nullptr, &answer), S_OK);
  EXPECT_EQ(server_.RequestsFor("/json"), 2u);
  EXPECT_EQ(http::ResponseCacheSize(), 0u) << "the process-wide cache stays out of it";
  // Raw answers are never cached.
  ComPtr<IUnknown> raw;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(a->Send(url, kovoRequestRaw, nullptr, &raw), S_OK);
  EXPECT_EQ(server_.RequestsFor("/json"), 4u);
}

TEST_F(Fetches, TheMessageLoggerShowsEachRequestWithoutItsSecrets) {
  ComPtr<IMessageLogger> logger;
  ASSERT_EQ(CreateObject(kMessageLoggerClass, &logger), S_OK);
  ComPtr<IMessageConnection> connection;
  ASSERT_EQ(CreateObject(kMessageConnectionClass, &connection), S_OK);
  connection->putref_ConnectionProperties(Properties({{u"URL", String::FromUtf8(server_.Url("/"))},
                                                      {u"TOKEN", u"T0KEN"}, {u"PASSWORD", u"PASSW0RD"},
                                                      {u"USER", u"u"}, {u"REFERER", u"https://REFER.test"}}));
  auto request = ComPtr<IJSONRequest>::QueryFrom(connection.Get());
  ComPtr<IJSONObject> answer;
  platform::ScopedLogCapture capture;
  ASSERT_EQ(request->SendRequest(String::FromUtf8(server_.Url("/json?key=QUERYSECRET")), kovoRequestJSON, nullptr, &answer), S_OK);
  EXPECT_TRUE(capture.Records().empty()) << "nothing while the flag is off";
  logger->put_ShowUI(VARIANT_TRUE);
  ASSERT_EQ(request->SendRequest(String::FromUtf8(server_.Url("/json?key=QUERYSECRET")), kovoRequestJSON, nullptr, &answer), S_OK);
  EXPECT_TRUE(FAILED(request->SendRequest(String::FromUtf8(server_.Url("/missing")), kovoRequestJSON, nullptr, &answer)));
  logger->put_ShowUI(VARIANT_FALSE);
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[0].text.Find(u"/json 200"), -1) << records[0].text.ToUtf8();
  for (const auto& r : records) {
    EXPECT_EQ(r.level, 100);
    for (const OLECHAR* secret : {u"T0KEN", u"PASSW0RD", u"REFER", u"QUERYSECRET", u"Basic"})
      EXPECT_EQ(r.text.Find(secret), -1) << r.text.ToUtf8();
  }
}

}  // namespace
