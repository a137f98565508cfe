// Raster scoped helpers: the critical section, the object cache entry, the HV switch, the left
// longitude and the commander clean-up, on the real process-wide objects where the platform has
// them; commanders are the host's, so a recording one stands in.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/model/raster/RasterEnvironment.h"
#include "support/Counted.h"
#include "tessik/RasterHelpers.h"

namespace {

using tessiktest::NewCounted;
using tessiktest::Refs;

static_assert(!std::is_copy_constructible_v<RasterLockHelper> && !std::is_copy_assignable_v<RasterLockHelper>,
              "a copy would leave the section once more than it was entered");

// A critical section lets its owner enter again but blocks other threads, so the hold is observed
// from both sides: a second thread that must wait and a nested entry that must succeed.
TEST(RasterLockHelper, HoldsTheSectionForItsLifetime) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  std::atomic<bool> entered{false};
  // Declared outside the block because the thread can finish only after the helper has left the
  // section; joining it inside the block would wait forever.
  std::thread other;
  {
    RasterLockHelper lock(&cs);
    other = std::thread([&] {
      EnterCriticalSection(&cs);
      entered = true;
      LeaveCriticalSection(&cs);
    });
    // The yields give the other thread a chance to reach the section. They guarantee nothing, but
    // a slow thread cannot fail the check, since entered is set only after the section has been
    // obtained.
    for (int i = 0; i < 50; ++i) std::this_thread::yield();
    EXPECT_FALSE(entered.load()) << "another thread waits while the helper holds the section";
    EXPECT_TRUE(TryEnterCriticalSection(&cs)) << "the holder's thread may enter again";
    // Pairs with the successful TryEnterCriticalSection. Entries are counted, so without this the
    // helper's own leave would still keep the section owned and the join below would hang.
    LeaveCriticalSection(&cs);
  }
  other.join();
  EXPECT_TRUE(entered.load());
  { RasterLockHelper none(nullptr); }
  // Comes after the join because a section must not be deleted while a thread holds it or waits
  // for it.
  DeleteCriticalSection(&cs);
}

// The helpers are given no cache to work on, so cache_ can check them only because creating this
// class reaches the same cache they use. An entry that a test adds itself therefore has to be
// removed by that test.
class CacheHelper : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so the tests never run with a null cache_.
  void SetUp() override { ASSERT_EQ(CreateObject(kRasterObjectCacheClass, &cache_), S_OK); }
  // The result code is dropped on purpose of brevity: a missing name shows as an empty pointer,
  // which the tests check as false.
  ComPtr<IUnknown> Find(const char16_t* name) {
    ComPtr<IUnknown> found;
    cache_->Find(Variant(name), &found);
    return found;
  }
  LONG Count() {
    LONG n = 0;
    cache_->get_Count(&n);
    return n;
  }
  ComPtr<IRasterObjectCache> cache_;
};

// The entry belongs to no particular copy: the first one to end removes it, even while the others
// are still alive.
TEST_F(CacheHelper, KeepsAnObjectForTheScopeAndEveryCopyRemovesIt) {
  auto obj = NewCounted();
  {
    // The cast selects the constructor that takes an object; the other one takes the text of a
    // path.
    RasterObjectCacheHelper h(u"helper.object", static_cast<IUnknown*>(obj.Get()));
    EXPECT_TRUE(IsSameObject(Find(u"helper.object"), obj.Get()));
    // One reference is obj's and one is the cache's. A helper that kept its own would make this 3.
    EXPECT_EQ(Refs(obj.Get()), 2u) << "the cache holds the reference, not the helper";
    RasterObjectCacheHelper copy(h);
    {
      RasterObjectCacheHelper inner = copy;
    }
    // Only inner has ended here; h and copy are still alive, and their later ends find no entry
    // left.
    EXPECT_FALSE(Find(u"helper.object")) << "a copy removes the entry at its end";
  }
  // Back to obj's own reference, so the two late ends did not release the object again.
  EXPECT_EQ(Refs(obj.Get()), 1u);
}

// The path constructor puts an object in the cache, not the text, so the entry is queried for
// IRasterObject and asked for its path.
TEST_F(CacheHelper, AddsARasterObjectOfThePath) {
  {
    RasterObjectCacheHelper h(u"helper.path", u"/data/dem.tif");
    ComPtr<IRasterObject> raster = ComPtr<IRasterObject>::QueryFrom(Find(u"helper.path"));
    ASSERT_TRUE(raster);
    Variant path;
    raster->get_Path(&path);
    ASSERT_EQ(path.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(path.bstrVal), u"/data/dem.tif");
  }
  EXPECT_FALSE(Find(u"helper.path"));
}

