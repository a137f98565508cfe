// The cache service utilities: URL forms, cached flags, time texts, antialiasing words, web tile
// downloads, and the data store lookups against a loopback administration server.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/basekit/Variant.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/http/MessageConnection.h"
#include "platform/model/json/JSON.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/model/server/ServerAdmin.h"
#include "support/JSONText.h"
#include "support/LoopbackHttp.h"
#include "support/TempFolder.h"
#include "tessik/CacheServiceUtils.h"

namespace {

using tessiktest::LoopbackHttp;
using tessiktest::ReplyJSON;

// The word "services" is found in either case and "rest/" goes in before it, the caller's spelling
// kept: ".../srv/SERVICES/Svc" becomes ".../srv/rest/SERVICES/Svc". S_FALSE means the URL already
// had the REST form, E_FAIL that no place for it was found.
TEST(CacheServiceUtils, SuggestRESTConnectionURLInsertsRestBeforeServices) {
  struct Case {
    const char16_t* url;
    HRESULT hr;
    const char16_t* out;
  } cases[] = {
      {u"https://h/srv/services/Svc/MapServer", S_OK, u"https://h/srv/rest/services/Svc/MapServer"},
      {u"https://h/srv/SERVICES/Svc", S_OK, u"https://h/srv/rest/SERVICES/Svc"},
      {u"https://h/srv/rest/services/Svc", S_FALSE, u"https://h/srv/rest/services/Svc"},
      {u"https://h/srv/REST/Services/Svc", S_FALSE, u"https://h/srv/REST/Services/Svc"},
      {u"https://h/srv/MapServer", E_FAIL, u"https://h/srv/MapServer"},
      {u"/services/x", E_FAIL, u"/services/x"},
      {u"", E_FAIL, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.url).ToUtf8());
    // A new string for each case, so the unchanged URL expected beside S_FALSE and E_FAIL must
    // have been written by this very call.
    BString out;
    EXPECT_EQ(CacheUtils::SuggestRESTConnectionURL(c.url, &out), c.hr);
    EXPECT_EQ(String(out.view()), String(c.out));
  }
  BString out;
  EXPECT_EQ(CacheUtils::SuggestRESTConnectionURL(nullptr, &out), E_POINTER);
  EXPECT_EQ(CacheUtils::SuggestRESTConnectionURL(u"x", nullptr), E_POINTER);
}

