#include "platform/basekit/BlockCache.h"

#include <cstdlib>
#include <cstring>

namespace {

class BlockCache {
 public:
  static constexpr size_t kMaxBlock = size_t(1) << 20;
  // A LERC clip holds four: three blocks of samples and the clip mask.
  static constexpr int kSlots = 4;

  ~BlockCache() {
    for (Slot& s : slots_) std::free(s.block);
    gone_ = true;  // blocks given back later in the thread's exit are freed at once
  }
  // A zeroed block of `size` bytes, from the cache when one is large enough.
  void* Take(size_t size) {
    if (size == 0) size = 1;
    if (gone_) return std::calloc(size, 1);
    for (Slot& s : slots_) {
      if (s.block && s.size >= size) {
        void* p = s.block;
        s.block = nullptr;
        std::memset(p, 0, size);
        return p;
      }
    }
    return std::calloc(size, 1);
  }
  void Give(void* block, size_t size) {
    if (!block) return;
    if (size <= kMaxBlock && !gone_) {
      for (Slot& s : slots_) {
        if (!s.block) {
          s.block = block;
          s.size = size;
          return;
        }
      }
    }
    std::free(block);
  }

 private:
  struct Slot {
    void* block = nullptr;
    size_t size = 0;
  };
  Slot slots_[kSlots];
  bool gone_ = false;
};

thread_local BlockCache t_blocks;

}  // namespace

namespace blockcache {

void* Take(size_t size) { return t_blocks.Take(size); }
void Give(void* block, size_t size) { t_blocks.Give(block, size); }

}  // namespace blockcache
