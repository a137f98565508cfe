// Service URLs taken apart, as a table, hostile ones, and the probe of a service whose URL names
// no type against a loopback server.
#include <gtest/gtest.h>

#include <string>

#include "platform/model/http/MessageConnection.h"
#include "platform/win/Registry.h"
#include "support/LoopbackHttp.h"
#include "tessik/ServiceURLInfo.h"

namespace {

using tessiktest::LoopbackHttp;
using tessiktest::ReplyJSON;

// One row of the table. The defaults let a row for a refused URL give just the URL and the result,
// and let the other rows leave out trailing parts that are expected to be empty.
struct Case {
  const char16_t* url;
  long result;
  const char16_t* serviceURL = u"";
  const char16_t* serviceName = u"";
  const char16_t* serviceType = u"";
  const char16_t* subPath = u"";
  const char16_t* token = u"";
  const char16_t* servicesRoot = u"";
  const char16_t* servicesRootNoRest = u"";
  const char16_t* jobURL = u"";
  const char* flags = "";  // W WMS, T WMTS, F WFS, C WCS, K KML
};

// A URL is split around its "services" segment and its type segment. In the first row the name is
// what lies between them, "Folder/Roads", the type is "MapServer", and the path after it is
// "0/query" without the query string. The token is given twice there and the last one, B, counts.
TEST(ServiceURLInfo, PartsOfServiceURLs) {
  const Case cases[] = {
      {u"https://h.test/inst/rest/services/Folder/Roads/MapServer/0/query?f=json&token=A&token=B", S_OK,
       u"https://h.test/inst/rest/services/Folder/Roads/MapServer", u"Folder/Roads", u"MapServer", u"0/query", u"B",
       u"https://h.test/inst/rest/services", u"https://h.test/inst/services", u"", ""},
      {u"https://h.test/arcgis/services/Roads/MapServer/WMSServer", S_OK, u"https://h.test/arcgis/services/Roads/MapServer",
       u"Roads", u"MapServer", u"WMSServer", u"", u"https://h.test/arcgis/services", u"https://h.test/arcgis/services",
       u"", "W"},
      {u"https://h.test/s/rest/services/Elev/ImageServer/WCSServer", S_OK, u"https://h.test/s/rest/services/Elev/ImageServer",
       u"Elev", u"ImageServer", u"WCSServer", u"", u"https://h.test/s/rest/services", u"https://h.test/s/services", u"", "C"},
      {u"https://h.test/rest/services/A/MapServer/KmlServer", S_OK, u"https://h.test/rest/services/A/MapServer", u"A",
       u"MapServer", u"KmlServer", u"", u"https://h.test/rest/services", u"https://h.test/services", u"", "K"},
      {u"https://h.test/rest/services/A/MapServer/WMTS/", S_OK, u"https://h.test/rest/services/A/MapServer", u"A",
       u"MapServer", u"WMTS", u"", u"https://h.test/rest/services", u"https://h.test/services", u"", "T"},
      {u"https://h.test/rest/services/A/FeatureServer/WFSServer", S_OK, u"https://h.test/rest/services/A/FeatureServer",
       u"A", u"FeatureServer", u"WFSServer", u"", u"https://h.test/rest/services", u"https://h.test/services", u"", "F"},
      {u"https://h.test/rest/services/Tools/GPServer/Task/jobs/J1?token=T", S_OK, u"https://h.test/rest/services/Tools/GPServer",
       u"Tools", u"GPServer", u"Task/jobs/J1", u"T", u"https://h.test/rest/services", u"https://h.test/services",
       u"https://h.test/rest/services/Tools/GPServer/Task/jobs/J1", ""},
      // The type right after "services", any letter case, written as given.
      {u"http://h.test/rest/services/mapserver", S_OK, u"http://h.test/rest/services/mapserver", u"", u"mapserver", u"",
       u"", u"http://h.test/rest/services", u"http://h.test/services", u"", ""},
      // Only a parameter named exactly "token" is the token; a fragment is no part of it.
      {u"https://h.test/rest/services/A/MapServer?Token=X&f=json#token=Y", S_OK, u"https://h.test/rest/services/A/MapServer",
       u"A", u"MapServer", u"", u"", u"https://h.test/rest/services", u"https://h.test/services", u"", ""},
      // A later segment that holds the type word stays out of the service URL.
      {u"https://h.test/rest/services/A/MapServer/exts/MyMapServerExt/run", S_OK, u"https://h.test/rest/services/A/MapServer",
       u"A", u"MapServer", u"exts/MyMapServerExt/run", u"", u"https://h.test/rest/services", u"https://h.test/services", u"", ""},
      // The last type segment is the type.
      {u"https://h.test/rest/services/MapServer/B/FeatureServer/2", S_OK, u"https://h.test/rest/services/MapServer/B/FeatureServer",
       u"MapServer/B", u"FeatureServer", u"2", u"", u"https://h.test/rest/services", u"https://h.test/services", u"", ""},
      {u"https://h.test/rest/Roads/MapServer", E_FAIL},
      {u"https://h.test/rest/services/A/NoServer", E_FAIL},
      {u"", E_FAIL},
      {u"///", E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.url).ToUtf8());
    ServiceURLInfo info;
    // A wrong result ends the test at once, since the parts of a failed parse mean nothing.
    ASSERT_EQ(info.ParseURLInfo(c.url, false), c.result);
    // A refused URL must not leave a half-filled object: type and segments stay empty. The
    // remaining checks are skipped because the row gives no parts.
    if (c.result != S_OK) {
      EXPECT_TRUE(info.serviceType.IsEmpty() && info.subPathSegments.empty());
      continue;
    }
    EXPECT_EQ(info.serviceURL, c.serviceURL);
    EXPECT_EQ(info.serviceName, c.serviceName);
    EXPECT_EQ(info.serviceType, c.serviceType);
    EXPECT_EQ(info.subPath, c.subPath);
    EXPECT_EQ(info.token, c.token);
    EXPECT_EQ(info.servicesRoot, c.servicesRoot);
    EXPECT_EQ(info.servicesRootNoRest, c.servicesRootNoRest);
    EXPECT_EQ(info.jobURL, c.jobURL);
    const std::string flags = c.flags;
    // Every flag is compared in each row, so a flag set by mistake fails just as a missing one
    // does.
    EXPECT_EQ(info.isWMS, flags.find('W') != std::string::npos);
    EXPECT_EQ(info.isWMTS, flags.find('T') != std::string::npos);
    EXPECT_EQ(info.isWFS, flags.find('F') != std::string::npos);
    EXPECT_EQ(info.isWCS, flags.find('C') != std::string::npos);
    EXPECT_EQ(info.isKML, flags.find('K') != std::string::npos);
    EXPECT_FALSE(info.isNonStandard);
    String joined;
    // The segments joined with "/" must give the sub path again. This also catches empty segments:
    // the URL ending in "WMTS/" has to yield the single segment "WMTS".
    for (const String& s : info.subPathSegments) joined += (joined.IsEmpty() ? String() : String(u"/")) + s;
    EXPECT_EQ(joined, info.subPath);
  }
}