// The flag counts only as text, compared without regard to case. A VT_BOOL true and the text "1"
// both read as not cached, so a writer of the property has to store the word itself.
TEST(CacheServiceUtils, OnlyTheTextTrueMarksACachedService) {
  struct Case {
    const char* name;
    Variant value;
    bool cached;
  } cases[] = {
      {"true", Variant(u"true"), true},       {"TRUE", Variant(u"TRUE"), true},
      {"the boolean true", Variant(true), false}, {"false", Variant(u"false"), false},
      {"1", Variant(u"1"), false},             {"missing", Variant(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IPropertySet> set;
    ASSERT_EQ(CreateObject(CLSID_PropertySet, &set), S_OK);
    // The empty Variant stands for a property that is never set, so "missing" tests a set without
    // the name rather than one holding an empty value.
    if (c.value.vt != VT_EMPTY) set->SetProperty(BString(u"isCached"), c.value);
    EXPECT_EQ(CacheUtils::IsCachedService(set), c.cached);
  }
  EXPECT_FALSE(CacheUtils::IsCachedService(nullptr));
}

// The base gets a slash unless it ends in one, the first slash of the service becomes an
// underscore, and a suffix that isn't empty follows after another slash. So "one/two/three" turns
// into "one_two/three", with its second slash kept, and an empty service with suffix "t" leaves
// the double slash of "x//t". Null service and suffix read like empty ones.
TEST(CacheServiceUtils, WebTileServerCacheURLs) {
  struct Case {
    const char16_t *base, *service, *suffix, *url;
  } cases[] = {
      {u"x/", u"one/two/three", u"", u"x/one_two/three"},
      {u"x", u"S", u"t", u"x/S/t"},
      {u"x", u"", u"t", u"x//t"},
      {u"x", nullptr, nullptr, u"x/"},
      {u"", u"a/b", u"z", u"/a_b/z"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CacheUtils::ComputeCacheURL4WebTileServer(c.base, c.service, c.suffix), String(c.url))
        << String(c.base).ToUtf8();
}

// The estimate is elapsed * (100 - percent) / percent: 120 s at 25 percent leave 360 s, "6 minutes
// 0 seconds", and 7200 s at 4 percent leave 172800 s, still told as 48 hours. Thirty elapsed
// seconds are too few for an estimate, while 40 are enough. Once a larger unit appears, the
// smaller ones follow even when they are zero.
TEST(CacheServiceUtils, RemainingTimesReadAsTheLargestUnitThatFits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    // Seconds, held in 64 bits so that the table can carry both a clock that ran backwards (-100)
    // and a span past the 32-bit range.
    int64_t elapsed;
    double percent;
    const char* text;
  } cases[] = {
      {40, 50, "40 seconds"},
      {120, 25, "6 minutes 0 seconds"},
      {3600, 1, "4 days 3 hours 0 minutes 0 seconds"},  // 99 hours: days from 60 hours on
      {3600, 50, "1 hours 0 minutes 0 seconds"},
      {7200, 4, "48 hours 0 minutes 0 seconds"},
      {61, 50, "1 minutes 1 seconds"},
      {30, 50, "Calculating"},
      {31, 0, "Calculating"},
      {31, -5, "Calculating"},
      {31, 150, "Calculating"},   // past 100 percent the estimate is negative
      {31, nan, "Calculating"},
      {4000000000LL, 1e-9, "Calculating"},  // beyond 32 bits
      {-100, 50, "Calculating"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.elapsed) + " s at " + std::to_string(c.percent));
    int64_t start = 1700000000, now = start + c.elapsed;
    // Filled beforehand, so a call that returned S_OK without writing its text would show up as
    // "old".
    String out = u"old";
    // Having no estimate is not a failure: the "Calculating" cases return S_OK too, and callers
    // can tell them apart only by the text.
    EXPECT_EQ(CacheUtils::GetExpectedTimeStr(start, now, c.percent, out), S_OK);
    EXPECT_EQ(out.ToUtf8(), c.text);
  }
}

// The values have gaps (0, 1, 3, 6, 8), so the words can't be looked up by using the value as an
// index. Both directions fall back to the None mode instead of reporting an error.
TEST(CacheServiceUtils, AntialiasingWordsRoundTripAndUnknownsReadAsNone) {
  struct Mode {
    int32_t value;
    const char16_t* word;
  } modes[] = {{0, u"kovoWGXAntialiasingNone"},
               {1, u"kovoWGXAntialiasingFastest"},
               {3, u"kovoWGXAntialiasingFast"},
               {6, u"kovoWGXAntialiasingNormal"},
               {8, u"kovoWGXAntialiasingBest"}},
    textModes[] = {{0, u"kovoWGXTextAAliasNone"},
                   {1, u"kovoWGXTextAAliasDefault"},
                   {2, u"kovoWGXTextAAliasForce"},
                   {3, u"kovoWGXTextAAliasForceForTransformed"}};
  for (const Mode& m : modes) {
    EXPECT_EQ(String(CacheUtils::wgxAA2String(static_cast<kovoWGXAntialiasingMode>(m.value)).view()), String(m.word));
    EXPECT_EQ(CacheUtils::String2WgxAA(m.word), m.value);
  }
  for (const Mode& m : textModes) {
    EXPECT_EQ(String(CacheUtils::wgxTextAA2String(static_cast<kovoWGXTextAAlias>(m.value)).view()), String(m.word));
    EXPECT_EQ(CacheUtils::String2WgxTextAA(m.word), m.value);
  }
  EXPECT_EQ(CacheUtils::String2WgxAA(u"KOVOWGXANTIALIASINGFAST"), kovoWGXAntialiasingFast);
  // 2 lies in the gap between Fastest (1) and Fast (3), so it tests a value inside the range that
  // still has no word.
  EXPECT_EQ(String(CacheUtils::wgxAA2String(static_cast<kovoWGXAntialiasingMode>(2)).view()),
            String(u"kovoWGXAntialiasingNone"));
  EXPECT_EQ(String(CacheUtils::wgxTextAA2String(static_cast<kovoWGXTextAAlias>(9)).view()),
            String(u"kovoWGXTextAAliasNone"));
  EXPECT_EQ(CacheUtils::String2WgxAA(nullptr), kovoWGXAntialiasingNone);
  // The whole word has to match; a fragment such as "Force" is unknown and reads as None.
  EXPECT_EQ(CacheUtils::String2WgxTextAA(u"Force"), kovoWGXTextAAliasNone);
}

TEST(CacheServiceUtils, WebTileDownloadsTakeTheURLFirstAndReplaceOnlyWithAWholeAnswer) {
  LoopbackHttp server;
  server.Get("/tile/1/2/3", [](const httplib::Request&, httplib::Response& res) { res.set_content("TILE", "image/png"); });
  // The failing answer carries a body on purpose: "oops" must not end up in the target file just
  // because bytes arrived.
  server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("oops", "text/plain");
  });
  server.Start();
  tessiktest::TempFolder dir;
  dir.Write("kept.png", "KEPT");
  ComPtr<IMessageConnection> connection;
  ASSERT_EQ(CreateObject(kMessageConnectionClass, &connection), S_OK);
  // Runs once without a connection and once with the caller's own, as both must behave alike. The
  // second round also downloads over the t.png left by the first.
  for (IMessageConnection* c : {static_cast<IMessageConnection*>(nullptr), connection.Get()}) {
    EXPECT_EQ(CacheUtils::DownloadFile4WebTileServer(c, String::FromUtf8(server.Url("/tile/1/2/3")), dir.Path("t.png")),
              S_OK);
    EXPECT_EQ(dir.Read("t.png"), "TILE");
    EXPECT_EQ(CacheUtils::DownloadFile4WebTileServer(c, String::FromUtf8(server.Url("/missing")), dir.Path("kept.png")),
              E_FAIL);
    EXPECT_EQ(dir.Read("kept.png"), "KEPT");
  }
  // Exactly the two targets remain, so neither the failed downloads nor the replaced file may
  // leave a partial or temporary file beside them.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"kept.png", "t.png"}));
}

