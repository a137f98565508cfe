#pragma once
// Scoped setters of the message connections' settings (platform/model/http/MessageConnection.h):
// each changes one setting for its own lifetime and puts the value it found back when it goes.
// A setter whose interface can't be had does nothing and restores nothing. A copy refers to the
// same interface and restores the same saved value when it goes.
#include <chrono>

#include "platform/com/ComPtr.h"
#include "platform/model/http/MessageConnection.h"
#include "tessik/Export.h"

namespace HttpUtils {

// Whether the process-wide message logger shows each request's line.
class TESSIK_API AutoSetMessageLoggerShowUI {
 public:
  explicit AutoSetMessageLoggerShowUI(bool show);
  AutoSetMessageLoggerShowUI(const AutoSetMessageLoggerShowUI&) = default;
  AutoSetMessageLoggerShowUI& operator=(const AutoSetMessageLoggerShowUI&) = default;
  ~AutoSetMessageLoggerShowUI();

 private:
  ComPtr<IMessageLogger> logger_;
  VARIANT_BOOL saved_ = VARIANT_FALSE;
};

}  // namespace HttpUtils

// Whether a connection answers repeated requests from a response cache (method 9).
class TESSIK_API AutoSetCacheResponses {
 public:
  AutoSetCacheResponses(IMessageConnection* connection, bool cache);
  AutoSetCacheResponses(const AutoSetCacheResponses&) = default;
  AutoSetCacheResponses& operator=(const AutoSetCacheResponses&) = default;
  ~AutoSetCacheResponses();

 private:
  VARIANT_BOOL saved_ = VARIANT_FALSE;
  ComPtr<IMessageConnectionCache> cache_;
};

// Whether a connection keeps its answers in a cache of its own (method 13). Switching it on
// also switches response caching on, since an own cache that is never used would change
// nothing; both are put back.
class TESSIK_API AutoSetUseInMemoryCache {
 public:
  AutoSetUseInMemoryCache(IMessageConnection* connection, bool use);
  AutoSetUseInMemoryCache(const AutoSetUseInMemoryCache&) = default;
  AutoSetUseInMemoryCache& operator=(const AutoSetUseInMemoryCache&) = default;
  ~AutoSetUseInMemoryCache();

 private:
  VARIANT_BOOL savedInMemory_ = VARIANT_FALSE;
  VARIANT_BOOL savedCaching_ = VARIANT_FALSE;
  ComPtr<IMessageConnectionCache> cache_;
  VARIANT_BOOL cachingSet_ = VARIANT_FALSE;  // whether method 9 was changed
  ComPtr<IMessageConnection> connection_;
};

// The time-out of a REST message connection (method 1); left alone when it already has the
// value asked for.
class TESSIK_API AutoTimeout {
 public:
  AutoTimeout(IMessageConnectionREST* connection, std::chrono::seconds timeout);
  AutoTimeout(IMessageConnectionREST* connection, long seconds);
  AutoTimeout(const AutoTimeout&) = default;
  AutoTimeout& operator=(const AutoTimeout&) = default;
  ~AutoTimeout();

 private:
  ComPtr<IMessageConnectionREST> rest_;
  LONG saved_ = kMessageDefaultTimeoutSeconds;
  bool changed_ = false;
};