// An object can be parsed into repeatedly, so flags, segments and token of the earlier URL must be
// cleared first. The second URL has none of these, which makes any leftover visible, and the third
// shows that a failing parse clears the type and name too.
TEST(ServiceURLInfo, ASecondParseLeavesNothingOfTheFirst) {
  ServiceURLInfo info(u"https://h.test/rest/services/A/MapServer/WMSServer/x?token=T", false);
  ASSERT_TRUE(info.isWMS);
  // Taken before the second parse, so it must still name service A after info has moved on to B
  // and then failed.
  ServiceURLInfo copy = info;
  EXPECT_EQ(info.ParseURLInfo(u"https://h.test/rest/services/B/ImageServer", false), S_OK);
  EXPECT_FALSE(info.isWMS);
  EXPECT_TRUE(info.subPathSegments.empty());
  EXPECT_TRUE(info.token.IsEmpty());
  EXPECT_EQ(info.ParseURLInfo(u"https://h.test/nothing", false), E_FAIL);
  EXPECT_TRUE(info.serviceType.IsEmpty() && info.serviceName.IsEmpty());
  EXPECT_EQ(copy.serviceName, u"A") << "copies stand apart";
  ServiceURLInfo moved = std::move(copy);
  // The two segments are "WMSServer" and "x", carried from the first URL through the copy and the
  // move.
  EXPECT_EQ(moved.subPathSegments.size(), 2u);
}

// The result itself is left open, as many of the pieces may or may not be a service URL. What must
// hold is that the parse returns S_OK or E_FAIL, and that S_OK comes with a service type.
TEST(ServiceURLInfo, HostileURLsGiveAnAnswerAndNoCrash) {
  const std::u16string base = u"https://h.test/rest/services/A/MapServer/0?f=json&token=T";
  std::vector<std::u16string> urls = {u"?", u"?token=", u"services/MapServer", u"MapServer/services", u"/services/MapServer",
                                      u"https:", u"https://", u"#", u"services//MapServer//", std::u16string(5000, u'/') + u"MapServer",
                                      u"a/services/" + std::u16string(3000, u'x') + u"/GPServer/jobs"};
  // Every cut and every doubled character of a good URL.
  for (size_t i = 0; i < base.size(); ++i) {
    urls.push_back(base.substr(0, i));
    urls.push_back(base.substr(i));
    urls.push_back(base.substr(0, i) + base[i] + base.substr(i));
  }
  for (const std::u16string& url : urls) {
    ServiceURLInfo info;
    long hr = info.ParseURLInfo(url.c_str(), false);
    EXPECT_TRUE(hr == S_OK || hr == E_FAIL);
    EXPECT_TRUE(hr == E_FAIL || !info.serviceType.IsEmpty());
  }
}

