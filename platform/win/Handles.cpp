#include "platform/win/Handles.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// Slots live in chunks that are never moved or freed, so a lookup reads its slot without a lock;
// only making and closing handles take the table's mutex.
constexpr uint32_t kChunkBits = 10;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kChunks = 1u << 16;  // 2^26 live handles at most

// A line each: a lookup writes to its slot (the object's count), and threads reading through
// neighbouring handles must not contend for one cache line.
struct alignas(64) Slot {
  std::atomic<uint32_t> generation{1};
  std::atomic<std::shared_ptr<HandleObject>> object;
};

struct Table {
  std::mutex mutex;  // New and Release
  std::atomic<Slot*> chunks[kChunks] = {};
  uint32_t used = 0;  // slots ever handed out
  std::vector<uint32_t> free;
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: handles may be closed during exit
  return *table;
}

Slot* SlotAt(Table& t, uint32_t index) {
  Slot* chunk = t.chunks[index >> kChunkBits].load(std::memory_order_acquire);
  return chunk ? &chunk[index & (kChunkSize - 1)] : nullptr;
}

// Low 32 bits: slot + 1 (never 0); high bits: generation (below 2^31, so never all ones).
HANDLE Encode(uint32_t index, uint32_t generation) {
  const uint64_t v = (static_cast<uint64_t>(generation) << 32) | (static_cast<uint64_t>(index) + 1);
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(v));
}

bool Decode(HANDLE h, uint32_t* index, uint32_t* generation) {
  const uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h));
  const uint32_t low = static_cast<uint32_t>(v);
  if (low == 0 || (v >> 63) != 0 || low > kChunks * kChunkSize) return false;
  *index = low - 1;
  *generation = static_cast<uint32_t>(v >> 32);
  return true;
}

}  // namespace

HANDLE NewHandle(std::shared_ptr<HandleObject> object) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  uint32_t index;
  if (!t.free.empty()) {
    index = t.free.back();
    t.free.pop_back();
  } else {
    if (t.used == kChunks * kChunkSize) return INVALID_HANDLE_VALUE;
    index = t.used++;
    if ((index & (kChunkSize - 1)) == 0) t.chunks[index >> kChunkBits].store(new Slot[kChunkSize], std::memory_order_release);
  }
  Slot& s = *SlotAt(t, index);
  const uint32_t generation = s.generation.load(std::memory_order_relaxed);
  s.object.store(std::move(object), std::memory_order_release);
  return Encode(index, generation);
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE handle) {
  uint32_t index, generation;
  if (!Decode(handle, &index, &generation)) return nullptr;
  Slot* s = SlotAt(TheTable(), index);
  if (!s || s->generation.load(std::memory_order_acquire) != generation) return nullptr;
  std::shared_ptr<HandleObject> object = s->object.load(std::memory_order_acquire);
  // Closed (and maybe reused for another object) since the first look: the object seen may be the
  // newcomer's, which this handle must never reach. Release moves the generation on before it
  // empties the slot, and a reuse stores its object after that, so seeing the newcomer means
  // seeing the new generation here.
  if (s->generation.load(std::memory_order_acquire) != generation) return nullptr;
  return object;
}

std::shared_ptr<HandleObject> ReleaseHandle(HANDLE handle) {
  uint32_t index, generation;
  if (!Decode(handle, &index, &generation)) return nullptr;
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  Slot* s = SlotAt(t, index);
  if (!s || s->generation.load(std::memory_order_relaxed) != generation) return nullptr;
  // Wrapping back to 1 after 2^31 reuses of one slot is the only way a stale handle could match.
  s->generation.store(generation >= 0x7fffffffu ? 1 : generation + 1, std::memory_order_release);
  std::shared_ptr<HandleObject> object = s->object.exchange(nullptr, std::memory_order_acq_rel);
  t.free.push_back(index);
  return object;
}

}  // namespace platform
