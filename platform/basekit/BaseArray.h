#pragma once
// The growable array that crosses the library's exported signatures (scales, level ids, layer
// pointers) and the kits' records (PixelKit's lock helpers). Its layout is shared with code in other modules, so the fields are public and fixed;
// callers read `count` and `elements` directly. Elements are copied byte for byte: an interface
// pointer gains no reference.
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "platform/win/Heap.h"

template <class T>
class BaseArray {
  static_assert(std::is_trivially_copyable_v<T>, "BaseArray copies its elements byte for byte");

 public:
  HANDLE heap;       // holds the element block
  T* elements;       // the element block, or null
  int32_t count;     // elements in use
  int32_t capacity;  // elements the block can hold
  bool owns;         // only an owning array frees or grows its block

  static constexpr int64_t kElementSize = static_cast<int64_t>(sizeof(T));
  static constexpr int64_t kMaxBytes = 0x7fffffff;
  // The first block holds 64 bytes (8 doubles or pointers, 16 longs).
  static constexpr int32_t kFirstCapacity = sizeof(T) < 64 ? static_cast<int32_t>(64 / sizeof(T)) : 1;

  BaseArray() : heap(GetProcessHeap()), elements(nullptr), count(0), capacity(0), owns(true) {
    elements = Allocate(heap, kFirstCapacity * kElementSize);
    if (!elements) throw std::bad_alloc();
    capacity = kFirstCapacity;
  }

  ~BaseArray() {
    if (owns && elements) HeapFree(heap, 0, elements);
  }

  // The copy holds the source's whole block, elements beyond the count included.
  BaseArray(const BaseArray& source)
      : heap(GetProcessHeap()), elements(nullptr), count(source.count), capacity(source.capacity), owns(true) {
    if (capacity == 0) return;
    if (source.elements) elements = Allocate(heap, capacity * kElementSize);
    if (!elements) {
      count = 0;
      capacity = 0;
      throw std::bad_alloc();
    }
    std::memcpy(static_cast<void*>(elements), source.elements, static_cast<size_t>(capacity * kElementSize));
  }

  BaseArray& operator=(const BaseArray& source) {
    // Freeing first would leave nothing to copy from.
    if (this == &source) return *this;
    if (elements) {
      if (owns) HeapFree(heap, 0, elements);
      elements = nullptr;
    }
    count = 0;
    capacity = 0;
    owns = true;
    // Without a block there is nothing to hold elements, so count and capacity stay 0: a copied
    // capacity with no block behind it would send the next Add through a null pointer.
    if (!source.elements) return *this;
    elements = Allocate(heap, source.capacity * kElementSize);
    if (!elements) {
      if (source.capacity != 0) throw std::bad_alloc();
      return *this;
    }
    count = source.count;
    capacity = source.capacity;
    std::memcpy(static_cast<void*>(elements), source.elements, static_cast<size_t>(capacity * kElementSize));
    return *this;
  }

  // Appends one item; false when a full array cannot grow (it is then unchanged).
  bool Add(const T& item) {
    const int32_t n = count;
    const int32_t c = capacity;
    if (n < 0) throw std::out_of_range("value outside of BaseArray bounds");
    if (n == 0) {
      if (c < 1) {
        if (!owns) throw "Reserved is less than elements";
        if (elements) HeapFree(heap, 0, elements);
        elements = Allocate(heap, kFirstCapacity * kElementSize);
        if (!elements) {
          capacity = 0;
          return false;
        }
        capacity = kFirstCapacity;
      }
      Put(0, item);
      count = 1;
      return true;
    }
    if (n < c) {
      Put(n, item);
      count = n + 1;
      return true;
    }
    if (!owns) return false;
    // A count beyond the block (set by a caller) would copy past both blocks.
    if (n > c) throw std::out_of_range("value outside of BaseArray bounds");
    const int64_t least = (static_cast<int64_t>(c) + 2) * kElementSize;
    if (least > kMaxBytes) return false;
    int64_t bytes = ((static_cast<int64_t>(c) + 1) * 3 / 2) * kElementSize;
    if (bytes < 64) bytes = 64;
    if (bytes < least || bytes > kMaxBytes) bytes = least;
    T* grown = Allocate(heap, bytes);
    if (!grown) return false;
    std::memcpy(static_cast<void*>(grown), elements, static_cast<size_t>(n * kElementSize));
    HeapFree(heap, 0, elements);
    elements = grown;
    capacity = static_cast<int32_t>(bytes / kElementSize);
    Put(n, item);
    count = n + 1;
    return true;
  }

 private:
  static T* Allocate(HANDLE h, int64_t bytes) {
    if (bytes < 0 || bytes > kMaxBytes) return nullptr;
    return static_cast<T*>(HeapAlloc(h, 0, static_cast<size_t>(bytes)));
  }
  void Put(int32_t index, const T& item) {
    std::memcpy(static_cast<void*>(elements + index), &item, sizeof(T));
  }
};
