/*
 * Implements a growable list of texts as a COM object that copies each string it is given, so the
 * caller keeps its own BSTR.
 */
#include "platform/model/array/StringArray.h"

#include <string>
#include <vector>

#include "platform/com/ObjectHelpers.h"

namespace {
class StrArray final : public ComObject<IStringArray> {
 public:
  HRESULT get_Count(LONG* count) override { return OutCount(items_, count); }
  HRESULT get_Element(LONG index, BSTR* element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return E_INVALIDARG;
    return OutText(items_[static_cast<size_t>(index)], element);
  }
  HRESULT Add(BSTR element) override {
    // The length comes from SysStringLen, so embedded zeros survive; a null BSTR, which stands for
    // an empty string, is stored as one.
    items_.emplace_back(element ? std::u16string(element, SysStringLen(element)) : std::u16string());
    return S_OK;
  }
  HRESULT RemoveAll() override {
    items_.clear();
    return S_OK;
  }

 private:
  std::vector<std::u16string> items_;
};
}  // namespace

QZ_REGISTER_CLASS(StrArray, CLSID_StrArray, u"kovoSystem.StrArray");