class ServiceProbe : public ::testing::Test {
 protected:
  // Has to be called before a probe of the loopback server is expected to work; until then the
  // parse fails without sending a request.
  void Allow() {
    platform::SetRegistryDwordForTest(HKEY_CURRENT_USER, kHttpSettingsKey, kAllowPrivateNetworkFetches, 1);
  }
  // A member, so it exists before the test body runs and outlasts every call of Allow in it. gtest
  // builds a new fixture object for each test.
  platform::ScopedRegistryTestValues values_;
};

TEST_F(ServiceProbe, TheTypeOfAServiceWithoutOneInItsURLComesFromItsDescription) {
  LoopbackHttp server;
  server.Get("/svc/tiles", [](const httplib::Request&, httplib::Response& res) {
    ReplyJSON(res, R"({"capabilities":"TilesOnly"})");
  });
  // The description is served only at the full path, including the layer, so the probe has to ask
  // for the URL as given. The service part is split off from it afterwards.
  server.Get("/svc/scene/layers/0", [](const httplib::Request&, httplib::Response& res) {
    ReplyJSON(res, R"({"capabilities":["Query","view"],"id":0})");
  });
  server.Get("/svc/feature/3", [](const httplib::Request&, httplib::Response& res) {
    ReplyJSON(res, R"({"capabilities":"Query,Editing","allowGeometryUpdates":true,"id":3})");
  });
  // The body is valid JSON, so the content type is the one thing that can cause the refusal.
  server.Get("/svc/plain", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "text/html"); });
  server.Get("/svc/none", [](const httplib::Request&, httplib::Response& res) { ReplyJSON(res, R"({"name":"x"})"); });
  server.Start();
  const String base = String::FromUtf8(server.Url("/svc/"));

  // A probe reaches a loopback address only while the setting allows it.
  ServiceURLInfo refused;
  // Must run before Allow. The request count shows that the address was refused before anything
  // was sent, not after a failed exchange.
  EXPECT_EQ(refused.ParseURLInfo(base + u"tiles", true), E_FAIL);
  EXPECT_EQ(server.Requests(), 0u);
  Allow();

  struct Probe {
    const char16_t* path;
    long result;
    const char16_t* type;
    const char16_t* name;
    const char16_t* subPath;
  };
  const Probe probes[] = {
      {u"tiles", S_OK, u"VectorTileServer", u"tiles", u""},
      {u"scene/layers/0", S_OK, u"SceneServer", u"scene", u"layers/0"},
      {u"feature/3", S_OK, u"FeatureServer", u"feature", u"3"},
      {u"plain", E_FAIL, u"", u"", u""},  // no JSON content type
      {u"none", E_FAIL, u"", u"", u""},   // a description without a type
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(String(p.path).ToUtf8());
    ServiceURLInfo info;
    ASSERT_EQ(info.ParseURLInfo(base + p.path, true), p.result);
    if (p.result != S_OK) continue;
    // Marks a type that was learned by probing. Such a URL has no "services" segment, which is why
    // the services root is expected to be empty below.
    EXPECT_TRUE(info.isNonStandard);
    EXPECT_EQ(info.serviceType, p.type);
    EXPECT_EQ(info.serviceName, p.name);
    EXPECT_EQ(info.subPath, p.subPath);
    EXPECT_TRUE(info.servicesRoot.IsEmpty());
    // The split must lose nothing: ".../svc/scene" and "layers/0" joined with "/" give the probed
    // URL again, and an empty sub path adds no slash.
    EXPECT_EQ(info.serviceURL + (info.subPath.IsEmpty() ? String() : u"/" + info.subPath), base + p.path);
  }
  // The refused parse sent nothing, so both requests belong to the one allowed parse of this URL.
  EXPECT_EQ(server.RequestsFor("/svc/tiles"), 2u) << "the content-type check, then the description";
  // The wrong content type ends the probe after its first request. The count is read before the
  // direct checkJSONResponse call below, which asks for the same path again.
  EXPECT_EQ(server.RequestsFor("/svc/plain"), 1u);
  EXPECT_TRUE(ServiceURLInfo::checkJSONResponse(base + u"none"));
  EXPECT_FALSE(ServiceURLInfo::checkJSONResponse(base + u"plain"));

  // A type word without "services" before it fails before any probe.
  const size_t before = server.Requests();
  ServiceURLInfo info;
  EXPECT_EQ(info.ParseURLInfo(base + u"MapServer", true), E_FAIL);
  EXPECT_EQ(server.Requests(), before);
}

}  // namespace