// The name is already taken by another object, so a helper that added nothing but still removed
// its name at the end would be caught.
TEST_F(CacheHelper, NothingToAddLeavesTheCacheUntouched) {
  auto other = NewCounted();
  cache_->Add(Variant(u"helper.taken"), other.Get());
  const LONG before = Count();
  {
    RasterObjectCacheHelper nullObject(u"helper.taken", static_cast<IUnknown*>(nullptr));
    RasterObjectCacheHelper emptyPath(u"helper.taken", u"");
    // A bare nullptr would fit both pointer constructors, so each null case needs its cast.
    RasterObjectCacheHelper nullPath(u"helper.taken", static_cast<const OLECHAR*>(nullptr));
    // The count alone would miss a replaced entry under the same name; the identity check after
    // the block covers that.
    EXPECT_EQ(Count(), before);
  }
  EXPECT_TRUE(IsSameObject(Find(u"helper.taken"), other.Get())) << "their ends remove nothing";
  // The cache outlives the test and would otherwise go on holding other.
  cache_->Remove(Variant(u"helper.taken"));
}

TEST(HVTransformHelper, SwitchesForTheScopeAndRestoresOnce) {
  ComPtr<ISpatialReferenceHVSwitch> hv;
  ASSERT_EQ(CreateObject(kSpatialReferenceEnvironmentClass, &hv), S_OK);
  // Reads the switch anew at each call, through a pointer separate from the helper's.
  auto value = [&] {
    VARIANT_BOOL v = VARIANT_FALSE;
    hv->get_UseHVTransformation(&v);
    return v;
  };
  // Starts from true so that switching off is a real change and the restore can be seen.
  hv->put_UseHVTransformation(VARIANT_TRUE);
  {
    RasterUtil::HVTransformHelper off(false);
    EXPECT_EQ(value(), VARIANT_FALSE);
    // Restores true early and uses up the saved value, so the destructor has nothing left to
    // write.
    off.Restore();
    EXPECT_EQ(value(), VARIANT_TRUE);
    hv->put_UseHVTransformation(VARIANT_FALSE);  // changed after the restore: the end writes nothing
  }
  // A second restore at the end of the block would have made this true again.
  EXPECT_EQ(value(), VARIANT_FALSE);
  {
    RasterUtil::HVTransformHelper on(true);
    EXPECT_EQ(value(), VARIANT_TRUE);
  }
  EXPECT_EQ(value(), VARIANT_FALSE);
}

// The helper looks after one system at a time: reset notes the current value of the system it is
// given, and letting go of that system writes the value back.
TEST(LeftLongitudeResetHelper, RestoresEachSystemWhenItLetsGo) {
  ComPtr<ISpatialReferenceFactory> factory;
  ASSERT_EQ(CreateObject(kSpatialReferenceEnvironmentClass, &factory), S_OK);
  ComPtr<IGeographicCoordinateSystem> g1, g2;
  ASSERT_EQ(factory->CreateGeographicCoordinateSystem(4326, &g1), S_OK);
  ASSERT_EQ(factory->CreateGeographicCoordinateSystem(4269, &g2), S_OK);
  auto left = [](IGeographicCoordinateSystem* g) {
    double v = 0;
    ComPtr<IGeographicCoordinateSystem2>::QueryFrom(g)->GetLeftLongitude(VARIANT_TRUE, &v);
    return v;
  };
  auto put = [](IGeographicCoordinateSystem* g, double v) {
    ComPtr<IGeographicCoordinateSystem2>::QueryFrom(g)->PutLeftLongitude(VARIANT_TRUE, v);
  };
  // Two different starting values, neither of them 0, so a restore that did nothing or mixed up
  // the systems would show.
  put(g1, -170);
  put(g2, -160);
  {
    RasterUtil::LeftLongitudeResetHelper h;
    // Notes -170. The helper does not choose a new value; the test changes it on the next line.
    h.reset(g1);
    put(g1, 0);
    // Puts g1 back from 0 to -170 before it looks after g2, whose -160 is restored at the end of
    // the block.
    h.reset(g2);
    EXPECT_EQ(left(g1), -170) << "taking another system restores the first";
    put(g2, 10);
  }
  EXPECT_EQ(left(g2), -160);
  {
    RasterUtil::LeftLongitudeResetHelper h;
    h.reset(g1);
    put(g1, 5);
    h.reset(nullptr);
    EXPECT_EQ(left(g1), -170);
    // Changed after the helper let go, so this 5 has to survive the destructor.
    put(g1, 5);
  }
  EXPECT_EQ(left(g1), 5) << "a helper that let go restores nothing more";
}

