// The missing-tile map against a loopback tile map server the tests start: how replies and window
// ranges read, and how threads and objects of one process share one request per window.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/basekit/CancelMonitor.h"
#include "platform/model/http/MessageConnection.h"
#include "platform/win/Process.h"
#include "support/HelperHttpServer.h"
#include "support/LoopbackHttp.h"
#include "support/TempFolder.h"
#include "tessik/ServiceTileMap.h"

namespace {

using CacheUtils::ServiceTileMapHelperObject;
using tessiktest::LoopbackHttp;
using tessiktest::ReplyJSON;

// The groups are the level, row and column, read by handlers as matches[1] to matches[3]. The
// window size is fixed at 8 by 8, so a request for another size doesn't match this route.
constexpr char kRoute[] = R"(/tiles/(\d+)/(\d+)/(\d+)/8/8/)";

// The row comes before the column, and both name a window's first tile, not the tile asked about:
// tile (1, 2) belongs to the path with 0 and 0.
std::string Path(int level, int row, int column) {
  return "/tiles/" + std::to_string(level) + "/" + std::to_string(row) + "/" + std::to_string(column) + "/8/8/";
}

// A window reply whose data holds `flags` (1 = present, 0 = missing).
std::string Reply(const std::vector<int>& flags, const std::string& location = R"({"left":0,"top":0,"width":8,"height":8})") {
  std::string data;
  for (int f : flags) data += (data.empty() ? "" : ",") + std::to_string(f);
  return R"({"valid":true,"location":)" + location + R"(,"data":[)" + data + "]}";
}

// The default of 64 is one flag for each tile of an 8 by 8 window.
std::vector<int> Present(int n = 64) { return std::vector<int>(n, 1); }

// The 30 seconds must stay above the longest wait of the handlers below, 1000 sleeps of 10 ms or
// about 10 seconds. Otherwise a held reply would end as a timeout in tests that are about
// something else.
ComPtr<IMessageConnection> NewConnection(LONG timeoutSeconds = 30) {
  ComPtr<IMessageConnection> c;
  EXPECT_EQ(CreateObject(kMessageConnectionClass, &c), S_OK);
  if (auto rest = ComPtr<IMessageConnectionREST>::QueryFrom(c.Get())) rest->put_Timeout(timeoutSeconds);
  return c;
}

// Each call makes an object with its own connection, so two maps from here share only what the
// process shares. EXPECT is used because a gtest ASSERT can't return from a function that has a
// result.
std::unique_ptr<ServiceTileMapHelperObject> Connected(const LoopbackHttp& server, LONG timeoutSeconds = 30) {
  auto map = std::make_unique<ServiceTileMapHelperObject>();
  EXPECT_EQ(map->Connect(String::FromUtf8(server.Url("/tiles")), NewConnection(timeoutSeconds)), S_OK);
  return map;
}

// The response cache belongs to the process, not to a map object. It is emptied on both sides of
// each test, so a reply kept from one server can't answer a question meant for another and upset
// the request counts.
class ServiceTileMap : public ::testing::Test {
 protected:
  void SetUp() override { http::ClearResponseCache(); }
  void TearDown() override { http::ClearResponseCache(); }
};

// What one reply to the window (0, 0) of level 3 makes of the tiles (1, 1) and (1, 2), and of the
// object; the same tile is then asked again.
struct ReplyCase {
  const char* name;
  int status;
  std::string body;
  bool tile11Missing;
  bool tile12Missing;
  // A switched-off object sends no further requests, whatever window it is asked for.
  bool disabled;
  // Tells whether the reply makes the window known to the object, so that the last question needs
  // no request. Where disabled is true, that alone already keeps the count at one.
  bool settled;
};

// A flag's index is its row in the window times 8 plus its column: tile (1, 1) has index 9 and
// tile (1, 2) has index 10. With n = 10 the array ends right after index 9, so tile (1, 2) has no
// flag at all. Each index must be below n.
std::vector<int> MissingAt(std::initializer_list<int> indexes, int n = 64) {
  std::vector<int> flags = Present(n);
  for (int i : indexes) flags[i] = 0;
  return flags;
}

TEST_F(ServiceTileMap, RepliesReadAsTheirFlagsSayAndOnlyAnAnswerSettlesAWindow) {
  // The brackets balance, so this is well-formed JSON and its depth of 200 is what the reader has
  // to refuse.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const ReplyCase cases[] = {
      {"every tile present", 200, Reply(Present()), false, false, false, true},
      {"flag 0 is missing", 200, Reply(MissingAt({9})), true, false, false, true},
      {"an unreadable flag stands as present", 200,
       R"({"location":{"left":0,"top":0,"width":8,"height":8},"data":[1,1,1,1,1,1,1,1,1,"x",0]})", false, true,
       false, true},
      {"a short data array: tiles past it are present", 200, Reply(MissingAt({9}, 10)), true, false, false, true},
      {"204: every tile of the window is missing", 204, "", true, true, false, true},
      {"valid false leaves the window unsettled", 200, R"({"valid":false})", false, false, false, false},
      {"no location switches the object off", 200, R"({"valid":true,"data":[0]})", false, false, true, true},
      {"a location without height", 200, Reply(MissingAt({9}), R"({"left":0,"top":0,"width":8})"), false, false,
       false, false},
      {"no data", 200, R"({"location":{"left":0,"top":0,"width":8,"height":8}})", false, false, false, false},
      // A service that cannot answer never reads as "every tile missing".
      {"404: no tile map resource", 404, "nothing here", false, false, true, true},
      {"500 before any answer", 500, "{}", false, false, true, true},
      {"a service error in a 200", 200, R"({"error":{"code":500,"message":"x"}})", false, false, true, true},
      {"not JSON", 200, "<html>maintenance</html>", false, false, true, true},
      {"nested too deep", 200, "{\"a\":" + deep + "}", false, false, true, true},
      {"larger than a reply may be", 200, "{\"a\":\"" + std::string(kMessageMaxJSONBytes + 16, 'x') + "\"}", false,
       false, true, true},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The replies differ from case to case under the same path, so an entry left in the cache
    // could answer for the wrong case if a server's port came up again.
    http::ClearResponseCache();
    LoopbackHttp server;
    server.Get(kRoute, [&](const httplib::Request&, httplib::Response& res) { ReplyJSON(res, c.body, c.status); });
    server.Start();
    auto map = Connected(server);
    // The state starts as normal, so a missing tile shows that the call wrote it. The later calls
    // pass null, as the state is optional.
    kovoTileState state = kovoTileStateNormal;
    EXPECT_EQ(map->IsKnownMissingTile(3, 1, 1, &state), c.tile11Missing);
    EXPECT_EQ(state, c.tile11Missing ? kovoTileStateMissing : kovoTileStateNormal);
    EXPECT_EQ(map->IsKnownMissingTile(3, 1, 2, nullptr), c.tile12Missing);
    EXPECT_EQ(map->IsDisabled(), c.disabled);
    // With the cache empty, the third question can be answered without a request only from what
    // the object itself remembers. One request in total then proves a settled or switched-off
    // object, and two prove that the window was asked for again.
    http::ClearResponseCache();
    map->IsKnownMissingTile(3, 1, 1, nullptr);
    // An unsettled window is asked again by the next question (tile (1, 2)'s was answered from
    // the response cache, this one is not); a settled one or a switched-off object asks nothing.
    EXPECT_EQ(server.RequestsFor(Path(3, 0, 0)), c.settled || c.disabled ? 1u : 2u);
  }
}

