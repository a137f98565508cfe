// The missing-tile map of a remote tiled service.
#include <atomic>
#include <new>

#include "cachestore/ServiceTileMapPending.h"
#include "platform/basekit/CancelMonitor.h"
#include "platform/model/json/JSON.h"
#include "tessik/Module.h"
#include "tessik/ServiceTileMap.h"

namespace CacheUtils {

namespace {

// A window is 8 by 8 tiles, so its 64 flags fill one uint64_t mask exactly; a larger window would
// not fit.
constexpr int kWindow = 8;
// Beyond this many windows QueryMissingTiles empties the map and starts again, which bounds its
// memory.
constexpr size_t kMaxWindows = 100000;
constexpr int64_t kMaxFirstTile = int64_t{1} << 24;  // rows and columns a key holds
constexpr int64_t kMaxLevel = int64_t{1} << 16;      // levels a key holds
constexpr uint64_t kAllMissing = ~uint64_t{0};

// A key text of the reply, made on first use and shared by every thread; freed at unload.
struct CachedBSTR {
  std::atomic<BSTR> made{nullptr};
  const OLECHAR* text;
  UINT resourceId;
  HMODULE* module;

  CachedBSTR(const OLECHAR* t, UINT id = 0, HMODULE* m = nullptr) : text(t), resourceId(id), module(m) {}
  CachedBSTR(const CachedBSTR&) = delete;
  CachedBSTR& operator=(const CachedBSTR&) = delete;
  ~CachedBSTR() { SysFreeString(made.load()); }

  BSTR Get() {
    // The string stays owned by this object, so callers must not free it. Acquire pairs with the
    // release of the publishing thread, so whoever sees the pointer also sees its text.
    BSTR b = made.load(std::memory_order_acquire);
    if (b) return b;
    BSTR mine = text ? SysAllocString(text) : String(resourceId, module ? *module : nullptr).AllocSysString();
    if (!mine) throw std::bad_alloc();
    BSTR expected = nullptr;
    if (made.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) return mine;
    SysFreeString(mine);  // another thread published first
    // The failed exchange has put the winner's pointer into expected.
    return expected;
  }
};

CachedBSTR g_valid(u"valid"), g_location(u"location"), g_data(u"data"), g_left(u"left"), g_top(u"top"),
    g_width(u"width"), g_height(u"height");

uint64_t WindowKey(int64_t level, int64_t firstRow, int64_t firstColumn) {
  // Level from bit 48 up, first column in bits 24 to 47, first row in bits 0 to 23: level 3, row
  // 16, column 8 gives 3<<48 | 8<<24 | 16.
  return static_cast<uint64_t>(level) << 48 | (static_cast<uint64_t>(firstColumn) & 0xFFFFFF) << 24 |
         (static_cast<uint64_t>(firstRow) & 0xFFFFFF);
}

// Windows that a key can name without colliding with another window.
bool Addressable(int64_t level, int64_t firstRow, int64_t firstColumn) {
  // Beyond these limits keys would clash: level 65536 would be shifted out of the 64 bits and
  // share the key of level 0.
  return level >= 0 && level < kMaxLevel && firstRow >= 0 && firstRow < kMaxFirstTile && firstColumn >= 0 &&
         firstColumn < kMaxFirstTile;
}

// Index 13 gives 8 and 16 gives 16. The remainder takes the sign of the index, so -3 gives 0, not
// -8.
int64_t FirstOfWindow(int64_t index) { return index - index % kWindow; }

// Sets the connection's cache-responses setting for a scope and puts the old one back.
class CacheResponsesOn {
 public:
  explicit CacheResponsesOn(IJSONRequest* request) {
    ComPtr<IMessageConnection> connection = ComPtr<IMessageConnection>::QueryFrom(request);
    cache_ = ComPtr<IMessageConnectionCache>::QueryFrom(connection.Get());
    // A connection without this setting leaves cache_ null, and the destructor then has nothing to
    // restore.
    if (!cache_) return;
    cache_->get_CacheResponses(&saved_);
    cache_->put_CacheResponses(VARIANT_TRUE);
  }
  ~CacheResponsesOn() {
    if (cache_) cache_->put_CacheResponses(saved_);
  }
  CacheResponsesOn(const CacheResponsesOn&) = delete;
  CacheResponsesOn& operator=(const CacheResponsesOn&) = delete;

