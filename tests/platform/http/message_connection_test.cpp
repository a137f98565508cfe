// The message connection against loopback servers the tests start: how answers read, where
// credentials go, the response cache, limits, cancels and downloads.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/basekit/CancelMonitor.h"
#include "platform/basekit/Variant.h"
#include "platform/model/http/MessageConnection.h"
#include "platform/model/http/ResponseCacheInternal.h"
#include "platform/model/json/JSON.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/net/HttpClient.h"
#include "platform/ole/ErrorInfo.h"
#include "platform/win/Process.h"
#include "support/CloudStores.h"
#include "support/HelperHttpServer.h"
#include "support/JSONText.h"
#include "support/LoopbackHttp.h"
#include "support/TempFolder.h"

namespace {

using tessiktest::LoopbackHttp;
using tessiktest::ReplyJSON;

ComPtr<IJSONRequest> NewConnection() {
  ComPtr<IJSONRequest> c;
  EXPECT_EQ(CreateObject(kMessageConnectionClass, &c), S_OK);
  return c;
}

ComPtr<IRequestParameters> Json() {
  ComPtr<IRequestParameters> p;
  EXPECT_EQ(CreateObject(kRequestParametersClass, &p), S_OK);
  p->SetParameter(u"f", u"json");
  return p;
}

// Pass a ComPtr's address as out to keep the answer.
HRESULT Send(IJSONRequest* c, const std::string& url, IJSONObject** out = nullptr,
             IRequestParameters* parameters = nullptr) {
  ComPtr<IJSONObject> reply;
  HRESULT hr = c->SendRequest(String::FromUtf8(url), kovoRequestJSON, parameters, &reply);
  if (out) *out = reply.Detach();
  return hr;
}

void SetCaching(IUnknown* c, bool on) {
  ComPtr<IMessageConnectionCache> cache = ComPtr<IMessageConnectionCache>::QueryFrom(c);
  ASSERT_TRUE(cache);
  cache->put_CacheResponses(on ? VARIANT_TRUE : VARIANT_FALSE);
}

void SetTimeout(IUnknown* c, LONG seconds) {
  ComPtr<IMessageConnectionREST> rest = ComPtr<IMessageConnectionREST>::QueryFrom(c);
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->put_Timeout(seconds), S_OK);
}

ComPtr<IPropertySet> Properties(std::initializer_list<std::pair<const OLECHAR*, const OLECHAR*>> values) {
  ComPtr<IPropertySet> set;
  EXPECT_EQ(CreateObject(CLSID_PropertySet, &set), S_OK);
  for (auto [name, value] : values) set->SetProperty(BString(name), Variant(value));
  return set;
}

class MessageConnection : public ::testing::Test {
 protected:
  void SetUp() override { http::ClearResponseCache(); }
  void TearDown() override { http::ClearResponseCache(); }
};

}  // namespace

TEST_F(MessageConnection, RequestParametersKeepTheirOrderAndReplaceInPlace) {
  ComPtr<IRequestParameters> p;
  ASSERT_EQ(CreateObject(kRequestParametersClass, &p), S_OK);
  EXPECT_EQ(p->SetParameter(u"", u"x"), E_INVALIDARG);
  EXPECT_EQ(p->SetParameter(u"f", u"pjson"), S_OK);
  EXPECT_EQ(p->SetParameter(u"where", u"a = 'b&c'"), S_OK);
  EXPECT_EQ(p->SetParameter(u"f", u"json"), S_OK);
  LONG count = 0;
  p->get_Count(&count);
  EXPECT_EQ(count, 2);
  BString name, value;
  EXPECT_EQ(p->GetParameterAt(0, &name, &value), S_OK);
  EXPECT_EQ(name.ToString(), String(u"f"));
  EXPECT_EQ(value.ToString(), String(u"json"));
  EXPECT_EQ(p->GetParameterAt(2, &name, &value), E_INVALIDARG);
  EXPECT_EQ(p->GetParameter(u"none", &value), S_FALSE);
  EXPECT_EQ(p->RemoveParameter(u"f"), S_OK);
  EXPECT_EQ(p->RemoveParameter(u"f"), S_FALSE);

  // They reach the server percent-encoded, after what the URL already holds.
  LoopbackHttp server;
  server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
    ReplyJSON(res, "{\"where\":\"" + req.get_param_value("where") + "\",\"a\":\"" + req.get_param_value("a") + "\"}");
  });
  server.Start();
  ComPtr<IJSONObject> reply;
  ASSERT_EQ(Send(NewConnection(), server.Url("/echo?a=1"), &reply, p), S_OK);
  EXPECT_EQ(testjson::Text(reply), R"({"where":"a = 'b&c'","a":"1"})");
}

