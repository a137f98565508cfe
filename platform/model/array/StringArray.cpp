#include "platform/model/array/StringArray.h"

#include <string>
#include <vector>

namespace {
class StrArray final : public ComObject<IStringArray> {
 public:
  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT get_Element(LONG index, BSTR* element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return E_INVALIDARG;
    const std::u16string& s = items_[static_cast<size_t>(index)];
    *element = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return *element ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Add(BSTR element) override {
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

QZ_REGISTER_CLASS(StrArray, "{7B1F4D2C-93E5-4A08-8C6D-5F2B1E9A3D47}", u"kovoSystem.StrArray");
