// The HTTP client against a loopback server (tests/helpers/http_server), plain and TLS.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <filesystem>
#include <sstream>

#include "platform/net/HttpClient.h"
#include "support/CloudStores.h"
#include "support/HelperHttpServer.h"
#include "support/LoopbackHttp.h"

namespace {

using Server = tessiktest::HelperHttpServer;

net::HttpOptions Plain() {
  net::HttpOptions o;
  o.allowPlainHttp = true;
  o.connectTimeoutMs = 3000;
  return o;
}

// Only the URL is set, so the rest of the request keeps HttpRequest's defaults. The HRESULT tells
// whether the exchange worked; the server's own verdict is in response->status.
HRESULT Get(net::HttpClient& client, const std::string& url, net::HttpResponse* response, std::string* error) {
  net::HttpRequest r;
  r.url = url;
  return client.Send(r, response, error);
}

}  // namespace

TEST(HttpClient, SelfSignedServerIsRefusedUnlessItsCaFileIsGiven) {
  tessiktest::TempFolder scratch;
  std::string cert = scratch / "ca.pem";
  // The path given to the server is also the caFile below, so the self-signed certificate acts as
  // its own trust root. The folder is declared first and so is destroyed after the server.
  Server server(true, cert);
  net::HttpResponse response;
  std::string error;
  net::HttpClient strict;
  EXPECT_EQ(Get(strict, server.Url("/ok", true), &response, &error), net::NET_E_SECURE_FAILURE);
  EXPECT_FALSE(error.empty());
  net::HttpOptions withCa;
  withCa.caFile = cert;
  net::HttpClient trusting(withCa);
  ASSERT_EQ(Get(trusting, server.Url("/ok", true), &response, &error), S_OK) << error;
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "hello");
  // Plain http is refused unless allowed, even by a client that trusts the CA.
  EXPECT_EQ(Get(trusting, server.Url("/ok"), &response, &error), net::NET_E_UNSUPPORTED_URL);
}

TEST(HttpClient, RedirectsStayOnTheSameHostAndAreBounded) {
  Server server(false);
  net::HttpClient client(Plain());
  // The two results are judged apart. A 404 is a finished exchange and gives S_OK, while a refused
  // redirect gives an error and still reports the 302 that was not followed.
  const struct {
    const char* path;
    HRESULT hr;
    long status;
  } cases[] = {
      {"/ok", S_OK, 200},
      {"/redirect-same", S_OK, 200},
      {"/redirect-other", net::NET_E_REDIRECT, 302},
      {"/redirect-loop", net::NET_E_REDIRECT, 302},
      {"/missing", S_OK, 404},
  };
  for (const auto& c : cases) {
    // A fresh response for each case keeps a status left by the previous one from satisfying the
    // check.
    net::HttpResponse response;
    std::string error;
    EXPECT_EQ(Get(client, server.Url(c.path), &response, &error), c.hr) << c.path << " " << error;
    EXPECT_EQ(response.status, c.status) << c.path;
  }
  net::HttpResponse response;
  std::string error;
  // This client allows plain http, so these four are refused for their form: two foreign schemes,
  // a missing scheme and a user name before the host.
  for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "127.0.0.1/ok", "http://user@127.0.0.1/"})
    EXPECT_EQ(Get(client, url, &response, &error), net::NET_E_UNSUPPORTED_URL) << url;
}

