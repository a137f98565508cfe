// Preparing a host's multithreaded cooker: which setters are called, in which order, with what.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cooker/support/TestCooker.h"
#include "tessik/MultithreadedMapCooker.h"

namespace {

// The cooker is created through the class registry, where a test cannot hand it a list, so the
// record is global. As a local static it is built on first use, whatever the order of the other
// statics.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
// Read each time an object is created, so a test can switch it between two calls.
bool g_answerInterface = true;

// Keeps a null text apart from an empty one in the record.
std::string Text(const OLECHAR* t) { return t ? Utf16ToUtf8(t) : "(null)"; }
// Notes only whether an object was passed, not which one.
std::string Ptr(const void* p) { return p ? "obj" : "null"; }

// The host's object: it records every call.
class RecordingMultithreaded final : public ComObject<IMultithreadedMapCooker> {
 public:
  // Recorded as well, so a preparation that also started the run would show up as an extra entry.
  HRESULT Run() override { return Note("Run"); }
  HRESULT put_ServiceName(const OLECHAR* t) override { return Note("ServiceName " + Text(t)); }
  HRESULT putref_MapCooker(IMapCooker* c) override { return Note("MapCooker " + Ptr(c)); }
  HRESULT put_CacheFolder(const OLECHAR* t) override { return Note("CacheFolder " + Text(t)); }
  HRESULT put_MapName(const OLECHAR* t) override { return Note("MapName " + Text(t)); }
  HRESULT putref_Area(IGeometry* g) override { return Note("Area " + Ptr(g)); }
  HRESULT putref_Levels(ILongArray* a) override { return Note("Levels " + Ptr(a)); }
  HRESULT put_UpdateMode(kovoMapCacheUpdateMode m) override { return Note("UpdateMode " + std::to_string(m)); }
  HRESULT put_ThreadCount(LONG n) override { return Note("ThreadCount " + std::to_string(n)); }
  // Neither expected list has a "Priority" entry, so calling this setter would fail the
  // comparison.
  HRESULT put_Priority(LONG n) override { return Note("Priority " + std::to_string(n)); }
  HRESULT SetAntialiasing(kovoWGXAntialiasingMode a, kovoWGXTextAAlias t) override {
    return Note("Antialiasing " + std::to_string(a) + " " + std::to_string(t));
  }
  HRESULT putref_Items(IArray* a) override { return Note("Items " + Ptr(a)); }
  HRESULT putref_Options(IJSONObject* o) override { return Note("Options " + Ptr(o)); }
  HRESULT SetReport(const OLECHAR* t, SHORT a, SHORT b, double d) override {
    // std::to_string writes a double with six decimals, which turns 0.5 into "0.500000" in the
    // expected text.
    return Note("Report " + Text(t) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d));
  }

 private:
  // Setter failures are not looked at, so every setter fails.
  HRESULT Note(std::string s) {
    // Noted before failing, so the record shows the attempt although the caller gets E_FAIL.
    Calls().push_back(std::move(s));
    return E_FAIL;
  }
};

// Answers IUnknown only, when the test asks it to lack the interface.
class WithoutInterface final : public ComObject<IClone> {
 public:
  HRESULT Clone(IClone**) override { return E_NOTIMPL; }
  HRESULT Assign(IClone*) override { return E_NOTIMPL; }
  HRESULT IsEqual(IClone*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT IsIdentical(IClone*, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

// Registers the host's class during static initialization, before the tests run. The lambda
// captures nothing and looks at g_answerInterface at each creation.
const com::ClassRegistrar registrar(
    kMultithreadedMapCookerClass, u"Host.MultithreadedMapCooker",
    [](IUnknown** out) {
      return g_answerInterface ? com::CreateCanonical<RecordingMultithreaded>(out)
                               : com::CreateCanonical<WithoutInterface>(out);
    },
    false);

// Left as {}, the pointers are all null, which is enough where no object gets created.
struct Args {
  ComPtr<IGeometry> area;
  ComPtr<ILongArray> levels;
  ComPtr<IJSONObject> options;
  ComPtr<IArray> items;
};

ComPtr<IMultithreadedMapCooker> Prepare(IMapCooker* cooker, const OLECHAR* report, const Args& a) {
  // The record is shared by the whole program, so each preparation starts with an empty one.
  Calls().clear();
  return CacheUtils::PrepareMultithreadedMapCooker(u"Roads", cooker, u"/srv/cache", u"Layers", a.area, a.levels,
                                                   kovoMapCacheUpdateDeleteTiles, 4, kovoWGXAntialiasingBest,
                                                   kovoWGXTextAAliasForce, report, 3, -2, 0.5, a.options, a.items);
}

}  // namespace

TEST(PrepareMultithreadedMapCooker, HandsTheParametersOverInOrder) {
  auto cooker = cookertest::NewCooker();
  Args a;
  CreateObject(kEnvelopeClass, &a.area);
  CreateObject(kLongArrayClass, &a.levels);
  CreateObject(kArrayClass, &a.items);
  CreateObject(CLSID_JSONObject, &a.options);
  // The results of CreateObject are not looked at above; a null here would otherwise surface as a
  // puzzling "null" in the record.
  ASSERT_TRUE(a.area && a.levels && a.items && a.options);

  // These nine calls are the same in each case. The enum values appear as numbers:
  // kovoMapCacheUpdateDeleteTiles is 2, and the antialiasing pair is 8 and 2.
  const std::vector<std::string> common = {
      "ServiceName Roads", "MapCooker obj",  "CacheFolder /srv/cache", "MapName Layers", "Area obj",
      "Levels obj",        "UpdateMode 2",   "ThreadCount 4",          "Antialiasing 8 2"};
  struct Case {
    const char* name;
    const OLECHAR* report;
    std::vector<std::string> then;
  } cases[] = {
      {"with a report folder", u"/srv/reports", {"Report /srv/reports 3 -2 0.500000", "Options obj", "Items obj"}},
      {"empty report folder: options and items are not handed over", u"", {}},
      {"null report folder", nullptr, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto mt = Prepare(cooker.Get(), k.report, a);
    ASSERT_TRUE(mt) << "the setters' failures are not looked at";
    std::vector<std::string> want = common;
    want.insert(want.end(), k.then.begin(), k.then.end());
    // Whole lists are compared, so an extra, missing or reordered call fails just as a wrong value
    // does.
    EXPECT_EQ(want, Calls());
  }
}

// Two ways to get no cooker: creation itself fails, or an object is created that lacks the
// interface. Both give null.
TEST(PrepareMultithreadedMapCooker, NullWhenTheObjectCannotBeHad) {
  {
    com::ScopedCreationFailure fail(kMultithreadedMapCookerClass, E_OUTOFMEMORY);
    EXPECT_EQ(nullptr, Prepare(nullptr, u"/r", {}).Get());
  }
  // The flag is global and must be set back below; EXPECT does not return early, so that line is
  // always reached.
  g_answerInterface = false;
  EXPECT_EQ(nullptr, Prepare(nullptr, u"/r", {}).Get());
  g_answerInterface = true;
  EXPECT_TRUE(Calls().empty());
}