 private:
  ComPtr<IMessageConnectionCache> cache_;
  VARIANT_BOOL saved_ = VARIANT_FALSE;
};

}  // namespace

PendingRequestMap& PendingRequests() {
  // One map for all helpers, created on first use, so that equal requests of different helpers
  // meet.
  static PendingRequestMap map;
  return map;
}

ServiceTileMapHelper::ServiceTileMapHelper() {
  masks_.max_load_factor(1.0f);
  masks_.rehash(8);
}
ServiceTileMapHelper::ServiceTileMapHelper(const ServiceTileMapHelper& other) = default;
ServiceTileMapHelper& ServiceTileMapHelper::operator=(const ServiceTileMapHelper& other) = default;
ServiceTileMapHelper::~ServiceTileMapHelper() = default;

HRESULT ServiceTileMapHelper::Connect(const OLECHAR* url, IMessageConnection* connection) {
  baseUrl_ = url;
  if (baseUrl_.GetLength() < 4 || !connection) return E_FAIL;
  baseUrl_.Trim();
  // QueryWindow appends the level straight to this text, so the slash must be there.
  if (!baseUrl_.EndsWith(u"/")) baseUrl_ += u"/";
  request_ = ComPtr<IJSONRequest>::QueryFrom(connection);
  return S_OK;
}

bool ServiceTileMapHelper::IsConnected() const { return !baseUrl_.IsEmpty() && request_; }

void ServiceTileMapHelper::ClearMissingTileCache() { masks_.clear(); }

void ServiceTileMapHelper::CacheMissingTiles(LONG level, LONG row, LONG column, LONG rows, LONG columns) {
  if (disabled_) return;
  try {
    QueryMissingTiles(level, row, column, rows, columns);
  } catch (...) {
    // a prefetch that could not run leaves the map as it was
  }
}

// True means the service has reported the tile missing. False covers everything else: present, out
// of range, not connected or a failed query, so callers should still request the tile.
bool ServiceTileMapHelper::IsKnownMissingTile(LONG level, LONG row, LONG column, kovoTileState* state) {
  if (disabled_ || level < 0 || row < 0 || column < 0) return false;
  int64_t firstRow = FirstOfWindow(row), firstColumn = FirstOfWindow(column);
  if (!Addressable(level, firstRow, firstColumn)) return false;
  uint64_t key = WindowKey(level, firstRow, firstColumn);
  try {
    auto it = masks_.find(key);
    if (it == masks_.end()) {
      if (QueryMissingTiles(level, row, column, 1, 1) != S_OK) return false;
      it = masks_.find(key);
      // A query can return S_OK without adding the window, for example when not connected.
      if (it == masks_.end()) return false;
    }
    // Row by row within the window, the order in which ParseReply fills the mask: row 13, column
    // 10 lie in the window at 8, 8 and give bit 5 * 8 + 2 = 42.
    int bit = static_cast<int>((row - firstRow) * kWindow + (column - firstColumn));
    if (!((it->second >> bit) & 1)) return false;
    if (state) *state = kovoTileStateMissing;
    return true;
  } catch (...) {
    return false;
  }
}

HRESULT ServiceTileMapHelper::QueryMissingTiles(LONG level, LONG row, LONG column, LONG rows, LONG columns) {
  if (disabled_) return E_FAIL;
  if (baseUrl_.IsEmpty() || !request_) return S_OK;
  if (!parameters_) {
    ComPtr<IRequestParameters> made;
    if (FAILED(CreateObject(kRequestParametersClass, &made)) || !made) return E_OUTOFMEMORY;
    if (FAILED(made->SetParameter(u"f", u"json"))) return E_OUTOFMEMORY;
    // Kept only once the format is set, so a half-prepared object is never reused.
    parameters_ = made;
  }
  if (masks_.size() > kMaxWindows) masks_.clear();
  // In 64 bits: the counts may be anything a caller passes.
  const int64_t firstRow = FirstOfWindow(row), firstColumn = FirstOfWindow(column);
  // Counts windows from the one holding the row. One row at 13 gives (1 + 1 + 5) / 8 + 1 = 1; at
  // 14 it gives 2, so the window starting at 16 is fetched too.
  const int64_t windowRows = (int64_t{rows} + 1 + (row - firstRow)) / kWindow + 1;
  const int64_t windowColumns = (int64_t{columns} + 1 + (column - firstColumn)) / kWindow + 1;
  for (int64_t i = 0; i < windowRows; ++i) {
    const int64_t r = firstRow + kWindow * i;
    if (r >= kMaxFirstTile) break;
    for (int64_t j = 0; j < windowColumns; ++j) {
      const int64_t c = firstColumn + kWindow * j;
      if (c >= kMaxFirstTile) break;
      if (!Addressable(level, r, c)) continue;
      const uint64_t key = WindowKey(level, r, c);
      // Windows already known cost no request.
      if (masks_.count(key)) continue;
      HRESULT hr = QueryWindow(level, r, c, key);
      // The first failure ends the query; windows answered before it stay in the map.
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

HRESULT ServiceTileMapHelper::QueryWindow(LONG level, int64_t firstRow, int64_t firstColumn, uint64_t key) {
  // Level 3 with the window at row 16, column 8 appends "3/16/8/8/8/", the last two being the
  // window's size.
  String url = String::Format(u"%s%ld/%ld/%ld/%ld/%ld/", baseUrl_.c_str(), level, static_cast<LONG>(firstRow),
                              static_cast<LONG>(firstColumn), LONG{kWindow}, LONG{kWindow});
  BString text(url);
  if (!text.Get()) throw std::bad_alloc();
  ComPtr<IJSONObject> reply;
  HRESULT hr;
  {
    // Calls for the same address share one entry. A call that finds another's entry marked failed
    // turns its helper off instead of sending the same request again.
    PendingTurn turn(PendingRequests(), HashedBString(text));
    PendingRequest& entry = turn.Entry();
    if (!turn.Inserted() && entry.failed) {
      disabled_ = true;
      return E_FAIL;
    }
    std::atomic<bool> cancelled{false};
    {
      // Notes a cancel during the request, so that a failure caused by it is not held against the
      // service.
      CancelMonitor::Scope watch([&cancelled] { cancelled.store(true); });
      CacheResponsesOn caching(request_.Get());
      hr = request_->SendRequest(text, kovoRequestJSON, parameters_.Get(), &reply);
    }
    // Written before the lock goes, so that a follower sees how this request ended.
    if (SUCCEEDED(hr) || hr == MSGCONN_E_NO_CONTENT) {
      entry.failed = false;
    } else if (!gotData_ && !cancelled.load()) {
      // Only a failure before any data has arrived, and without a cancel, turns the helper off.
      // Once data has come, later failures are just returned and the window can be asked for
      // again.
      entry.failed = true;
      disabled_ = true;
    }
    turn.Unlock();
  }  // the turn's entry leaves the map here when this call made it
  if (hr == MSGCONN_E_NO_CONTENT) {
    // No content for a window means that all its 64 tiles are missing.
    masks_.emplace(key, kAllMissing);
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  // Parsing waits until the turn is over, so other calls are not held up by it.
  return ParseReply(reply.Get(), key);
}

HRESULT ServiceTileMapHelper::ParseReply(IJSONObject* reply, uint64_t key) {
  if (!reply) return E_FAIL;
  VARIANT_BOOL valid = VARIANT_TRUE, found = VARIANT_FALSE;
  reply->TryGetValueAsBoolean(g_valid.Get(), &valid, &found);
  // A reply without "valid" is accepted; only an explicit false is refused, and that leaves the
  // helper on.
  if (found && valid == VARIANT_FALSE) return E_FAIL;
  ComPtr<IJSONObject> location;
  found = VARIANT_FALSE;
  reply->TryGetValueAsObject(g_location.Get(), &location, &found);
  if (!found || !location) {
    // Without a location the reply is not a tile map, so the helper stops asking.
    disabled_ = true;
    return E_FAIL;
  }
  for (CachedBSTR* member : {&g_left, &g_top, &g_width, &g_height}) {
    LONG value = 0;
    found = VARIANT_FALSE;
    location->TryGetValueAsLong(member->Get(), &value, &found);
    // The numbers are not used; they only have to be present for the reply to count as complete.
    if (!found) return E_FAIL;
  }
  ComPtr<IJSONArray> data;
  found = VARIANT_FALSE;
  reply->TryGetValueAsArray(g_data.Get(), &data, &found);
  if (!found || !data) return E_FAIL;
  gotData_ = true;
  LONG count = 0;
  data->get_Count(&count);
  uint64_t mask = 0;
  // At most 64 flags are read. A shorter array leaves the remaining bits 0, so those tiles are not
  // known as missing.
  for (LONG i = 0; i < kWindow * kWindow && i < count; ++i) {
    LONG flag = 1;
    VARIANT_BOOL read = VARIANT_FALSE;
    // An unreadable flag counts as present, which keeps a tile from being wrongly reported
    // missing.
    if (FAILED(data->TryGetValueAsLong(i, &flag, &read)) || !read) flag = 1;
    // A 0 at index 42 sets bit 42, the tile 5 rows and 2 columns into the window.
    if (flag == 0) mask |= uint64_t{1} << i;
  }
  masks_.emplace(key, mask);
  return S_OK;
}

}  // namespace CacheUtils
