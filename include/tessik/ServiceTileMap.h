#pragma once
// The missing-tile map of a remote tiled service: before a host requests a tile of the service it
// asks whether the tile is known to be missing. The map is fetched from the service's tile map
// resource in windows of 8 x 8 tiles, one request per window
// ("<base>/<level>/<first row>/<first column>/8/8/?f=json", answered with "valid", "location" and
// "data", one flag per tile, 0 = missing), and kept as a 64-bit mask per window.
//
// Requests for one window from several threads or objects of the process take turns: the first
// asks the service with its connection's response cache switched on, the others wait for it and
// are then answered from that cache, so one window costs one request. A service that cannot
// answer (no tile map resource, a failed request before any accepted reply, a reply without
// "location") switches the object off: it then answers false and asks nothing. An answer of
// MSGCONN_E_NO_CONTENT (platform/model/http/MessageConnection.h) marks a whole window missing.
//
// Levels from 2^16 and windows whose first row or column reaches 2^24 have no window key of their
// own: they are never asked for and their tiles answer false.
//
// One object is used by one thread at a time; any number of objects may run at once.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/basekit/String.h"
#include "platform/com/ComObject.h"
#include "platform/model/cacheinfo/CacheTypes.h"
#include "platform/model/http/MessageConnection.h"
#include "tessik/Export.h"

QZ_INTERFACE(ITileMapHelper, IUnknown, "{2F6A4C8E-1B3D-4E57-9A0C-7D5E3F9B1A26}")
  // Fetches the windows that cover the rows x columns tiles from (row, column) and are not yet known.
  virtual void CacheMissingTiles(LONG level, LONG row, LONG column, LONG rows, LONG columns) = 0;
  // True when the tile is known to be missing (state, when given, then receives
  // kovoTileStateMissing); every failure answers false.
  virtual bool IsKnownMissingTile(LONG level, LONG row, LONG column, kovoTileState* state) = 0;
  // Forgets the windows; the object stays on or off as it was.
  virtual void ClearMissingTileCache() = 0;
  virtual ~ITileMapHelper() = default;
};

namespace CacheUtils {

// Reference counting is left to a derived class (ServiceTileMapHelperObject below is one).
class TESSIK_API ServiceTileMapHelper : public ITileMapHelper {
 public:
  // The value of the process-wide map of pending requests, one per request URL while a request
  // for it is being made. `lock` is held while that request is in flight; `failed` is written
  // and read under it.
  struct PendingRequest {
    bool failed = false;
    std::mutex lock;
  };

  ServiceTileMapHelper();
  ServiceTileMapHelper(const ServiceTileMapHelper& other);
  ServiceTileMapHelper& operator=(const ServiceTileMapHelper& other);
  ~ServiceTileMapHelper() override;

  // The service's tile map resource URL (trimmed, "/" added when missing) and the connection,
  // asked for its request interface. E_FAIL for a text shorter than 4 characters or no
  // connection (the text stays assigned).
  HRESULT Connect(const OLECHAR* url, IMessageConnection* connection);
  bool IsConnected() const;

  void CacheMissingTiles(LONG level, LONG row, LONG column, LONG rows, LONG columns) override;
  bool IsKnownMissingTile(LONG level, LONG row, LONG column, kovoTileState* state) override;
  void ClearMissingTileCache() override;

  // Windows now known (tests and hosts that watch the map's size).
  size_t KnownWindows() const { return masks_.size(); }
  bool IsDisabled() const { return disabled_; }

 private:
  struct KeyHash {
    size_t operator()(uint64_t key) const { return static_cast<size_t>(key); }
  };
  HRESULT QueryMissingTiles(LONG level, LONG row, LONG column, LONG rows, LONG columns);
  // One window under the pending-request protocol; S_OK when it is settled, a failure ends the
  // query.
  HRESULT QueryWindow(LONG level, int64_t firstRow, int64_t firstColumn, uint64_t key);
  HRESULT ParseReply(IJSONObject* reply, uint64_t key);

  String baseUrl_;
  ComPtr<IJSONRequest> request_;
  ComPtr<IRequestParameters> parameters_;
  bool gotData_ = false;
  bool disabled_ = false;
  std::unordered_map<uint64_t, uint64_t, KeyHash> masks_;
};

// A ServiceTileMapHelper with a reference count, for hosts that hand it around as ITileMapHelper.
class ServiceTileMapHelperObject final : public RefCounted<ServiceTileMapHelper> {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid != IUnknown::iid && riid != ITileMapHelper::iid) return E_NOINTERFACE;
    *out = static_cast<ITileMapHelper*>(this);
    AddRef();
    return S_OK;
  }
};

}  // namespace CacheUtils