TEST_F(ServiceTileMap, AnAnswerAfterTheFirstKeepsTheObjectOnWhateverFailsLater) {
  LoopbackHttp server;
  server.Get(kRoute, [](const httplib::Request& req, httplib::Response& res) {
    // matches[2] is the window's row. Row 0 gets a real answer and every other row a 500, so the
    // order of the questions below decides whether the failure comes first or after an answer.
    if (req.matches[2] == "0") return ReplyJSON(res, Reply(MissingAt({0})));
    ReplyJSON(res, "{}", 500);
  });
  server.Start();
  auto map = Connected(server);
  EXPECT_TRUE(map->IsKnownMissingTile(2, 0, 0, nullptr));
  // Row 8 starts the next window, so this question needs a request of its own and meets the 500.
  // The tile reads as not missing, while the object stays on because of the earlier answer.
  EXPECT_FALSE(map->IsKnownMissingTile(2, 8, 0, nullptr));
  EXPECT_FALSE(map->IsDisabled());
  EXPECT_TRUE(map->IsKnownMissingTile(2, 0, 0, nullptr)) << "known windows still answer";
  // Clearing forgets the windows but does not switch the object off.
  map->ClearMissingTileCache();
  EXPECT_EQ(map->KnownWindows(), 0u);
  EXPECT_FALSE(map->IsDisabled());
}

