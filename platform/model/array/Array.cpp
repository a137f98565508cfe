// The three arrays share one body over their element type.
#include "platform/com/ObjectHelpers.h"
#include "platform/model/array/Array.h"

#include <memory>
#include <new>
#include <vector>

namespace {

// The shared body: a vector whose operations check the index and answer with an HRESULT. Both
// array classes below hold one and forward to it.
template <class T>
class Slots {
 public:
  HRESULT Count(LONG* count) const { return OutCount(v_, count); }
  HRESULT Get(LONG index, T* value) const {
    // The null test comes first, so a null output gives E_POINTER even when the index is bad too.
    if (!value) return E_POINTER;
    if (!Valid(index)) return E_INVALIDARG;
    return OutValue(v_[static_cast<size_t>(index)], value);
  }
  HRESULT Put(LONG index, T value) {
    if (!Valid(index)) return E_INVALIDARG;
    v_[static_cast<size_t>(index)] = std::move(value);
    return S_OK;
  }
  HRESULT Insert(LONG index, T value) {
    // An index equal to Size() is allowed and appends; that is how Add works.
    if (index < 0 || index > Size()) return E_INVALIDARG;
    // Size() casts to LONG, so a count above 0x7fffffff would turn negative and break the index
    // checks.
    if (v_.size() >= kMaxCount) return E_OUTOFMEMORY;
    try {
      // An exception must not leave through the COM interface, so a failed growth becomes a result
      // code.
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
  const std::vector<T>& Items() const { return v_; }

 private:
  // Counts are 32-bit.
  static constexpr size_t kMaxCount = 0x7fffffff;
  bool Valid(LONG index) const { return index >= 0 && index < Size(); }
  std::vector<T> v_;
};

// Serves the element types that are passed by value, LONG and double, whose interfaces declare the
// same methods.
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
  HRESULT get_Element(LONG index, IUnknown** element) override { return OutElement(items_.Items(), index, element); }
  // The ComPtr made here holds the array's own reference, released again by Remove, RemoveAll or
  // the array's end. A null element makes an empty ComPtr, which takes up an index like the
  // others.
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

QZ_REGISTER_CLASS(LongArray, kLongArrayClass, u"kovoSystem.LongArray");
QZ_REGISTER_CLASS(DoubleArray, kDoubleArrayClass, u"kovoSystem.DoubleArray");
QZ_REGISTER_CLASS(ObjectArray, kArrayClass, u"kovoSystem.Array");
