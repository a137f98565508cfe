#include "platform/paintkit/QzBitmap.h"

#include <cstdlib>
#include <cstring>

namespace {

// Tile work makes and drops a few bitmaps of one size per call. Freed one by one, blocks of that
// size end up above the allocator's trim threshold and go back to the system, so every call faults
// its pages in again. Each thread keeps its last few tile-sized blocks instead.
class BlockCache {
 public:
  static constexpr size_t kMaxBlock = size_t(1) << 20;
  static constexpr int kSlots = 3;

  ~BlockCache() {
    for (Slot& s : slots_) std::free(s.block);
    gone_ = true;  // bitmaps destroyed later in the thread's exit free their own blocks
  }
  // A zeroed block of `size` bytes, from the cache when one is large enough.
  void* Take(size_t size) {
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

QzBitmap::~QzBitmap() { Destroy(); }

void QzBitmap::Destroy() {
  if (owns_) t_blocks.Give(bits_, static_cast<size_t>(stride_) * static_cast<size_t>(height_));
  bits_ = nullptr;
  owns_ = false;
  width_ = height_ = stride_ = 0;
  bpp_ = 0;
}

bool QzBitmap::Create(LONG width, LONG height, int bitsPerPixel) {
  Destroy();
  if (!SizeAllowed(width, height) || (bitsPerPixel != 32 && bitsPerPixel != 1)) return false;
  LONG stride = bitsPerPixel == 32 ? width * 4 : (width + 7) / 8;
  void* p = t_blocks.Take(static_cast<size_t>(stride) * static_cast<size_t>(height));
  if (!p) return false;
  bits_ = static_cast<BYTE*>(p);
  owns_ = true;
  width_ = width;
  height_ = height;
  stride_ = stride;
  bpp_ = bitsPerPixel;
  return true;
}

bool QzBitmap::CreateOnMemory(BYTE* bits, LONG width, LONG height, LONG stride, int bitsPerPixel) {
  Destroy();
  if (!bits || !SizeAllowed(width, height) || (bitsPerPixel != 32 && bitsPerPixel != 1)) return false;
  LONG minStride = bitsPerPixel == 32 ? width * 4 : (width + 7) / 8;
  if (stride < minStride || (bitsPerPixel == 32 && stride % 4 != 0)) return false;
  bits_ = bits;
  width_ = width;
  height_ = height;
  stride_ = stride;
  bpp_ = bitsPerPixel;
  return true;
}
