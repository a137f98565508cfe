// Label classes and their collections.
#include "platform/model/map/Labels.h"

#include "platform/model/map/MapInternal.h"

namespace mapmodel {
namespace {

class LabelClass final : public ComObject<ILabelClass, ExpressionPart<ILabelProperties>> {
 public:
  HRESULT get_Name(BSTR* name) override { return OutText(name_.view(), name); }
  HRESULT put_Name(const OLECHAR* name) override { return PutValue(name_, name); }

 private:
  String name_;
};

class LabelClassCollection final : public ComObject<ILabelClassCollection> {
 public:
  HRESULT Add(ILabelClass* labelClass) override { return classes_.Add(labelClass); }
  HRESULT get_Count(LONG* count) override { return classes_.Count(count); }
  HRESULT QueryItem(LONG index, ILabelClass** labelClass, IUnknown** placed, IUnknown** unplaced) override {
    // The label collections are cleared before the index is checked, so they are null on failure
    // too.
    if (placed) *placed = nullptr;
    if (unplaced) *unplaced = nullptr;
    // With three classes, indexes 0 to 2 pass, while -1 and 3 clear labelClass and fail. The check
    // comes before the null test on labelClass, so a call with no outputs still tells whether an
    // index is valid.
    if (index < 0 || index >= classes_.Count()) {
      if (labelClass) *labelClass = nullptr;
      return E_INVALIDARG;
    }
    return labelClass ? classes_.Get(index, labelClass) : S_OK;
  }

 private:
  ObjectList<ILabelClass> classes_;
};

}  // namespace

// Gives a separate, empty collection on each call, so layers don't share label classes unless a
// caller adds the same one to both.
ComPtr<ILabelClassCollection> NewLabelClasses() {
  return MakeComObject<LabelClassCollection, ILabelClassCollection>();
}

}  // namespace mapmodel

QZ_REGISTER_CLASS(mapmodel::LabelClass, kLabelClassClass, u"kovoCarto.LabelClass");
