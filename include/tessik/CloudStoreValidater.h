#pragma once
// Which cloud providers and credential types a release of the product accepts. Names are matched
// without regard to case.
#include <map>
#include <vector>

#include "platform/basekit/String.h"
#include "tessik/Export.h"

namespace RasterUtil {

class TESSIK_API CloudStoreValidater {
 public:
  // Version and sub-version of the release (10.9 with sub-version 1, 11.2, 11.3, ...).
  CloudStoreValidater(double version, LONG subVersion);
  CloudStoreValidater(const CloudStoreValidater& other) = default;
  CloudStoreValidater(CloudStoreValidater&& other) noexcept;
  CloudStoreValidater& operator=(const CloudStoreValidater& other);
  CloudStoreValidater& operator=(CloudStoreValidater&& other) noexcept;
  ~CloudStoreValidater() = default;

  bool validateProvider(const BString& provider) const;
  bool validateCredType(const BString& provider, const BString& credentialType) const;

 private:
  struct Less {
    bool operator()(const BString& a, const BString& b) const;
  };
  static BString MakeLower(const OLECHAR* text);

  std::map<BString, std::vector<BString>, Less> providers_;
};

}  // namespace RasterUtil