TEST(HttpClient, BodiesHaveCapsAndDownloadsNeverLeaveAPart) {
  Server server(false);
  tessiktest::TempFolder scratch;
  net::HttpOptions small = Plain();
  // Both limits are 1 << 20 = 1048576 bytes, so /big must fail both when it is kept in memory and
  // when it is written to a file.
  small.maxBodyBytes = 1 << 20;
  small.maxDownloadBytes = 1 << 20;
  net::HttpClient client(small);
  net::HttpResponse response;
  std::string error;
  EXPECT_EQ(Get(client, server.Url("/big"), &response, &error), net::NET_E_TOO_LARGE);
  std::string target = scratch / "big.bin";
  // The old content is a marker: it tells an untouched target from one that was truncated, removed
  // or partly written.
  cloudtest::WriteFile(target, "old");
  net::HttpRequest r;
  r.url = server.Url("/big");
  EXPECT_EQ(client.Download(r, target, &response, &error), net::NET_E_TOO_LARGE);
  EXPECT_EQ(cloudtest::ReadFile(target), "old");
  r.url = server.Url("/missing");
  // S_OK here does not mean that the target was written. A caller has to look at the status as
  // well.
  EXPECT_EQ(client.Download(r, target, &response, &error), S_OK);
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(cloudtest::ReadFile(target), "old");  // an error body is not the file
  r.url = server.Url("/ok");
  ASSERT_EQ(client.Download(r, target, &response, &error), S_OK);
  EXPECT_EQ(cloudtest::ReadFile(target), "hello");
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(scratch.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary left beside it
}

TEST(HttpClient, StalledTransfersAndDeadPortsEndWithinTheirLimits) {
  Server server(false);
  net::HttpOptions o = Plain();
  // The connection to /stall succeeds, so the connect timeout cannot end it; this limit on a
  // transfer without progress does.
  o.lowSpeedSeconds = 1;
  net::HttpClient client(o);
  net::HttpResponse response;
  std::string error;
  // Query strings can carry credentials, so the error text must leave them out but keep the path,
  // which makes the message useful.
  EXPECT_EQ(Get(client, server.Url("/stall?token=SECRETQUERY"), &response, &error), net::NET_E_TIMEOUT);
  EXPECT_EQ(error.find("SECRETQUERY"), std::string::npos) << error;
  EXPECT_NE(error.find("/stall"), std::string::npos) << error;
  EXPECT_EQ(Get(client, "http://127.0.0.1:1/ok?sig=SECRETQUERY", &response, &error), net::NET_E_CANNOT_CONNECT);
  EXPECT_EQ(error.find("SECRETQUERY"), std::string::npos) << error;
}

TEST(HttpClient, UrlPieces) {
  // The host comes out in lower case and without IPv6 brackets, a missing port becomes the
  // scheme's default, and an empty path becomes "/". The redacted form writes the port out,
  // restores the brackets and drops query and fragment. Ports 0 and 99999 lie outside 1 to 65535,
  // and a malformed URL yields a fixed text that repeats none of the input.
  const struct {
    const char* url;
    bool ok;
    const char* host;
    int port;
    const char* path;
    const char* redacted;
  } cases[] = {
      {"https://Example.test/a?b=c", true, "example.test", 443, "/a", "https://example.test:443/a"},
      {"http://127.0.0.1:10000", true, "127.0.0.1", 10000, "/", "http://127.0.0.1:10000/"},
      {"http://[::1]:9/x#f", true, "::1", 9, "/x", "http://[::1]:9/x"},
      {"http://h:0/", false, "", 0, "", "(malformed URL)"},
      {"http://h:99999/", false, "", 0, "", "(malformed URL)"},
      {"://h/", false, "", 0, "", "(malformed URL)"},
  };
  for (const auto& c : cases) {
    net::Url u;
    EXPECT_EQ(net::ParseUrl(c.url, &u), c.ok) << c.url;
    EXPECT_EQ(net::RedactedUrl(c.url), c.redacted) << c.url;
    // The host, port and path columns of the malformed rows are fillers and are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.path, c.path);
  }
  // The flag decides whether '/' is kept. The é is two UTF-8 bytes, C3 A9, and each gets its own
  // escape.
  EXPECT_EQ(net::UriEncode("a b/é~", false), "a%20b%2F%C3%A9~");
  EXPECT_EQ(net::UriEncode("a b/é~", true), "a%20b/%C3%A9~");
  // Broken escapes pass through unchanged: %zz has no hex digits and %4 is cut short.
  EXPECT_EQ(net::UriDecode("a%20b%2F%C3%A9%zz%4"), "a b/é%zz%4");
}

TEST(HttpClient, HeadersThatWouldBreakTheirLineAreRefused) {
  tessiktest::LoopbackHttp server;
  server.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
  server.Start();
  net::HttpClient client(Plain());
  // A line break in a name or value would start a header of its own. The NUL case needs the
  // explicit length 32 (16 + 1 + 15), because a string built from the literal alone would stop at
  // the NUL.
  const net::HttpHeader refused[] = {
      {"Referer", "https://app.test\r\nX-Injected: yes"},
      {"Referer", "https://app.test\nX-Injected: yes"},
      {"Referer", std::string("https://app.test\0X-Injected: yes", 32)},
      {"X-Injected: yes\r\nReferer", "x"},
      {"X-Injected: yes", ""},
      {"", "x"},
  };
  for (const net::HttpHeader& h : refused) {
    net::HttpRequest r;
    r.url = server.Url("/ok");
    r.headers.push_back(h);
    net::HttpResponse response;
    std::string error;
    EXPECT_EQ(client.Send(r, &response, &error), E_INVALIDARG) << h.name;
    EXPECT_EQ(error.find("X-Injected"), std::string::npos) << error;
  }
  // Zero requests show that the refusal comes before anything is sent.
  EXPECT_EQ(server.Requests(), 0u);
  net::HttpRequest r;
  r.url = server.Url("/ok");
  // A space within a value is legal, so the check must not refuse it.
  r.headers.push_back({"Referer", "https://app.test/a b"});
  net::HttpResponse response;
  std::string error;
  ASSERT_EQ(client.Send(r, &response, &error), S_OK) << error;
  EXPECT_EQ(response.body, "fine");
  EXPECT_EQ(server.LastHeader("Referer"), "https://app.test/a b");
}