// Records which commander operations ran, in order.
class RecordingCommander final : public ComObject<IDistributedCommander2> {
 public:
  HRESULT Submit(IRasterCommand*) override { return Note("Submit"); }
  HRESULT Cancel(IRasterCommand*) override { return Note("Cancel"); }
  HRESULT CancelAll() override { return Note("CancelAll"); }
  HRESULT get_PendingCount(LONG*) override { return Note("PendingCount"); }
  HRESULT get_RunningCount(LONG*) override { return Note("RunningCount"); }
  HRESULT get_CompletedCount(LONG*) override { return Note("CompletedCount"); }
  HRESULT get_FailedCount(LONG*) override { return Note("FailedCount"); }
  HRESULT put_MaxWorkers(LONG) override { return Note("put_MaxWorkers"); }
  HRESULT get_MaxWorkers(LONG*) override { return Note("get_MaxWorkers"); }
  HRESULT put_Timeout(LONG) override { return Note("put_Timeout"); }
  HRESULT get_Timeout(LONG*) override { return Note("get_Timeout"); }
  HRESULT Start() override { return Note("Start"); }
  HRESULT get_IsStarted(VARIANT_BOOL*) override { return Note("IsStarted"); }
  HRESULT Stop() override { return Note("Stop"); }
  HRESULT Complete(IRasterCommand* command) override {
    completed = command;
    return Note("Complete");
  }
  // Reports success each time, so the helper under test never sees a failing commander here.
  HRESULT Note(const char* what) {
    calls.push_back(what);
    return S_OK;
  }
  std::vector<std::string> calls;
  // A plain pointer without a reference, so recording the command does not disturb the counts the
  // test checks. It is only compared, never called.
  IRasterCommand* completed = nullptr;
};

// Offers the older interfaces without IDistributedCommander2, and so has no Complete. Everything
// but Stop fails with E_NOTIMPL, which leaves stopping as the one thing the helper can achieve.
class OlderCommander final : public ComObject<IDistributedCommander, IRasterCommanderControl> {
 public:
  HRESULT Submit(IRasterCommand*) override { return E_NOTIMPL; }
  HRESULT Cancel(IRasterCommand*) override { return E_NOTIMPL; }
  HRESULT CancelAll() override { return E_NOTIMPL; }
  HRESULT get_PendingCount(LONG*) override { return E_NOTIMPL; }
  HRESULT get_RunningCount(LONG*) override { return E_NOTIMPL; }
  HRESULT get_CompletedCount(LONG*) override { return E_NOTIMPL; }
  HRESULT get_FailedCount(LONG*) override { return E_NOTIMPL; }
  HRESULT put_MaxWorkers(LONG) override { return E_NOTIMPL; }
  HRESULT get_MaxWorkers(LONG*) override { return E_NOTIMPL; }
  HRESULT put_Timeout(LONG) override { return E_NOTIMPL; }
  HRESULT get_Timeout(LONG*) override { return E_NOTIMPL; }
  HRESULT get_IsStarted(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Start() override { return E_NOTIMPL; }
  HRESULT Pause() override { return E_NOTIMPL; }
  HRESULT Resume() override { return E_NOTIMPL; }
  HRESULT Stop() override {
    ++stops;
    return S_OK;
  }
  int stops = 0;
};

// Used only for its identity and its reference count; the recorder never executes it.
class Command final : public ComObject<IRasterCommand> {
 public:
  HRESULT Execute() override { return S_OK; }
};

TEST(MultithreadedCommanderHelper, FinishesTheCommandThenStopsAndReleasesBoth) {
  struct Case {
    bool withCommand;
    std::vector<std::string> calls;
  };
  // With a command, Complete has to come before Stop; without one, Stop is the only call.
  const Case cases[] = {{true, {"Complete", "Stop"}}, {false, {"Stop"}}};
  for (const Case& c : cases) {
    // Kept as the concrete class so that calls and completed can be read after the helper has
    // ended.
    auto commander = MakeComObject<RecordingCommander>();
    ComPtr<IRasterCommand> command = MakeComObject<Command, IRasterCommand>();
    { RasterUtil::MultithreadedCommanderHelper h(commander.Get(), c.withCommand ? command.Get() : nullptr); }
    EXPECT_EQ(commander->calls, c.calls);
    EXPECT_EQ(commander->completed, c.withCommand ? command.Get() : nullptr);
    // A count of 1 is the test's own reference, so the helper released whatever it took on both
    // objects.
    EXPECT_EQ(Refs(commander.Get()), 1u);
    EXPECT_EQ(Refs(command.Get()), 1u);
  }
}

TEST(MultithreadedCommanderHelper, OlderCommandersAreStoppedAndCopiesFinishToo) {
  auto older = MakeComObject<OlderCommander>();
  ComPtr<IRasterCommand> command = MakeComObject<Command, IRasterCommand>();
  {
    RasterUtil::MultithreadedCommanderHelper h(older.Get(), command.Get());
    RasterUtil::MultithreadedCommanderHelper copy(h);
    // One reference from command and one from each of the two helpers: 1 + 2 = 3.
    EXPECT_EQ(Refs(command.Get()), 3u);
  }
  // Each helper stops the commander at its own end, so a helper and its copy give two stops.
  EXPECT_EQ(older->stops, 2);
  EXPECT_EQ(Refs(command.Get()), 1u);
  { RasterUtil::MultithreadedCommanderHelper none(nullptr, command.Get()); }
  // Without a commander there is nothing to stop, and the command still ends with only the test's
  // reference.
  EXPECT_EQ(Refs(command.Get()), 1u);
}

}  // namespace
