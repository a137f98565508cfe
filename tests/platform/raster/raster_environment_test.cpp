// The process-wide raster environment and raster object cache, the raster object that holds its
// path, and the spatial reference environment's HV switch.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/basekit/Variant.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/raster/RasterEnvironment.h"
#include "platform/model/spatialref/SpatialReference.h"
#include "support/Counted.h"

namespace {

using tessiktest::Refs;

// Creates an object by class id and returns it as interface I. A failure is recorded but does not
// stop the test, which is why some callers assert the pointer before using it.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  EXPECT_EQ(CreateObject(clsid, &p), S_OK);
  return p;
}

// Reads a setting through GetSetting, which succeeds for a name that is not set and leaves the
// value empty. QuerySetting is the call that tells the two cases apart by its result code.
Variant Setting(IRasterEnvironment* env, const char16_t* name) {
  Variant v;
  EXPECT_EQ(env->GetSetting(BString(name), &v), S_OK);
  return v;
}

// An object whose last release clears a setting, as a scoped value's owner may.
class ClearsOnRelease final : public ComObject<tessiktest::ICounted> {
 public:
  // Reaches the settings through an environment object made on the spot. That works because all
  // such objects share one set of values, and it means the destructor calls back into the
  // environment that is releasing it.
  ~ClearsOnRelease() override {
    Make<IRasterEnvironment>(kRasterEnvironmentClass)->PutSetting(BString(u"env.reentered"), Variant());
  }
};

// The values outlive the objects that set them, so this test clears each name it puts; otherwise
// they would still be there for the tests that run after it.
TEST(RasterEnvironment, EveryCreationSharesOneSetOfValues) {
  auto a = Make<IRasterEnvironment>(kRasterEnvironmentClass);
  auto b = Make<IRasterEnvironment>(kRasterEnvironmentClass);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->PutSetting(BString(u"env.shared"), Variant(LONG(7))), S_OK);
  Variant v = Setting(b, u"env.shared");
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 7);

  Variant q;
  EXPECT_EQ(b->QuerySetting(BString(u"env.shared"), &q), S_OK);
  EXPECT_EQ(b->PutSetting(BString(u"env.shared"), Variant()), S_OK);  // an empty value clears
  // q still holds the 7 from the query above, so the empty type checked next shows that a miss
  // also resets the output.
  EXPECT_EQ(b->QuerySetting(BString(u"env.shared"), &q), S_FALSE);
  EXPECT_EQ(q.vt, VT_EMPTY);
  EXPECT_EQ(Setting(a, u"env.shared").vt, VT_EMPTY);
  // Names match exactly.
  a->PutSetting(BString(u"env.Case"), Variant(true));
  EXPECT_EQ(Setting(a, u"env.case").vt, VT_EMPTY);
  a->PutSetting(BString(u"env.Case"), Variant());
}

// A null name and an empty name are both refused with E_INVALIDARG, while a missing output pointer
// gives E_POINTER.
TEST(RasterEnvironment, RefusesNamesWithoutText) {
  auto env = Make<IRasterEnvironment>(kRasterEnvironmentClass);
  Variant v;
  EXPECT_EQ(env->GetSetting(nullptr, &v), E_INVALIDARG);
  EXPECT_EQ(env->PutSetting(BString(u""), Variant(true)), E_INVALIDARG);
  EXPECT_EQ(env->QuerySetting(BString(u"x"), nullptr), E_POINTER);
}

TEST(RasterEnvironment, HoldsObjectsUntilClearedAndReleasesThemOutsideItsLock) {
  auto env = Make<IRasterEnvironment>(kRasterEnvironmentClass);
  auto obj = tessiktest::NewCounted();
  env->PutSetting(BString(u"env.object"), Variant(obj.Get()));
  // One reference is obj's and one is the environment's; the temporary Variant has already given
  // its own back.
  EXPECT_EQ(Refs(obj.Get()), 2u);
  {
    Variant out = Setting(env, u"env.object");
    EXPECT_EQ(Refs(obj.Get()), 3u) << "a read hands out its own reference";
  }
  env->PutSetting(BString(u"env.object"), Variant());
  EXPECT_EQ(Refs(obj.Get()), 1u);

  // The released object puts a setting from its destructor: that must not wait on the lock.
  env->PutSetting(BString(u"env.reentered"), Variant(true));
  {
    // The inner scope drops the local reference, which leaves the environment with the last one.
    // The next clearing of the name therefore destroys the object inside PutSetting.
    ComPtr<tessiktest::ICounted> reentrant = MakeComObject<ClearsOnRelease, tessiktest::ICounted>();
    env->PutSetting(BString(u"env.object"), Variant(reentrant.Get()));
  }
  env->PutSetting(BString(u"env.object"), Variant());
  // Empty only if the destructor ran and its own PutSetting went through, since the value was set
  // to true before.
  EXPECT_EQ(Setting(env, u"env.reentered").vt, VT_EMPTY);
}