// Which windows a question asks for.
struct RangeCase {
  const char* name;
  LONG level, row, column, rows, columns;
  // A set ignores order and repeats, so the number of requests is checked separately.
  std::set<std::string> paths;
};

TEST_F(ServiceTileMap, WindowRangesCoverTheTilesAndSkipWindowsWithoutAKey) {
  // Rows and columns are rounded down to a multiple of 8: row 9 and column 17 fall in window (8,
  // 16). A last tile at offset 6 or 7 also brings in the next window on that axis, so row 14 asks
  // for 8 and 16, and 8 rows from 0 end at row 7 and ask for 0 and 8. A window starting at 1 << 24
  // doesn't fit the key and is left out. A column count of 0 still covers the first column.
  const RangeCase prefetches[] = {
      {"one tile inside its window", 4, 9, 17, 1, 1, {Path(4, 8, 16)}},
      {"offset 6 reaches the next window on that axis", 4, 14, 3, 1, 1, {Path(4, 8, 0), Path(4, 16, 0)}},
      {"offset 7 on both axes", 1, 7, 7, 1, 1, {Path(1, 0, 0), Path(1, 0, 8), Path(1, 8, 0), Path(1, 8, 8)}},
      {"rows x columns", 2, 0, 0, 8, 1, {Path(2, 0, 0), Path(2, 8, 0)}},
      {"the last rows a key holds", 5, (1 << 24) - 1, 0, 1, 1, {Path(5, (1 << 24) - 8, 0)}},
      {"counts near the 32-bit limit stop at the key's limit", 0, (1 << 24) - 9, 0, 0x7FFFFFFF, 0,
       {Path(0, (1 << 24) - 16, 0), Path(0, (1 << 24) - 8, 0)}},
      {"a level beyond the key", 1 << 16, 0, 0, 1, 1, {}},
      {"a first row beyond the key", 3, 1 << 24, 0, 1, 1, {}},
      {"a first column beyond the key", 3, 0, 1 << 24, 1, 1, {}},
  };
  for (const RangeCase& c : prefetches) {
    SCOPED_TRACE(c.name);
    http::ClearResponseCache();
    LoopbackHttp server;
    // The handler runs on the server's side, so the mutex guards the set against requests served
    // at the same time. A path is inserted before its reply goes out, so it is in the set once the
    // map has that reply.
    std::mutex m;
    std::set<std::string> seen;
    server.Get(kRoute, [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(m);
      seen.insert(req.path);
      ReplyJSON(res, Reply(Present()));
    });
    server.Start();
    auto map = Connected(server);
    map->CacheMissingTiles(c.level, c.row, c.column, c.rows, c.columns);
    EXPECT_EQ(seen, c.paths);
    EXPECT_EQ(map->KnownWindows(), c.paths.size());
    // The same range is asked for a second time, and the total must not grow.
    map->CacheMissingTiles(c.level, c.row, c.column, c.rows, c.columns);
    EXPECT_EQ(server.Requests(), c.paths.size()) << "settled windows are not asked again";
  }

  LoopbackHttp server;
  server.Get(kRoute, [](const httplib::Request&, httplib::Response& res) { ReplyJSON(res, "", 204); });
  server.Start();
  auto map = Connected(server);
  // The server answers 204 here, which reads as every tile missing. A false result together with
  // zero requests therefore shows that the map itself turned the bad level, row or column away.
  for (auto [level, row, column] : {std::tuple{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1 << 16, 0, 0}, {0, 1 << 24, 0}})
    EXPECT_FALSE(map->IsKnownMissingTile(level, row, column, nullptr));
  EXPECT_EQ(server.Requests(), 0u);
  // The highest row a key can hold is (1 << 24) - 1, and it still gets its answer from the
  // service.
  EXPECT_TRUE(map->IsKnownMissingTile(0, (1 << 24) - 1, 0, nullptr));
}

