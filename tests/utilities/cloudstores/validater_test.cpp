// Cloud providers and credential types accepted by release.
#include <gtest/gtest.h>

#include "tessik/CloudStoreValidater.h"

namespace {
// One query with its expected answer: version and subVersion build the validater, provider and
// type are what it is asked.
struct Row {
  double version;
  // The sub-version can decide alone: google is refused at 10.9 with 0 and accepted at 10.9 with
  // 1.
  LONG subVersion;
  const char16_t* provider;
  const char16_t* type;  // null: ask for the provider alone
  bool accepted;
};
}  // namespace

// The rows stand on both sides of a release where an answer turns: azuredatalakestore is refused
// at 11.1, takes accesskey from 11.2 and serviceprincipal from 11.3. Provider and type match in
// any letter case.
TEST(CloudStoreValidater, ProvidersAndTypesGrowWithTheRelease) {
  const Row rows[] = {
      {11.3, 0, u"Azure", u"ServicePrincipal", true},
      {11.3, 0, u"azuredatalakestore", u"accesskey", true},
      {11.3, 0, u"azuredatalakestore", u"serviceprincipal", true},
      {11.3, 0, u"amazon", u"sastoken", false},
      {10.9, 0, u"google", nullptr, false},
      {10.9, 1, u"google", nullptr, true},
      {10.91, 0, u"google", nullptr, false},  // 10.91 - 10.9 falls just below 0.01
      {10.92, 0, u"google", nullptr, true},
      {11.2, 0, u"azure", u"sastoken", true},
      {11.2, 0, u"azure", u"anonymous", true},
      {11.2, 0, u"azure", u"serviceprincipal", false},
      {11.2, 0, u"azuredatalakestore", u"accesskey", true},
      {11.2, 0, u"azuredatalakestore", u"sastoken", false},
      {11.1, 0, u"azuredatalakestore", nullptr, false},
      {11.1, 0, u"azure", u"sastoken", false},
      {10.0, 0, u"AMAZON", nullptr, true},
      {10.0, 0, u"amazon", u"IAMRole", true},
      {10.0, 0, u"alibaba", u"accesskey", true},
      {10.0, 0, u"azure", u"iamrole", false},  // listed for another provider only
      {10.0, 0, u"dropbox", nullptr, false},
      {10.0, 0, u"", nullptr, false},
      {10.0, 0, u"azure", u"", false},
      {12.0, 0, u"azure", u"userassignedidentity", true},
  };
  for (const Row& r : rows) {
    RasterUtil::CloudStoreValidater v(r.version, r.subVersion);
    BString provider(r.provider);
    // Null and empty types take different paths: null asks for the provider alone, while u"" goes
    // to validateCredType and is refused even for a known provider.
    bool got = r.type ? v.validateCredType(provider, BString(r.type)) : v.validateProvider(provider);
    EXPECT_EQ(got, r.accepted) << r.version << "." << r.subVersion << " " << String(r.provider).ToUtf8() << " "
                               << (r.type ? String(r.type).ToUtf8() : "-");
  }
  RasterUtil::CloudStoreValidater v(11.3, 0);
  EXPECT_FALSE(v.validateProvider(BString()));
  EXPECT_FALSE(v.validateCredType(BString(), BString(u"accesskey")));
  BString upper(u"AZURE");
  EXPECT_TRUE(v.validateProvider(upper));
  EXPECT_EQ(upper.ToString(), u"AZURE");  // the caller's text is not changed
}

TEST(CloudStoreValidater, CopiesAndMoves) {
  // Only late accepts google, so that one answer shows which release's data an object holds.
  RasterUtil::CloudStoreValidater late(11.3, 0), early(10.0, 0);
  RasterUtil::CloudStoreValidater copy(late);
  EXPECT_TRUE(copy.validateProvider(BString(u"google")));
  // Assignment must replace the old data, not add to it: google turns from accepted to refused.
  copy = early;
  EXPECT_FALSE(copy.validateProvider(BString(u"google")));
  // Self-assignment must not empty the object before reading from it; azure is still accepted
  // afterwards.
  copy = copy;
  EXPECT_TRUE(copy.validateProvider(BString(u"azure")));
  RasterUtil::CloudStoreValidater moved(std::move(late));
  EXPECT_TRUE(moved.validateCredType(BString(u"azure"), BString(u"serviceprincipal")));
  EXPECT_FALSE(late.validateProvider(BString(u"azure")));  // the source is left empty
}