// Each thread has its own name, env.threada to env.threadh, so a value other than the one just
// written means that threads disturbed each other's entries.
TEST(RasterEnvironment, ThreadsPutDifferentNamesAtOnce) {
  constexpr int kThreads = 8, kRounds = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      auto env = Make<IRasterEnvironment>(kRasterEnvironmentClass);
      const std::u16string name = u"env.thread" + std::u16string(1, char16_t(u'a' + t));
      for (int i = 0; i < kRounds; ++i) {
        env->PutSetting(BString(name.c_str()), Variant(LONG(i)));
        Variant v;
        env->GetSetting(BString(name.c_str()), &v);
        if (v.vt != VT_I4 || v.lVal != i) ADD_FAILURE() << "thread " << t << " read another value";
      }
      env->PutSetting(BString(name.c_str()), Variant());
    });
  for (auto& th : threads) th.join();
}

TEST(RasterObjectCache, KeepsObjectsUnderTextKeys) {
  auto cache = Make<IRasterObjectCache>(kRasterObjectCacheClass);
  auto again = Make<IRasterObjectCache>(kRasterObjectCacheClass);
  ASSERT_TRUE(cache && again);
  // The cache belongs to the process and may already hold entries, so the count is checked against
  // this start and not against 0.
  LONG before = 0;
  cache->get_Count(&before);
  auto a = tessiktest::NewCounted(), b = tessiktest::NewCounted();
  Variant key(u"cache.k");

  EXPECT_EQ(cache->Add(key, a.Get()), S_OK);
  EXPECT_EQ(Refs(a.Get()), 2u);
  ComPtr<IUnknown> found;
  EXPECT_EQ(again->Find(key, &found), S_OK) << "one cache for the process";
  EXPECT_TRUE(IsSameObject(found, a.Get()));
  // Find handed out a reference; if it were kept, the count of a below would be 2 and hide whether
  // the cache let go of it.
  found.Reset();
  EXPECT_EQ(cache->Add(key, b.Get()), S_OK);  // replaces
  EXPECT_EQ(Refs(a.Get()), 1u);
  // Unlike Add, Replace does not create an entry: for an absent key it returns S_FALSE and keeps
  // no reference to the object.
  EXPECT_EQ(cache->Replace(Variant(u"cache.absent"), a.Get()), S_FALSE);
  EXPECT_EQ(Refs(a.Get()), 1u);

  LONG count = 0;
  cache->get_Count(&count);
  // Two Adds under one key and a Replace that found nothing make one entry in total.
  EXPECT_EQ(count, before + 1);
  VARIANT_BOOL has = VARIANT_FALSE;
  cache->Contains(key, &has);
  EXPECT_EQ(has, VARIANT_TRUE);

  EXPECT_EQ(cache->Remove(key), S_OK);
  EXPECT_EQ(Refs(b.Get()), 1u);
  EXPECT_EQ(cache->Remove(key), S_FALSE);
  EXPECT_EQ(cache->Find(key, &found), S_FALSE);
  EXPECT_FALSE(found);
}

// Refused calls must not hold on to what they were given, so a still has its single reference at
// the end. An empty Variant is no text key either.
TEST(RasterObjectCache, RefusesKeysThatAreNotTextAndNullObjects) {
  auto cache = Make<IRasterObjectCache>(kRasterObjectCacheClass);
  auto a = tessiktest::NewCounted();
  EXPECT_EQ(cache->Add(Variant(LONG(1)), a.Get()), E_INVALIDARG);
  EXPECT_EQ(cache->Add(Variant(u"cache.null"), nullptr), E_POINTER);
  EXPECT_EQ(cache->Remove(Variant()), E_INVALIDARG);
  Variant key;
  EXPECT_EQ(cache->get_Key(-1, &key), E_INVALIDARG);
  EXPECT_EQ(Refs(a.Get()), 1u);
}

TEST(RasterObject, HoldsATextPath) {
  auto raster = Make<IRasterObject>(kRasterObjectClass);
  Variant path;
  raster->get_Path(&path);
  EXPECT_EQ(path.vt, VT_EMPTY);
  // A number is refused rather than turned into text.
  EXPECT_EQ(raster->put_Path(Variant(LONG(3))), E_INVALIDARG);
  EXPECT_EQ(raster->put_Path(Variant(u"/data/dem.tif")), S_OK);
  raster->get_Path(&path);
  ASSERT_EQ(path.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(path.bstrVal), u"/data/dem.tif");
}

TEST(SpatialReferenceHVSwitch, IsOneProcessWideFlag) {
  auto a = Make<ISpatialReferenceHVSwitch>(kSpatialReferenceEnvironmentClass);
  auto b = Make<ISpatialReferenceHVSwitch>(kSpatialReferenceEnvironmentClass);
  // Starts as true so that the false expected below has to come from the call.
  VARIANT_BOOL use = VARIANT_TRUE;
  EXPECT_EQ(a->get_UseHVTransformation(&use), S_OK);
  EXPECT_EQ(use, VARIANT_FALSE) << "off at start";
  // 5 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0). It reads back as VARIANT_TRUE, so
  // callers may compare with that constant whatever nonzero value was put.
  a->put_UseHVTransformation(VARIANT_BOOL(5));
  b->get_UseHVTransformation(&use);
  EXPECT_EQ(use, VARIANT_TRUE);
  // Puts the process-wide flag back; a repeated run in the same process would otherwise fail the
  // check for off at start.
  a->put_UseHVTransformation(VARIANT_FALSE);
}

}  // namespace
