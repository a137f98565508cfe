/*
 * Keeps a list of field name pairs that a host fills through one interface and a reader queries
 * through another on the same object. Both ways go through the same case-blind search, so adding
 * and translating agree on what counts as the same name.
 */
#include "platform/model/geodatabase/DatasetHelper.h"

#include <new>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/com/ObjectHelpers.h"

namespace geodatabase {
namespace {

class FeatureServiceDatasetHelper final : public ComObject<IFeatureServiceDatasetHelperImpl, IFeatureServiceFieldNames> {
 public:
  HRESULT TranslateFieldName(const OLECHAR* serviceName, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    const Pair* p = Find(serviceName);
    HRESULT hr = OutText(p ? p->name.view() : std::u16string_view(), name);
    // S_FALSE replaces only a success: if making the empty text failed, that error is returned.
    return SUCCEEDED(hr) && !p ? S_FALSE : hr;
  }
  HRESULT AddFieldName(const OLECHAR* serviceName, const OLECHAR* name) override {
    if (!serviceName || !*serviceName || !name || !*name) return E_INVALIDARG;
    // Adding "POP2020" and then "pop2020" leaves one pair with the second translation, and the
    // count stays 1.
    if (Pair* p = Find(serviceName)) return PutValue(p->name, name);
    try {
      names_.push_back({String(serviceName), String(name)});
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT get_FieldNameCount(LONG* count) override { return OutCount(names_, count); }

 private:
  struct Pair {
    String service;
    String name;
  };
  // The pointer goes into names_ and is good until the vector next grows.
  Pair* Find(const OLECHAR* serviceName) {
    if (!serviceName) return nullptr;
    for (Pair& p : names_)
      if (p.service.EqualsNoCase(serviceName)) return &p;
    return nullptr;
  }
  std::vector<Pair> names_;
};

}  // namespace
}  // namespace geodatabase

QZ_REGISTER_CLASS(geodatabase::FeatureServiceDatasetHelper, kFeatureServiceDatasetHelperClass,
                  u"kovoGeoDatabase.FeatureServiceDatasetHelper");
