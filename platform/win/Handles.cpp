#include "platform/win/Handles.h"

#include <mutex>
#include <vector>

namespace platform {
namespace {

struct Slot {
  uint32_t generation = 1;
  std::shared_ptr<HandleObject> object;
};

struct Table {
  std::mutex mutex;
  std::vector<Slot> slots;
  std::vector<uint32_t> free;
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: handles may be closed during exit
  return *table;
}

// Low 32 bits: slot + 1 (never 0); high bits: generation (below 2^31, so never all ones).
HANDLE Encode(uint32_t index, uint32_t generation) {
  const uint64_t v = (static_cast<uint64_t>(generation) << 32) | (static_cast<uint64_t>(index) + 1);
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(v));
}

bool Decode(HANDLE h, uint32_t* index, uint32_t* generation) {
  const uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h));
  const uint32_t low = static_cast<uint32_t>(v);
  if (low == 0 || (v >> 63) != 0) return false;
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
    index = static_cast<uint32_t>(t.slots.size());
    t.slots.emplace_back();
  }
  Slot& s = t.slots[index];
  s.object = std::move(object);
  return Encode(index, s.generation);
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE handle) {
  uint32_t index, generation;
  if (!Decode(handle, &index, &generation)) return nullptr;
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (index >= t.slots.size() || t.slots[index].generation != generation) return nullptr;
  return t.slots[index].object;
}

std::shared_ptr<HandleObject> ReleaseHandle(HANDLE handle) {
  uint32_t index, generation;
  if (!Decode(handle, &index, &generation)) return nullptr;
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (index >= t.slots.size()) return nullptr;
  Slot& s = t.slots[index];
  if (s.generation != generation || !s.object) return nullptr;
  std::shared_ptr<HandleObject> object = std::move(s.object);
  s.object.reset();
  // Wrapping back to 1 after 2^31 reuses of one slot is the only way a stale handle could match.
  s.generation = s.generation >= 0x7fffffffu ? 1 : s.generation + 1;
  t.free.push_back(index);
  return object;
}

}  // namespace platform
