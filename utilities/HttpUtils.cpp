// Scoped setters of message connection settings.
#include "tessik/HttpUtils.h"

namespace {
// VARIANT_TRUE is -1, not 1, so a C++ bool has to be translated before it goes to a COM property.
VARIANT_BOOL Bool(bool on) { return on ? VARIANT_TRUE : VARIANT_FALSE; }
}  // namespace

namespace HttpUtils {

AutoSetMessageLoggerShowUI::AutoSetMessageLoggerShowUI(bool show) {
  ComPtr<IUnknown> unknown;
  if (FAILED(QzCreateInstance(kMessageLoggerClass, nullptr, CLSCTX_ALL, IID_IUnknown,
                              reinterpret_cast<void**>(unknown.GetAddressOf()))))
    return;
  logger_ = ComPtr<IMessageLogger>::QueryFrom(unknown.Get());
  if (!logger_) return;
  // The old value must be read before the new one is written, as the destructor puts it back.
  logger_->get_ShowUI(&saved_);
  logger_->put_ShowUI(Bool(show));
}

AutoSetMessageLoggerShowUI::~AutoSetMessageLoggerShowUI() {
  if (logger_) logger_->put_ShowUI(saved_);
}

}  // namespace HttpUtils

AutoSetCacheResponses::AutoSetCacheResponses(IMessageConnection* connection, bool cache)
    : cache_(ComPtr<IMessageConnectionCache>::QueryFrom(connection)) {
  // A connection without the cache interface is left alone, both here and on destruction.
  if (!cache_) return;
  cache_->get_CacheResponses(&saved_);
  cache_->put_CacheResponses(Bool(cache));
}

AutoSetCacheResponses::~AutoSetCacheResponses() {
  if (cache_) cache_->put_CacheResponses(saved_);
}

AutoSetUseInMemoryCache::AutoSetUseInMemoryCache(IMessageConnection* connection, bool use)
    : cache_(ComPtr<IMessageConnectionCache>::QueryFrom(connection)), connection_(connection) {
  if (!cache_) return;
  cache_->get_UseInMemoryCache(&savedInMemory_);
  cache_->get_CacheResponses(&savedCaching_);
  cache_->put_UseInMemoryCache(Bool(use));
  // The in-memory cache needs response caching on, so it is switched on if it was off. With use
  // false, or caching already on, that flag is untouched and cachingSet_ keeps the destructor from
  // writing it.
  if (use && !savedCaching_) {
    cache_->put_CacheResponses(VARIANT_TRUE);
    cachingSet_ = VARIANT_TRUE;
  }
}

AutoSetUseInMemoryCache::~AutoSetUseInMemoryCache() {
  if (!cache_) return;
  // Undoes the changes in reverse order: response caching first, then the in-memory flag.
  if (cachingSet_) cache_->put_CacheResponses(savedCaching_);
  cache_->put_UseInMemoryCache(savedInMemory_);
}

AutoTimeout::AutoTimeout(IMessageConnectionREST* connection, std::chrono::seconds timeout)
    : AutoTimeout(connection, static_cast<long>(timeout.count())) {}

AutoTimeout::AutoTimeout(IMessageConnectionREST* connection, long seconds)
    : rest_(ComPtr<IMessageConnectionREST>::QueryFrom(connection)) {
  if (!rest_) return;
  rest_->get_Timeout(&saved_);
  const LONG wanted = static_cast<LONG>(seconds);
  // An equal timeout causes no write now or later. With 60 saved and 30 wanted, 30 is set here and
  // 60 comes back on destruction.
  if (saved_ == wanted) return;
  rest_->put_Timeout(wanted);
  changed_ = true;
}

AutoTimeout::~AutoTimeout() {
  if (rest_ && changed_) rest_->put_Timeout(saved_);
}