TEST_F(ServiceTileMap, ConnectTrimsTheURLAndNeedsAConnection) {
  LoopbackHttp server;
  server.Get(kRoute, [](const httplib::Request&, httplib::Response& res) { ReplyJSON(res, Reply(MissingAt({0}))); });
  server.Start();
  ServiceTileMapHelperObject map;
  // A URL this short and a null connection are both refused, and the object stays unconnected. A
  // question to it then answers false.
  EXPECT_EQ(map.Connect(u"htt", NewConnection()), E_FAIL);
  EXPECT_EQ(map.Connect(String::FromUtf8(server.Url("/tiles")), nullptr), E_FAIL);
  EXPECT_FALSE(map.IsConnected());
  EXPECT_FALSE(map.IsKnownMissingTile(0, 0, 0, nullptr));
  for (const std::string& url : {"  " + server.Url("/tiles") + "  ", server.Url("/tiles/")}) {
    // Each spelling gets a new object that knows no windows, so the second answer can come without
    // a request only from the response cache. That needs both spellings to end in the same URL,
    // without the spaces and the extra slash.
    ServiceTileMapHelperObject m;
    ASSERT_EQ(m.Connect(String::FromUtf8(url), NewConnection()), S_OK);
    EXPECT_TRUE(m.IsConnected());
    EXPECT_TRUE(m.IsKnownMissingTile(0, 0, 0, nullptr));
  }
  EXPECT_EQ(server.RequestsFor(Path(0, 0, 0)), 1u) << "both spellings make one URL, answered from the cache";
  EXPECT_EQ(server.Requests(), 1u);
}

