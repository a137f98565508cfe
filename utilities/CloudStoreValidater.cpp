/*
 * Tells whether a cloud provider name, alone or with a credential type, is accepted. The
 * constructor fills one map from provider to credential types, adding entries as its first
 * argument passes certain thresholds. Both checks read that map and put their input in lower case
 * first, so the stored names have to be lower case to be found.
 */
#include "tessik/CloudStoreValidater.h"

#include <cfloat>
#include <cmath>

namespace RasterUtil {

// Null sorts before any text and two nulls are equal, which keeps the order strict and avoids
// building a string_view from a null pointer.
bool CloudStoreValidater::Less::operator()(const BString& a, const BString& b) const {
  if (!a.Get() || !b.Get()) return !a.Get() && b.Get();
  return std::u16string_view(a.Get()) < std::u16string_view(b.Get());
}

CloudStoreValidater::CloudStoreValidater(double v, LONG s) {
  providers_[BString(u"azure")] = {BString(u"accesskey")};
  providers_[BString(u"amazon")] = {BString(u"accesskey"), BString(u"iamrole")};
  providers_[BString(u"alibaba")] = {BString(u"accesskey")};
  // DBL_EPSILON makes the first test practically an equality. So 10.9 needs s of at least 1, while
  // 11.0 passes whatever s is.
  bool condition1 = (std::fabs(v - 10.9) < DBL_EPSILON && s >= 1) || (v - 10.9 > 0.01);
  bool condition2 = std::fabs(v - 11.2) < DBL_EPSILON || v > 11.2;
  bool condition3 = std::fabs(v - 11.3) < DBL_EPSILON || v > 11.3;
  if (condition1) providers_[BString(u"google")] = {BString(u"accesskey")};
  if (condition2) {
    providers_[BString(u"azuredatalakestore")] = {BString(u"accesskey")};
    auto& azure = providers_[BString(u"azure")];
    for (const char16_t* type : {u"anonymous", u"sastoken", u"userassignedidentity"}) azure.emplace_back(type);
  }
  // Whenever this holds condition2 holds too, so both lists already exist and are only extended.
  // For 11.3 azure ends with five types and the lake with four.
  if (condition3) {
    providers_[BString(u"azure")].emplace_back(u"serviceprincipal");
    auto& lake = providers_[BString(u"azuredatalakestore")];
    for (const char16_t* type : {u"sastoken", u"userassignedidentity", u"serviceprincipal"}) lake.emplace_back(type);
  }
}

CloudStoreValidater::CloudStoreValidater(CloudStoreValidater&& other) noexcept
    : providers_(std::move(other.providers_)) {
  // A moved-from map has no specified content; clearing it makes the source reject every provider.
  other.providers_.clear();
}

CloudStoreValidater& CloudStoreValidater::operator=(const CloudStoreValidater& other) {
  if (this != &other) {
    providers_.clear();
    providers_ = other.providers_;
  }
  return *this;
}

CloudStoreValidater& CloudStoreValidater::operator=(CloudStoreValidater&& other) noexcept {
  if (this != &other) {
    providers_ = std::move(other.providers_);
    other.providers_.clear();
  }
  return *this;
}

BString CloudStoreValidater::MakeLower(const OLECHAR* text) {
  String s(text);
  s.MakeLower();
  return BString(s);
}

bool CloudStoreValidater::validateProvider(const BString& provider) const {
  if (provider.IsEmpty()) return false;
  return providers_.count(MakeLower(provider.Get())) != 0;
}

bool CloudStoreValidater::validateCredType(const BString& provider, const BString& credentialType) const {
  if (provider.IsEmpty() || credentialType.IsEmpty()) return false;
  auto it = providers_.find(MakeLower(provider.Get()));
  if (it == providers_.end()) return false;
  BString type = MakeLower(credentialType.Get());
  // Reached only for a known provider. The type must equal an entry in full, so "key" does not
  // match "accesskey".
  for (const BString& entry : it->second)
    if (std::u16string_view(entry.Get()) == std::u16string_view(type.Get())) return true;
  return false;
}

}  // namespace RasterUtil
