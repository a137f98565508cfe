// The shared helpers of property holders: what a caller sees on null slots, failed makes, bad
// indexes, and the clone contract every definition object relies on.
#include <gtest/gtest.h>

#include <vector>

#include "platform/basekit/String.h"
#include "platform/com/ObjectHelpers.h"

namespace {
QZ_INTERFACE(ITestHolder, IUnknown, "{6A0C55B1-1D2E-4C36-9A7B-0C1D2E3F4A70}")
virtual HRESULT get_Level(LONG* level) = 0;
virtual HRESULT put_Level(LONG level) = 0;
virtual HRESULT get_Child(ITestHolder** child) = 0;
virtual HRESULT put_Child(ITestHolder* child) = 0;
};

// A holder of a number and of a nested holder, as the definition objects are built.
class Holder final : public Cloneable<Holder, ITestHolder> {
 public:
  HRESULT get_Level(LONG* level) override { return OutValue(level_, level); }
  HRESULT put_Level(LONG level) override { return PutValue(level_, level); }
  HRESULT get_Child(ITestHolder** child) override { return OutObject(child_, child); }
  HRESULT put_Child(ITestHolder* child) override { return PutValue(child_, child); }

  HRESULT CopyFrom(const Holder& o) {
    ComPtr<ITestHolder> child = CloneOf(o.child_.Get());
    if (o.child_ && !child) return E_OUTOFMEMORY;
    child_ = child;
    level_ = o.level_;
    return S_OK;
  }
  bool SameAs(const Holder& o) const { return level_ == o.level_ && EqualObjects(child_.Get(), o.child_.Get()); }

 private:
  LONG level_ = 0;
  ComPtr<ITestHolder> child_;
};

// Another class with the same interface: never equal to a Holder, never assigned from one.
class OtherHolder final : public Cloneable<OtherHolder, ITestHolder> {
 public:
  HRESULT get_Level(LONG* level) override { return OutValue(0, level); }
  HRESULT put_Level(LONG) override { return S_OK; }
  HRESULT get_Child(ITestHolder** child) override { return OutValue<ITestHolder*>(nullptr, child); }
  HRESULT put_Child(ITestHolder*) override { return S_OK; }
  HRESULT CopyFrom(const OtherHolder&) { return S_OK; }
  bool SameAs(const OtherHolder&) const { return true; }
};

ComPtr<ITestHolder> NewHolder(LONG level, ITestHolder* child = nullptr) {
  auto h = MakeComObject<Holder, ITestHolder>();
  h->put_Level(level);
  h->put_Child(child);
  return h;
}

ComPtr<IClone> Cloned(ITestHolder* h) {
  ComPtr<IClone> copy;
  EXPECT_EQ(ComPtr<IClone>::QueryFrom(h)->Clone(&copy), S_OK);
  return copy;
}
}  // namespace

TEST(ObjectHelpers, OutParametersRefuseNullAndComeBackEmptyOnFailure) {
  LONG n = 7;
  EXPECT_EQ(OutValue(3, static_cast<LONG*>(nullptr)), E_POINTER);
  EXPECT_EQ(OutBool(true, nullptr), E_POINTER);
  EXPECT_EQ(OutText(u"x", nullptr), E_POINTER);
  EXPECT_EQ(OutObject(ComPtr<ITestHolder>(), static_cast<ITestHolder**>(nullptr)), E_POINTER);
  EXPECT_EQ(OutVariant(VARIANT{}, nullptr), E_POINTER);
  EXPECT_EQ(OutCount(std::vector<int>(3), &n), S_OK);
  EXPECT_EQ(n, 3);

  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_EQ(OutBool(true, &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE) << "true is -1, not 1";
  VARIANT_BOOL kept = VARIANT_FALSE;
  PutBool(kept, 1);
  EXPECT_EQ(kept, VARIANT_TRUE);

  BString empty;
  ASSERT_EQ(OutText(u"", &empty), S_OK);
  EXPECT_NE(static_cast<BSTR>(empty), nullptr) << "an empty text is an empty BSTR";

  // A make that failed: an error, and a null slot rather than what the slot held.
  ITestHolder* slot = reinterpret_cast<ITestHolder*>(1);
  EXPECT_EQ(OutNew(ComPtr<ITestHolder>(), &slot), E_OUTOFMEMORY);
  EXPECT_EQ(slot, nullptr);

  std::vector<ComPtr<ITestHolder>> list{NewHolder(1), NewHolder(2)};
  for (LONG bad : {-1, 2}) {
    slot = reinterpret_cast<ITestHolder*>(1);
    EXPECT_EQ(OutElement(list, bad, &slot), E_INVALIDARG) << bad;
    EXPECT_EQ(slot, nullptr) << bad;
  }
  ComPtr<ITestHolder> second;
  ASSERT_EQ(OutElement(list, 1, &second), S_OK);
  EXPECT_EQ(second.Get(), list[1].Get()) << "elements are shared, not copied";
}

TEST(ObjectHelpers, CloneableCopiesDeepAndComparesByContent) {
  ComPtr<ITestHolder> child = NewHolder(5);
  ComPtr<ITestHolder> parent = NewHolder(1, child);
  ComPtr<ITestHolder> copy = ComPtr<ITestHolder>::QueryFrom(Cloned(parent).Get());
  ASSERT_TRUE(copy);
  ComPtr<ITestHolder> copiedChild;
  copy->get_Child(&copiedChild);
  ASSERT_TRUE(copiedChild);
  EXPECT_FALSE(IsSameObject(copiedChild, child)) << "a nested object is cloned, not shared";

  ComPtr<IClone> p = ComPtr<IClone>::QueryFrom(parent.Get()), c = ComPtr<IClone>::QueryFrom(copy.Get());
  VARIANT_BOOL equal = VARIANT_FALSE, identical = VARIANT_TRUE;
  EXPECT_EQ(p->IsEqual(c, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
  EXPECT_EQ(p->IsIdentical(c, &identical), S_OK);
  EXPECT_EQ(identical, VARIANT_FALSE);
  EXPECT_EQ(p->IsIdentical(ComPtr<IClone>::QueryFrom(parent.Get()), &identical), S_OK);
  EXPECT_EQ(identical, VARIANT_TRUE);

  copiedChild->put_Level(6);  // the original's child stays as it was
  LONG level = 0;
  child->get_Level(&level);
  EXPECT_EQ(level, 5);
  EXPECT_EQ(p->IsEqual(c, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_FALSE) << "nested content counts";

  ASSERT_EQ(c->Assign(p), S_OK);
  EXPECT_EQ(p->IsEqual(c, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);

  auto other = MakeComObject<OtherHolder, IClone>();
  EXPECT_EQ(c->Assign(other), E_INVALIDARG);
  EXPECT_EQ(c->Assign(nullptr), E_POINTER);
  EXPECT_EQ(c->IsEqual(other, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_FALSE) << "another class is never equal";
  EXPECT_EQ(c->IsEqual(other, nullptr), E_POINTER);
}