TEST_F(MessageConnection, AnswersReadAsTheirStatusAndBodySay) {
  LoopbackHttp server;
  const struct {
    const char* path;
    int status;
    std::string body;
    const char* type;
    HRESULT expected;
  } cases[] = {
      {"/ok", 200, R"({"valid":true})", "application/json", S_OK},
      {"/text-type", 200, R"({"a":1})", "text/plain", S_OK},
      {"/empty-window", 204, "", "application/json", MSGCONN_E_NO_CONTENT},
      {"/missing", 404, R"({"error":{"code":404}})", "application/json", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"/html-missing", 404, "<html>not here</html>", "text/html", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"/denied", 403, "", "text/plain", E_ACCESSDENIED},
      {"/token-required", 200, R"({"error":{"code":499,"message":"Token Required"}})", "application/json", E_ACCESSDENIED},
      {"/invalid-url", 200, R"({"error":{"code":400,"message":"Invalid URL"}})", "application/json", E_FAIL},
      {"/error-not-found", 200, R"({"error":{"code":404}})", "application/json", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"/server-error", 500, R"({"valid":true})", "application/json", E_FAIL},
      {"/unavailable", 503, "", "text/plain", E_FAIL},
      {"/not-json", 200, "<html>hello</html>", "text/html", HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
      {"/array", 200, "[1,2]", "application/json", HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
      {"/truncated", 200, R"({"data":[1,)", "application/json", HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
      {"/deep", 200, std::string(kMessageMaxJSONDepth + 1, '[') + std::string(kMessageMaxJSONDepth + 1, ']'),
       "application/json", HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
      {"/deep-object", 200, "{\"a\":" + std::string(kMessageMaxJSONDepth, '[') + std::string(kMessageMaxJSONDepth, ']') + "}",
       "application/json", HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
      {"/oversized", 200, "{\"a\":\"" + std::string(kMessageMaxJSONBytes, 'x') + "\"}", "application/json",
       net::NET_E_TOO_LARGE},
  };
  for (const auto& c : cases)
    server.Get(c.path, [&c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      if (!c.body.empty()) res.set_content(c.body, c.type);
    });
  server.Start();
  auto connection = NewConnection();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ComPtr<IJSONObject> reply;
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(Send(connection, server.Url(c.path) + "?token=SECRET", &reply), c.expected);
    EXPECT_EQ(reply == nullptr, FAILED(c.expected));
    if (FAILED(c.expected)) {
      std::string why = cloudtest::TakeErrorDescription();
      EXPECT_NE(why.find(c.path), std::string::npos) << why;
      EXPECT_EQ(why.find("SECRET"), std::string::npos) << why;
    }
  }
  // Bad requests never leave the process.
  ComPtr<IJSONObject> reply;
  EXPECT_EQ(connection->SendRequest(u"", kovoRequestJSON, nullptr, &reply), E_INVALIDARG);
  EXPECT_EQ(connection->SendRequest(String::FromUtf8(server.Url("/ok")), 2, nullptr, &reply), E_INVALIDARG);
  EXPECT_EQ(connection->SendRequest(String::FromUtf8(server.Url("/ok")), kovoRequestJSON, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(Send(connection, "ftp://127.0.0.1/ok"), net::NET_E_UNSUPPORTED_URL);
  EXPECT_EQ(Send(connection, "file:///etc/passwd"), net::NET_E_UNSUPPORTED_URL);
}

TEST_F(MessageConnection, CredentialsGoOnlyToTheirOwnServer) {
  LoopbackHttp server, other;
  for (LoopbackHttp* s : {&server, &other}) {
    s->Get("/info", [](const httplib::Request&, httplib::Response& res) { ReplyJSON(res, "{}"); });
    s->Start();
  }
  auto connection = NewConnection();
  ComPtr<IMessageConnection> mc = ComPtr<IMessageConnection>::QueryFrom(connection);
  ASSERT_EQ(mc->putref_ConnectionProperties(Properties({{u"URL", String::FromUtf8(server.Url("/srv"))},
                                                        {u"USER", u"publisher"},
                                                        {u"PASSWORD", u"pa:ss"},
                                                        {u"TOKEN", u"T0K"},
                                                        {u"REFERER", u"https://app.example.test"}})),
            S_OK);
  ASSERT_EQ(Send(connection, server.Url("/info"), nullptr, Json()), S_OK);
  EXPECT_EQ(server.LastQuery(), "f=json&token=T0K");
  EXPECT_EQ(server.LastHeader("Authorization"), "Basic cHVibGlzaGVyOnBhOnNz");
  EXPECT_EQ(server.LastHeader("Referer"), "https://app.example.test");
  // Another port of the same host is another server.
  ASSERT_EQ(Send(connection, other.Url("/info"), nullptr, Json()), S_OK);
  EXPECT_EQ(other.LastQuery(), "f=json");
  EXPECT_EQ(other.LastHeader("Authorization"), "");
  EXPECT_EQ(other.LastHeader("Referer"), "");
  // Without "URL" the credentials belong to no server.
  mc->putref_ConnectionProperties(Properties({{u"USER", u"u"}, {u"PASSWORD", u"p"}, {u"TOKEN", u"T"}}));
  ASSERT_EQ(Send(connection, server.Url("/info")), S_OK);
  EXPECT_EQ(server.LastQuery(), "");
  EXPECT_EQ(server.LastHeader("Authorization"), "");
  // The service request's Init takes the same properties.
  ComPtr<IServiceRequest> request;
  ASSERT_EQ(CreateObject(kServiceRequestClass, &request), S_OK);
  request->Init(Properties({{u"URL", String::FromUtf8(server.Url("/"))}, {u"externalToken", u"EXT"}}));
  ASSERT_EQ(Send(ComPtr<IJSONRequest>::QueryFrom(request), server.Url("/info")), S_OK);
  EXPECT_EQ(server.LastQuery(), "token=EXT");
}

TEST_F(MessageConnection, TheResponseCacheAnswersRepeatsOnlyWhileOnAndNeverStoresFailures) {
  LoopbackHttp server;
  std::atomic<int> flaky{0};
  server.Get("/window", [](const httplib::Request&, httplib::Response& res) { ReplyJSON(res, R"({"data":[0]})"); });
  server.Get("/nothing", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  server.Get("/flaky", [&](const httplib::Request&, httplib::Response& res) {
    if (flaky++ == 0) res.status = 500; else ReplyJSON(res, "{}");
  });
  server.Start();
  auto a = NewConnection(), b = NewConnection();
  // Off: every send asks the server.
  ASSERT_EQ(Send(a, server.Url("/window"), nullptr, Json()), S_OK);
  ASSERT_EQ(Send(a, server.Url("/window"), nullptr, Json()), S_OK);
  EXPECT_EQ(server.RequestsFor("/window"), 2u);
  EXPECT_EQ(http::ResponseCacheSize(), 0u);
  // On: the first answer serves every connection with the same credentials, also as "no content".
  SetCaching(a, true);
  SetCaching(b, true);
  ComPtr<IJSONObject> first, second;
  ASSERT_EQ(Send(a, server.Url("/window"), &first, Json()), S_OK);
  ASSERT_EQ(Send(b, server.Url("/window"), &second, Json()), S_OK);
  EXPECT_EQ(server.RequestsFor("/window"), 3u);
  EXPECT_EQ(testjson::Text(second), R"({"data":[0]})");
  EXPECT_NE(first.Get(), second.Get()) << "each caller gets its own object";
  EXPECT_EQ(Send(a, server.Url("/nothing")), MSGCONN_E_NO_CONTENT);
  EXPECT_EQ(Send(b, server.Url("/nothing")), MSGCONN_E_NO_CONTENT);
  EXPECT_EQ(server.RequestsFor("/nothing"), 1u);
  // Other parameters are another request.
  ASSERT_EQ(Send(a, server.Url("/window")), S_OK);
  EXPECT_EQ(server.RequestsFor("/window"), 4u);
  // A failure is not kept: the next send asks again.
  EXPECT_EQ(Send(a, server.Url("/flaky")), E_FAIL);
  EXPECT_EQ(Send(a, server.Url("/flaky")), S_OK);
  EXPECT_EQ(Send(b, server.Url("/flaky")), S_OK);
  EXPECT_EQ(server.RequestsFor("/flaky"), 2u);
  // Other credentials for the server are another request.
  ComPtr<IMessageConnection>::QueryFrom(b)->putref_ConnectionProperties(
      Properties({{u"URL", String::FromUtf8(server.Url("/"))}, {u"TOKEN", u"B"}}));
  ASSERT_EQ(Send(b, server.Url("/window"), nullptr, Json()), S_OK);
  EXPECT_EQ(server.RequestsFor("/window"), 5u);
  VARIANT_BOOL on = VARIANT_FALSE;
  ComPtr<IMessageConnectionCache>::QueryFrom(a)->get_CacheResponses(&on);
  EXPECT_EQ(on, VARIANT_TRUE);
  EXPECT_EQ(ComPtr<IMessageConnectionCache>::QueryFrom(a)->Reserved1(), E_NOTIMPL);
}

TEST_F(MessageConnection, TheResponseCacheIsBoundedInEntriesBytesAndAge) {
  http::ResponseCache cache({3, 4096, std::chrono::hours(1)});
  http::ResponseCache::Answer answer{200, "{}"};
  for (const char* key : {"a", "b", "c"}) cache.Store(key, answer);
  ASSERT_TRUE(cache.Find("a", &answer));  // a is now the most recent
  cache.Store("d", answer);
  EXPECT_EQ(cache.Size(), 3u);
  EXPECT_FALSE(cache.Find("b", &answer)) << "the least recently used goes first";
  EXPECT_TRUE(cache.Find("a", &answer));
  cache.Store("big", {200, std::string(5000, 'x')});
  EXPECT_FALSE(cache.Find("big", &answer)) << "larger than the whole cache";
  cache.Store("e", {200, std::string(4000, 'x')});
  EXPECT_TRUE(cache.Find("e", &answer));
  EXPECT_EQ(cache.Size(), 1u) << "older entries made room";

  http::ResponseCache aging({10, 4096, std::chrono::milliseconds(0)});
  aging.Store("k", answer);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(aging.Find("k", &answer));
  EXPECT_EQ(aging.Size(), 0u);
}

TEST_F(MessageConnection, SlowServersTimeOutAndCancelsFromAnotherThreadStopARequest) {
  LoopbackHttp server;
  std::atomic<bool> release{false};
  server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ReplyJSON(res, "{}");
  });
  server.Start();
  auto connection = NewConnection();
  SetTimeout(connection, 1);
  LONG seconds = 0;
  ComPtr<IMessageConnectionREST>::QueryFrom(connection)->get_Timeout(&seconds);
  EXPECT_EQ(seconds, 1);
  EXPECT_EQ(ComPtr<IMessageConnectionREST>::QueryFrom(connection)->put_Timeout(0), E_INVALIDARG);
  EXPECT_EQ(Send(connection, server.Url("/slow")), net::NET_E_TIMEOUT);

  SetTimeout(connection, 30);
  std::atomic<DWORD> sender{0};
  std::atomic<bool> done{false};
  HRESULT hr = S_OK;
  std::thread t([&] {
    sender = GetCurrentThreadId();
    hr = Send(connection, server.Url("/slow"));
    done = true;
  });
  // Cancels until the request has registered and stopped (the thread may not have started yet).
  for (int i = 0; i < 400 && !done; ++i) {
    if (sender) CancelMonitor::CancelThread(sender);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  t.join();
  EXPECT_EQ(hr, E_ABORT);
  release = true;
}

TEST_F(MessageConnection, ASelfSignedServerIsRefused) {
  tessiktest::TempFolder scratch;
  tessiktest::HelperHttpServer tls(true, scratch.Utf8("ca.pem"));
  ASSERT_NE(tls.Port(), 0);
  EXPECT_EQ(Send(NewConnection(), tls.Url("/ok", true)), net::NET_E_SECURE_FAILURE);
}

TEST_F(MessageConnection, DownloadsLandWholeOrNotAtAll) {
  LoopbackHttp server;
  server.Get("/tile.png", [](const httplib::Request&, httplib::Response& res) { res.set_content("PNGDATA", "image/png"); });
  server.Get("/gone.png", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<html>error page</html>", "text/html");
  });
  server.Start();
  tessiktest::TempFolder dir;
  dir.Write("old.png", "OLD");
  ComPtr<IServiceRequest> request;
  ASSERT_EQ(CreateObject(kServiceRequestClass, &request), S_OK);
  EXPECT_EQ(request->DownloadFile(String::FromUtf8(server.Url("/tile.png")), dir.Path("new.png")), S_OK);
  EXPECT_EQ(dir.Read("new.png"), "PNGDATA");
  EXPECT_EQ(request->DownloadFile(String::FromUtf8(server.Url("/gone.png")), dir.Path("old.png")),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(dir.Read("old.png"), "OLD");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"new.png", "old.png"})) << "no temporary file left";
  EXPECT_EQ(request->DownloadFile(u"", dir.Path("x")), E_INVALIDARG);
}
