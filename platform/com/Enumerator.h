#pragma once
// The enumerators of the model: a snapshot of objects handed out one by one. IEnum declares
// Next(Item**) (S_FALSE and null after the last) and Reset().
#include <new>
#include <vector>

#include "platform/com/ObjectHelpers.h"

template <class IEnum, class Item>
class SnapshotEnumerator final : public ComObject<IEnum> {
 public:
  explicit SnapshotEnumerator(std::vector<ComPtr<Item>> items) : items_(std::move(items)) {}
  HRESULT Next(Item** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (next_ >= items_.size()) return S_FALSE;
    return OutObject(items_[next_++], item);
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<ComPtr<Item>> items_;
  size_t next_ = 0;
};

// A new enumerator over a copy of the items, handed out through `out`.
template <class IEnum, class Item>
HRESULT OutEnumerator(const std::vector<ComPtr<Item>>& items, IEnum** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    return OutNew(MakeComObject<SnapshotEnumerator<IEnum, Item>, IEnum>(items), out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