// A data store item as the discovery administration hands it out, for the registration paths.
class Item final : public ComObject<IDiscoveryDataSpaceItem> {
 public:
  Item(std::u16string path, ComPtr<IJSONObject> info) : path_(std::move(path)), info_(std::move(info)) {}
  HRESULT get_Path(BSTR* path) override { return OutText(path_, path); }
  // An item without information answers S_FALSE, which is a success code, so a caller testing only
  // for failure would go on with no object. The "without information" case rests on this.
  HRESULT get_Info(IJSONObject** info) override {
    OutObject(info_, info);
    return info_ ? S_OK : S_FALSE;
  }

 private:
  std::u16string path_;
  ComPtr<IJSONObject> info_;
};

// Only paths below /fileShares, in any case, are resolved through the item's information;
// "/srv/cache" comes back as it is. The output is filled on failure too: with the item's own path
// when there is no information, and with the advertised folder when that doesn't exist.
TEST(CacheServiceUtils, RegistrationPathsOfFileSharesNeedAnExistingAdvertisedFolder) {
  tessiktest::TempFolder shares;
  const std::string there = shares.Utf8();
  struct Case {
    const char* name;
    std::u16string path;
    std::string info;  // JSON, or empty for none
    HRESULT hr;
    std::string out, error;
  } cases[] = {
      {"a plain folder", u"/srv/cache", "", S_OK, "/srv/cache", ""},
      {"a file share", u"/fileShares/tiles", R"({"path":")" + there + R"("})", S_OK, there, ""},
      {"a file share in other case", u"/FILESHARES/tiles", R"({"path":")" + there + R"("})", S_OK, there, ""},
      {"without information", u"/fileShares/tiles", "", E_FAIL, "/fileShares/tiles",
       "Failed to obtain item correctly from data store."},
      {"an empty shared folder", u"/fileShares/tiles", R"({"path":""})", E_FAIL, "", "Empty shared folder detected."},
      {"a folder that is not there", u"/fileShares/tiles", R"({"path":"/no/such/share"})", E_FAIL, "/no/such/share",
       "The advertised shared location /no/such/share does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IJSONObject> info;
    // With no text the pointer stays null, which leads Item::get_Info to its S_FALSE answer.
    if (!c.info.empty()) info = testjson::Parse(c.info);
    auto item = MakeComObject<Item, IDiscoveryDataSpaceItem>(c.path, info);
    BString out;
    String error;
    EXPECT_EQ(CacheUtils::GetCacheRegistrationPath(item, &out, error), c.hr);
    EXPECT_EQ(String(out.view()).ToUtf8(), c.out);
    EXPECT_EQ(error.ToUtf8(), c.error);
  }
  BString out;
  String error;
  EXPECT_EQ(CacheUtils::GetCacheRegistrationPath(nullptr, &out, error), E_POINTER);
}

// The administration server's data store: item "shared" is a file share advertised at `share`.
class DataStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops answers kept from earlier tests, so that each lookup reaches this fixture's own
    // server.
    http::ClearResponseCache();
    std::filesystem::create_directories(share.path() / "caches" / "Svc");
    // The pattern is matched against the decoded path and lets slashes through, so an id holding a
    // slash arrives here whole.
    server.Get(R"(/admin/data/items/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string id = req.matches[1];
      if (id == "shared") return ReplyJSON(res, R"({"path":"/fileShares/t","info":{"path":")" + share.Utf8() + R"("}})");
      if (id == "local") return ReplyJSON(res, R"({"path":")" + share.Utf8() + R"("})");
      // Looks at the raw request target, because after decoding "odd id/x" looks the same whether
      // or not its slash was escaped. The prefix matches only if the space went out as %20, the
      // slash as %2F, and a query follows directly.
      if (req.target.rfind("/admin/data/items/odd%20id%2Fx?", 0) == 0) return ReplyJSON(res, R"({"path":"/encoded"})");
      if (id == "nopath") return ReplyJSON(res, R"({"info":{}})");
      ReplyJSON(res, R"({"error":{"code":404,"message":"no item"}})");
    });
    server.Start();
    ComPtr<IJSONRequest> request;
    ASSERT_EQ(CreateObject(kMessageConnectionClass, &request), S_OK);
    ASSERT_EQ(CreateObject(kDiscoveryServerObjectAdminClass, &admin), S_OK);
    ASSERT_EQ(ComPtr<IDiscoveryAdminSetup>::QueryFrom(admin.Get())->Init(String::FromUtf8(server.Url("/admin/")), request),
              S_OK);
  }
  ComPtr<IJSONObject> Properties(const std::string& json) { return testjson::Parse(json); }

  // Declared before the server, hence destroyed after it: the request handler reads this folder
  // through the fixture.
  tessiktest::TempFolder share;
  LoopbackHttp server;
  ComPtr<IDiscoveryServerObjectAdmin> admin;
};

