#pragma once
// The one base for objects of the object model: an atomic reference count, QueryInterface over the
// listed interfaces and every base interface they extend, and identity through the canonical
// IUnknown (the first listed interface's).
//
//   class Point final : public ComObject<IPoint, IClone> { ... };
//   ComPtr<IPoint> p = MakeComObject<Point>();
#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/com/ComPtr.h"

// The atomic reference count of every object: AddRef is Up(), Release is Down(this), which
// deletes the object with its last reference.
class RefCount {
 public:
  ULONG Up() { return n_.fetch_add(1, std::memory_order_relaxed) + 1; }
  template <class Self>
  ULONG Down(Self* self) {
    ULONG left = n_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete self;
    return left;
  }

 private:
  std::atomic<ULONG> n_{0};
};

// AddRef and Release for a class that answers QueryInterface itself over a base that leaves
// IUnknown's counting to a derived class: `class Obj final : public RefCounted<Base> {...}`.
// The base's destructor must be virtual.
template <class Base>
class RefCounted : public Base {
 public:
  using Base::Base;
  RefCounted() = default;
  // A copy is a new object: its count starts afresh.
  RefCounted(const RefCounted& other) : Base(other) {}
  RefCounted& operator=(const RefCounted& other) {
    Base::operator=(other);
    return *this;
  }
  ULONG AddRef() override { return refs_.Up(); }
  ULONG Release() override { return refs_.Down(this); }

 private:
  RefCount refs_;
};

namespace com_detail {
template <class I>
bool Answers(REFIID riid) {
  if constexpr (std::is_same_v<I, IUnknown> || std::is_void_v<I>) {
    return false;
  } else {
    return riid == I::iid || Answers<typename I::BaseInterface>(riid);
  }
}

template <class Self, class I, class... Rest>
void* Find(Self* self, REFIID riid) {
  if (Answers<I>(riid)) return static_cast<I*>(self);
  if constexpr (sizeof...(Rest) > 0) {
    return Find<Self, Rest...>(self, riid);
  } else {
    return nullptr;
  }
}

template <class First, class...>
struct FirstOf {
  using type = First;
};
}  // namespace com_detail

template <class... Interfaces>
class ComObject : public Interfaces... {
  using Primary = typename com_detail::FirstOf<Interfaces...>::type;

 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() = default;

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    void* p = nullptr;
    if (riid == IUnknown::iid) {
      p = Canonical();
    } else {
      p = com_detail::Find<ComObject, Interfaces...>(this, riid);
      if (!p) p = QueryExtraInterface(riid);
      if (p && Withholds(riid)) p = nullptr;
    }
    if (!p) return E_NOINTERFACE;
    AddRef();
    *out = p;
    return S_OK;
  }
  ULONG AddRef() override { return refs_.Up(); }
  ULONG Release() override { return refs_.Down(this); }

  IUnknown* Canonical() { return static_cast<IUnknown*>(static_cast<Primary*>(this)); }

 protected:
  // For interfaces an object answers beyond its list (tear-offs, delegation); the returned pointer
  // must belong to this object, since QueryInterface adds the reference to this object.
  virtual void* QueryExtraInterface(REFIID) { return nullptr; }
  // For interfaces an object answers only in some states (a value that is not set yet): true
  // makes QueryInterface refuse one the object lists.
  virtual bool Withholds(REFIID) const { return false; }

 private:
  RefCount refs_;
};

// Makes an object and hands out its first reference as interface I.
template <class T, class I = void, class... Args>
auto MakeComObject(Args&&... args) {
  using Out = std::conditional_t<std::is_void_v<I>, T, I>;
  T* obj = new (std::nothrow) T(std::forward<Args>(args)...);
  return ComPtr<Out>(obj);
}