TEST_F(ServiceTileMap, ThreadsAndObjectsAskingOneWindowSendOneRequestAtATime) {
  LoopbackHttp server;
  server.Get(kRoute, [](const httplib::Request& req, httplib::Response& res) {
    // The delay keeps a request open long enough for other threads to ask for the same window
    // meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    int column = std::stoi(req.matches[3]);
    // Each window misses a different tile, so an answer mixed up between windows would be noticed.
    // For column 24 the index is 3, which makes tile (0, 27) missing, and the second question
    // below then asks for tile (0, 28), which is present.
    ReplyJSON(res, Reply(MissingAt({column / 8 % 64})));
  });
  server.Start();
  constexpr int kThreads = 12, kWindows = 6;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      auto map = Connected(server);  // an object and a connection of its own
      for (int w = 0; w < kWindows; ++w) {
        // Threads start at different windows, and with 12 threads and 6 windows two of them begin
        // on the same one. Both sharing a window and working on separate windows at once are thus
        // exercised.
        int window = (w + t) % kWindows;
        if (!map->IsKnownMissingTile(6, 0, window * 8 + window, nullptr)) ++wrong;
        if (map->IsKnownMissingTile(6, 0, window * 8 + (window + 1) % 8, nullptr)) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  for (int w = 0; w < kWindows; ++w) {
    // One request per window for 12 separate objects means that the others took their answer from
    // the shared request or from the response cache.
    EXPECT_EQ(server.RequestsFor(Path(6, 0, w * 8)), 1u) << "window " << w;
    EXPECT_EQ(server.MostAtOnceFor(Path(6, 0, w * 8)), 1) << "window " << w;
  }
}

TEST_F(ServiceTileMap, AFailedFirstRequestSwitchesOffTheObjectsWaitingForIt) {
  LoopbackHttp server;
  std::atomic<int> arrived{0};
  std::atomic<bool> release{false};
  server.Get(kRoute, [&](const httplib::Request&, httplib::Response& res) {
    ++arrived;
    // The reply is held until the test releases it, and for about 10 seconds at the most, so a
    // failed test can't hang on it.
    for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ReplyJSON(res, "{}", 503);
  });
  server.Start();
  constexpr int kThreads = 8;
  std::vector<std::unique_ptr<ServiceTileMapHelperObject>> maps;
  for (int t = 0; t < kThreads; ++t) maps.push_back(Connected(server));
  std::vector<std::thread> threads;
  // The index is captured by value, because the parameter is gone once ask returns while the
  // thread still runs. The vectors outlive the threads and are captured by reference.
  auto ask = [&](int t) { threads.emplace_back([&, t] { EXPECT_FALSE(maps[t]->IsKnownMissingTile(1, 0, 0, nullptr)); }); };
  ask(0);
  // The others may start only after the first request has reached the server, or they would not be
  // followers of it.
  for (int i = 0; i < 3000 && arrived == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int t = 1; t < kThreads; ++t) ask(t);  // while the first request is in flight
  // This gives the seven other threads time to reach the shared entry before the failure is let
  // out. It is no guarantee, which is why the request count below is checked against 8 and not
  // against 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  release = true;
  for (auto& th : threads) th.join();
  for (auto& m : maps) EXPECT_TRUE(m->IsDisabled());
  EXPECT_EQ(server.MostAtOnceFor(Path(1, 0, 0)), 1);
  // Followers that found the failed entry asked nothing; only late comers (after the entry went)
  // ask again.
  EXPECT_LT(server.RequestsFor(Path(1, 0, 0)), static_cast<size_t>(kThreads));
  size_t before = server.Requests();
  for (auto& m : maps) EXPECT_FALSE(m->IsKnownMissingTile(1, 0, 0, nullptr));
  EXPECT_EQ(server.Requests(), before) << "a switched-off object asks nothing";
}

TEST_F(ServiceTileMap, ACancelFromAnotherThreadEndsTheQuestionAndLeavesTheObjectOn) {
  LoopbackHttp server;
  std::atomic<bool> release{false};
  server.Get(kRoute, [&](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ReplyJSON(res, Reply(MissingAt({0})));
  });
  server.Start();
  auto map = Connected(server);
  // Zero stands for a thread id that isn't known yet, and the loop below waits for it to change.
  std::atomic<DWORD> asker{0};
  std::atomic<bool> done{false};
  // It starts as true so that a false afterwards shows that the call returned and wrote it. It
  // needs no atomic, as it is read after the join.
  bool answer = true;
  std::thread t([&] {
    asker = GetCurrentThreadId();
    answer = map->IsKnownMissingTile(0, 0, 0, nullptr);
    done = true;
  });
  for (int i = 0; i < 1000 && !done; ++i) {
    // The cancel waits until the server has seen the request, so it meets a question that is under
    // way. It is repeated every 10 ms until the thread reports that it is done.
    if (asker && server.Requests() > 0) CancelMonitor::CancelThread(asker);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  t.join();
  EXPECT_FALSE(answer);
  EXPECT_FALSE(map->IsDisabled()) << "a cancel is not the service's failure";
  // The handler must be released before the next question, which would otherwise be held as well.
  // Its true answer shows that the cancelled question left the window unsettled and the object
  // usable.
  release = true;
  EXPECT_TRUE(map->IsKnownMissingTile(0, 0, 0, nullptr));
}

TEST_F(ServiceTileMap, ASlowServiceTimesOutAndSwitchesTheObjectOff) {
  LoopbackHttp server;
  std::atomic<bool> release{false};
  server.Get(kRoute, [&](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ReplyJSON(res, "", 204);
  });
  server.Start();
  // One second is far below the handler's wait of up to 10, so the timeout comes first. The reply
  // held back is a 204, which would have made the tile missing.
  auto map = Connected(server, 1);
  EXPECT_FALSE(map->IsKnownMissingTile(0, 0, 0, nullptr)) << "a timeout never reads as every tile missing";
  EXPECT_TRUE(map->IsDisabled());
  release = true;
}

TEST_F(ServiceTileMap, ASelfSignedServiceIsRefusedAndSwitchesTheObjectOff) {
  tessiktest::TempFolder scratch;
  tessiktest::HelperHttpServer tls(true, scratch.Utf8("ca.pem"));
  // Without a listening server the question below would also fail, and the test would pass without
  // any certificate having been looked at.
  ASSERT_NE(tls.Port(), 0);
  ServiceTileMapHelperObject map;
  ASSERT_EQ(map.Connect(String::FromUtf8(tls.Url("/tiles", true)), NewConnection()), S_OK);
  EXPECT_FALSE(map.IsKnownMissingTile(0, 0, 0, nullptr));
  EXPECT_TRUE(map.IsDisabled());
}

}  // namespace
