#include "platform/model/spatialref/ProjContext.h"

#include <map>
#include <utility>

namespace spatialref {
namespace {

// Bounded: a thread that meets many references drops its caches and starts again.
constexpr size_t kMaxCached = 64;

struct ThreadState {
  PJ_CONTEXT* ctx = nullptr;
  std::map<std::string, PjPtr> crs;
  std::map<std::pair<std::string, std::string>, PjPtr> transforms;

  ThreadState() {
    ctx = proj_context_create();
    if (ctx) {
      proj_log_level(ctx, PJ_LOG_NONE);
      proj_context_set_enable_network(ctx, 0);
    }
  }
  ~ThreadState() {
    // Objects go before the context that owns them.
    transforms.clear();
    crs.clear();
    if (ctx) proj_context_destroy(ctx);
  }
};

ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

}  // namespace

PJ_CONTEXT* ThreadContext() { return State().ctx; }

PJ* CachedCrs(const std::string& wkt) {
  ThreadState& s = State();
  if (!s.ctx || wkt.empty()) return nullptr;
  auto it = s.crs.find(wkt);
  if (it != s.crs.end()) return it->second.get();
  if (s.crs.size() >= kMaxCached) {
    s.transforms.clear();
    s.crs.clear();
  }
  PJ* pj = proj_create_from_wkt(s.ctx, wkt.c_str(), nullptr, nullptr, nullptr);
  if (!pj) return nullptr;
  return s.crs.emplace(wkt, PjPtr(pj)).first->second.get();
}

std::pair<PJ*, PJ*> CachedCrsPair(const std::string& a, const std::string& b) {
  ThreadState& s = State();
  // Room for both first, so that the second lookup cannot drop the first one's object.
  if (s.crs.size() + 2 > kMaxCached) {
    s.transforms.clear();
    s.crs.clear();
  }
  PJ* pa = CachedCrs(a);
  PJ* pb = CachedCrs(b);
  return {pa, pb};
}

PJ* CachedTransform(const std::string& fromWkt, const std::string& toWkt) {
  ThreadState& s = State();
  auto key = std::make_pair(fromWkt, toWkt);
  auto it = s.transforms.find(key);
  if (it != s.transforms.end()) return it->second.get();
  auto [from, to] = CachedCrsPair(fromWkt, toWkt);
  if (!from || !to) return nullptr;
  if (s.transforms.size() >= kMaxCached) s.transforms.clear();
  PjPtr op(proj_create_crs_to_crs_from_pj(s.ctx, from, to, nullptr, nullptr));
  if (!op) return nullptr;
  PjPtr norm(proj_normalize_for_visualization(s.ctx, op.get()));
  if (!norm) return nullptr;
  return s.transforms.emplace(std::move(key), std::move(norm)).first->second.get();
}

}  // namespace spatialref