// A missing store id or an empty path in the store is no error: the call returns S_OK with every
// output empty, so callers must check the registration folder as well. An unknown id and an answer
// without a path share one message and differ only in their HRESULT.
TEST_F(DataStore, StylePropertiesFindTheRegistrationFolderOfTheCacheStore) {
  struct Case {
    const char* name;
    std::string properties;
    HRESULT hr;
    std::string registration, inStore, error;
    bool item;
  } cases[] = {
      {"a file share", R"({"cacheStoreId":"shared","pathInCachedStore":"/caches/Svc"})", S_OK, share.Utf8(),
       "/caches/Svc", "", true},
      {"a plain folder", R"({"cacheStoreId":"local","pathInCachedStore":"caches"})", S_OK, share.Utf8(), "caches", "",
       true},
      {"no store id", R"({"pathInCachedStore":"/caches/Svc"})", S_OK, "", "", "", false},
      {"an empty path in store", R"({"cacheStoreId":"shared","pathInCachedStore":""})", S_OK, "", "", "", false},
      {"an unknown id", R"({"cacheStoreId":"gone","pathInCachedStore":"/x"})", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
       "", "", "Failed to obtain item from data store for given id: (gone)", false},
      {"an answer without path", R"({"cacheStoreId":"nopath","pathInCachedStore":"/x"})",
       HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "", "", "Failed to obtain item from data store for given id: (nopath)",
       false},
      {"an id is one path segment", R"({"cacheStoreId":"odd id/x","pathInCachedStore":"/x"})", S_OK, "/encoded", "/x",
       "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    String registration, inStore, error;
    ComPtr<IDiscoveryDataSpaceItem> item;
    EXPECT_EQ(CacheUtils::GetOrvantideStyleProperties(admin, Properties(c.properties), registration, inStore, error,
                                                      &item),
              c.hr);
    EXPECT_EQ(registration.ToUtf8(), c.registration);
    EXPECT_EQ(inStore.ToUtf8(), c.inStore);
    EXPECT_EQ(error.ToUtf8(), c.error);
    EXPECT_EQ(item != nullptr, c.item);
  }
  String r, s, e;
  ComPtr<IDiscoveryDataSpaceItem> item;
  EXPECT_EQ(CacheUtils::GetOrvantideStyleProperties(nullptr, Properties("{}"), r, s, e, &item), E_POINTER);
}

// The path in the store is joined to the registration folder and its dots are resolved before the
// check. "caches/./x/../Svc" ends at caches/Svc and passes, while "/caches/../../etc" climbs one
// level above the share and yields an empty path. A leading slash doesn't make the path absolute.
TEST_F(DataStore, FullCachePathsStayInsideTheRegistrationFolder) {
  struct Case {
    const char* name;
    std::string properties;
    // Messages add up without a separator: a failed lookup leaves its own text, and the complaint
    // about the empty path is appended directly to it.
    std::string path, error;
  } cases[] = {
      {"below the share", R"({"cacheStoreId":"shared","pathInCachedStore":"/caches/Svc"})", share.Utf8("caches/Svc"),
       ""},
      {"dots that stay inside", R"({"cacheStoreId":"shared","pathInCachedStore":"caches/./x/../Svc"})",
       share.Utf8("caches/Svc"), ""},
      {"dots that climb out", R"({"cacheStoreId":"shared","pathInCachedStore":"/caches/../../etc"})", "",
       "Empty fullCachePath generated."},
      {"an unknown id", R"({"cacheStoreId":"gone","pathInCachedStore":"/x"})", "",
       "Failed to obtain item from data store for given id: (gone)Empty fullCachePath generated."},
      {"nothing in store", R"({})", "", "Empty fullCachePath generated."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    String error;
    EXPECT_EQ(CacheUtils::GetOrvantideSharedPVFullCachePath(admin, Properties(c.properties), error).ToUtf8(), c.path);
    EXPECT_EQ(error.ToUtf8(), c.error);
  }
  String error;
  EXPECT_TRUE(CacheUtils::GetOrvantideSharedPVFullCachePath(nullptr, Properties("{}"), error).IsEmpty());
}

// The in-server objects of a server process, registered here under their class id.
class InServer final : public ComObject<IServerObjectConnection, IServerObjectHost, IInServerConnection> {
 public:
  // One object plays all three parts: it hands itself out as the host here and as the in-server
  // connection in GetServerObject.
  HRESULT GetServer(IUnknown*, IUnknown** server) override { return OutObject(static_cast<IServerObjectHost*>(this), server); }
  HRESULT GetServerObject(IUnknown** object) override { return OutObject(static_cast<IInServerConnection*>(this), object); }
  // Accepts only kind 1, so the test also pins which kind the caller asks for. Joining both texts
  // with a bar shows that they arrive in order: "svc" and "MapServer" give "svc|MapServer".
  HRESULT GetInServerInfo(LONG kind, const OLECHAR* first, const OLECHAR* second, IUnknown*, BSTR* text) override {
    if (kind != 1) return E_INVALIDARG;
    return OutText((String(first) + u"|" + second).view(), text);
  }
  HRESULT get_MessageConnection(IUnknown** connection) override {
    ComPtr<IMessageConnection> c;
    CreateObject(kMessageConnectionClass, &c);
    *connection = c.Detach();
    return S_OK;
  }
};

}  // namespace

// Used at global scope, so the unnamed namespace closes before it and reopens after it; InServer
// can still be named here because it is the same source file.
QZ_REGISTER_CLASS(InServer, kServerObjectConnectionClass, u"TessikTest.InServer");

namespace {

TEST(CacheServiceUtils, OutsideAServerThereIsNoMeteringAndNoInServerConnection) {
  EXPECT_EQ(CacheUtils::GetServerMeteringFlag(), VARIANT_FALSE);
  String text = u"old";
  ComPtr<IMessageConnection> connection;
  // InServer is registered in this test program, so its absence has to be simulated by making
  // creation fail.
  com::SetCreationFailure(kServerObjectConnectionClass, REGDB_E_CLASSNOTREG);  // as in a plain process
  EXPECT_EQ(CacheUtils::GetInServerInfo(u"a", u"b", text, &connection), E_FAIL);
  // Must come before the second half, which needs the class to be created again. The check above
  // is an EXPECT, so this line is reached even when that check fails.
  com::ClearCreationFailures();
  // A failed call leaves the caller's text and connection untouched.
  EXPECT_EQ(text.ToUtf8(), "old");
  EXPECT_FALSE(connection);

  EXPECT_EQ(CacheUtils::GetInServerInfo(u"svc", u"MapServer", text, &connection), S_OK);
  EXPECT_EQ(text.ToUtf8(), "svc|MapServer");
  EXPECT_TRUE(connection);
  EXPECT_EQ(CacheUtils::GetInServerInfo(u"a", u"b", text, nullptr), E_POINTER);
}

}  // namespace
