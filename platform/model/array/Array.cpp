// The three arrays share one body over their element type.
#include "platform/model/array/Array.h"

#include <memory>
#include <new>
#include <vector>

namespace {

template <class T>
class Slots {
 public:
  HRESULT Count(LONG* count) const {
    if (!count) return E_POINTER;
    *count = Size();
    return S_OK;
  }
  HRESULT Get(LONG index, T* value) const {
    if (!value) return E_POINTER;
    if (!Valid(index)) return E_INVALIDARG;
    *value = v_[static_cast<size_t>(index)];
    return S_OK;
  }
  HRESULT Put(LONG index, T value) {
    if (!Valid(index)) return E_INVALIDARG;
    v_[static_cast<size_t>(index)] = std::move(value);
    return S_OK;
  }
  HRESULT Insert(LONG index, T value) {
    if (index < 0 || index > Size()) return E_INVALIDARG;
    if (v_.size() >= kMaxCount) return E_OUTOFMEMORY;
    try {
      v_.insert(v_.begin() + index, std::move(value));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT Remove(LONG index) {
    if (!Valid(index)) return E_INVALIDARG;
    v_.erase(v_.begin() + index);
    return S_OK;
  }
  HRESULT RemoveAll() {
    v_.clear();
    return S_OK;
  }
  LONG Size() const { return static_cast<LONG>(v_.size()); }

 private:
  // Counts are 32-bit.
  static constexpr size_t kMaxCount = 0x7fffffff;
  bool Valid(LONG index) const { return index >= 0 && index < Size(); }
  std::vector<T> v_;
};

template <class Interface, class T>
class ValueArray final : public ComObject<Interface> {
 public:
  HRESULT get_Count(LONG* count) override { return items_.Count(count); }
  HRESULT get_Element(LONG index, T* value) override { return items_.Get(index, value); }
  HRESULT put_Element(LONG index, T value) override { return items_.Put(index, value); }
  HRESULT Add(T value) override { return items_.Insert(items_.Size(), value); }
  HRESULT Insert(LONG index, T value) override { return items_.Insert(index, value); }
  HRESULT Remove(LONG index) override { return items_.Remove(index); }
  HRESULT RemoveAll() override { return items_.RemoveAll(); }

 private:
  Slots<T> items_;
};

class ObjectArray final : public ComObject<IArray> {
 public:
  HRESULT get_Count(LONG* count) override { return items_.Count(count); }
  HRESULT get_Element(LONG index, IUnknown** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    ComPtr<IUnknown> held;
    HRESULT hr = items_.Get(index, std::addressof(held));
    if (SUCCEEDED(hr)) *element = held.Detach();
    return hr;
  }
  HRESULT Add(IUnknown* element) override { return items_.Insert(items_.Size(), ComPtr<IUnknown>(element)); }
  HRESULT Insert(LONG index, IUnknown* element) override { return items_.Insert(index, ComPtr<IUnknown>(element)); }
  HRESULT Remove(LONG index) override { return items_.Remove(index); }
  HRESULT RemoveAll() override { return items_.RemoveAll(); }

 private:
  Slots<ComPtr<IUnknown>> items_;
};

using LongArray = ValueArray<ILongArray, LONG>;
using DoubleArray = ValueArray<IDoubleArray, double>;

}  // namespace

QZ_REGISTER_CLASS(LongArray, "{0C3E5A71-9B2D-4D8F-A6E4-73B1C9D05F28}", u"kovoSystem.LongArray");
QZ_REGISTER_CLASS(DoubleArray, "{E4B7196A-52C8-4A3D-9E0F-6D28A1B47C95}", u"kovoSystem.DoubleArray");
QZ_REGISTER_CLASS(ObjectArray, "{8F2B6061-AB00-11D2-87F4-0000F8751720}", u"kovoSystem.Array");
