// Raster environment values set for a scope: the geoprocessing context, one named value, and the
// file geodatabase copy flag. The environment is the real process-wide object; each test starts
// and ends with the names it uses cleared.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/ClassRegistry.h"
#include "support/Counted.h"
#include "tessik/RasterSetters.h"

namespace {

using tessiktest::NewCounted;
using tessiktest::Refs;

// Values in the environment outlive the scopes and tests that set them, so the fixture clears
// names on both sides of a test and reads results through env_, not through the helpers.
class RasterSetters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateObject(kRasterEnvironmentClass, &env_), S_OK);
    ClearAll();
  }
  // Runs after the locals of the test body have ended, so values written by their destructors are
  // cleared as well.
  void TearDown() override { ClearAll(); }

  void ClearAll() {
    // A test that uses a further name has to add it here, or its value carries over into later
    // tests.
    for (const char16_t* n : {u"GPT", u"GPEnvMgr", u"GPTAOI", u"GPLyrProps", u"_gptbkup", u"FGDBCopyRaster",
                              u"CellSize", u"Mask"})
      Put(n, Variant());
  }
  // The result code is ignored, so a name that cannot be read looks the same as a cleared one:
  // VT_EMPTY.
  Variant Get(const char16_t* name) {
    Variant v;
    env_->GetSetting(BString(name), &v);
    return v;
  }
  void Put(const char16_t* name, const Variant& v) { env_->PutSetting(BString(name), v); }
  // Gives text as it is and shows other types as their type number, so a mismatch is readable:
  // VT_EMPTY (0) becomes "<0>" and VT_R8 (5) becomes "<5>". It adds the number to the character
  // '0', so only types 0 to 9 come out as digits.
  std::u16string Text(const char16_t* name) {
    Variant v = Get(name);
    return v.vt == VT_BSTR ? std::u16string(v.bstrVal) : u"<" + std::u16string(1, char16_t(u'0' + v.vt)) + u">";
  }

  ComPtr<IRasterEnvironment> env_;
};

// A context fills "GPT" only when it is empty but clears it at its end regardless, so the inner
// scope switches the outer one off early.
TEST_F(RasterSetters, NestedContextsKeepTheOuterValueAndTheInnerEndClearsIt) {
  auto manager = NewCounted();
  {
    ScopedEnableInGPTContext outer(true, manager.Get());
    EXPECT_TRUE(ScopedEnableInGPTContext::IsEnabled());
    EXPECT_TRUE(IsSameObject(ScopedEnableInGPTContext::GetEnvironment(), manager.Get()));
    {
      ScopedEnableInGPTContext inner(false);
      EXPECT_TRUE(ScopedEnableInGPTContext::IsEnabled()) << "the inner scope leaves the outer value";
    }
    // The outer scope is still open here, yet both its flag and its environment object are gone.
    EXPECT_FALSE(ScopedEnableInGPTContext::IsEnabled());
    EXPECT_FALSE(ScopedEnableInGPTContext::GetEnvironment());
  }
  // No reference to the manager is left behind in the environment.
  EXPECT_EQ(Refs(manager.Get()), 1u);
}

// A disabled context writes a real boolean false instead of leaving the name empty. The name then
// counts as occupied, so the later context asking for true does not replace it.
TEST_F(RasterSetters, DisabledContextPutsFalseThatALaterContextKeeps) {
  ScopedEnableInGPTContext off(false);
  EXPECT_EQ(Get(u"GPT").vt, VT_BOOL);
  EXPECT_FALSE(ScopedEnableInGPTContext::IsEnabled());
  ScopedEnableInGPTContext on(true);
  EXPECT_FALSE(ScopedEnableInGPTContext::IsEnabled());
}

// The type has to be VT_BOOL as well as the value true: the number 1 and the text "TRUE" both read
// as disabled.
TEST_F(RasterSetters, OnlyATrueBooleanEnables) {
  const std::pair<Variant, bool> cases[] = {
      {Variant(true), true}, {Variant(false), false}, {Variant(LONG(1)), false}, {Variant(u"TRUE"), false}, {Variant(), false}};
  for (const auto& [value, enabled] : cases) {
    Put(u"GPT", value);
    EXPECT_EQ(ScopedEnableInGPTContext::IsEnabled(), enabled) << "type " << value.vt;
  }
}

TEST_F(RasterSetters, SuspendAndResume) {
  // Not enabled: Suspend notes nothing, so Resume leaves "GPT" alone.
  Put(u"GPT", Variant(false));
  ScopedEnableInGPTContext::Suspend();
  EXPECT_EQ(Get(u"_gptbkup").vt, VT_EMPTY);
  ScopedEnableInGPTContext::Resume();
  EXPECT_EQ(Get(u"GPT").vt, VT_BOOL);
  // Cleared first, because the context below would otherwise keep the false that is already there.
  Put(u"GPT", Variant());

  // With no arguments the context enables, as the check after Resume shows.
  ScopedEnableInGPTContext scope;
  ScopedEnableInGPTContext::Suspend();
  EXPECT_FALSE(ScopedEnableInGPTContext::IsEnabled());
  // Suspend empties the name instead of writing false; "_gptbkup" carries the note that Resume
  // needs and then clears.
  EXPECT_EQ(Get(u"GPT").vt, VT_EMPTY);
  ScopedEnableInGPTContext::Resume();
  EXPECT_TRUE(ScopedEnableInGPTContext::IsEnabled());
  EXPECT_EQ(Get(u"_gptbkup").vt, VT_EMPTY);
}

// Both pairs of static functions follow the same rules, so one loop runs them through function
// pointers.
TEST_F(RasterSetters, ToolObjectsArePutReadAndCleared) {
  struct Case {
    void (*put)(IUnknown*);
    ComPtr<IUnknown> (*get)();
    const char16_t* name;
  };
  const Case cases[] = {
      {&ScopedEnableInGPTContext::PutToolAOIParam, &ScopedEnableInGPTContext::GetToolAOIParam, u"GPTAOI"},
      {&ScopedEnableInGPTContext::PutLyrAnalysisProps, &ScopedEnableInGPTContext::GetLyrAnalysisProps, u"GPLyrProps"},
  };
  for (const Case& c : cases) {
    auto obj = NewCounted();
    c.put(obj.Get());
    EXPECT_TRUE(IsSameObject(c.get(), obj.Get()));
    // Putting null clears the name to VT_EMPTY and gives up the stored reference, hence the count
    // of 1 below.
    c.put(nullptr);
    EXPECT_FALSE(c.get());
    EXPECT_EQ(Get(c.name).vt, VT_EMPTY);
    EXPECT_EQ(Refs(obj.Get()), 1u);
    Put(c.name, Variant(LONG(4)));  // another type reads as absent
    EXPECT_FALSE(c.get());
  }
}

TEST_F(RasterSetters, ContextCopiesClearInTheirOwnDestructors) {
  auto manager = NewCounted();
  // On the heap so that the original can be ended while its copy is still alive.
  auto* first = new ScopedEnableInGPTContext(true, manager.Get());
  ScopedEnableInGPTContext copy(*first);
  delete first;
  EXPECT_FALSE(ScopedEnableInGPTContext::IsEnabled());
  // Set by hand, because deleting first has just cleared it for the living copy too.
  Put(u"GPT", Variant(true));
  ScopedEnableInGPTContext assigned(false);
  // Assigning must neither clear nor rewrite the value; only a destructor does that.
  assigned = copy;
  EXPECT_TRUE(ScopedEnableInGPTContext::IsEnabled());
}

TEST_F(RasterSetters, ScopedSettingRestoresThePreviousValue) {
  {
    ScopedRasterEnvironmentSetting s(u"CellSize", Variant(30.0));
    EXPECT_EQ(Get(u"CellSize").dblVal, 30.0);
  }
  EXPECT_EQ(Get(u"CellSize").vt, VT_EMPTY) << "a name that was empty is cleared again";

  Put(u"CellSize", Variant(10.0));
  {
    // The copy ends before s, and 10.0 has to be in place after both ends, not the 30.0 that was
    // current when the copy was made.
    ScopedRasterEnvironmentSetting s(u"CellSize", Variant(30.0));
    ScopedRasterEnvironmentSetting copy(s);
  }
  EXPECT_EQ(Get(u"CellSize").dblVal, 10.0);
  { ScopedRasterEnvironmentSetting none; }
  EXPECT_EQ(Get(u"CellSize").dblVal, 10.0);
}

TEST_F(RasterSetters, PutPropertyOverwritesOnlyWhenAskedOrEmpty) {
  struct Case {
    bool occupied;
    bool overwrite;
    HRESULT result;
    double during;
  };
  // Only an occupied name without overwrite is refused: S_FALSE, and 1.0 stays. The other three
  // cases put 2.0.
  const Case cases[] = {{true, false, S_FALSE, 1.0}, {false, false, S_OK, 2.0}, {true, true, S_OK, 2.0}, {false, true, S_OK, 2.0}};
  for (const Case& c : cases) {
    if (c.occupied) Put(u"Mask", Variant(1.0));
    {
      ScopedRasterEnvironmentSetting s;
      EXPECT_EQ(s.PutProperty(u"Mask", Variant(2.0), c.overwrite), c.result);
      // A value of another type reads as 0.0, which no case expects, so it fails the comparison.
      EXPECT_EQ(Get(u"Mask").vt == VT_R8 ? Get(u"Mask").dblVal : 0.0, c.during);
    }
    // The end gives back the state from before: a number where one was, empty where none was.
    EXPECT_EQ(Get(u"Mask").vt, c.occupied ? VT_R8 : VT_EMPTY) << "occupied " << c.occupied;
    Put(u"Mask", Variant());
  }
  ScopedRasterEnvironmentSetting s;
  EXPECT_EQ(s.PutProperty(nullptr, Variant(1.0), true), E_INVALIDARG);
}

TEST_F(RasterSetters, PutPropertyAgainStillRestoresEveryNameItChanged) {
  Put(u"CellSize", Variant(10.0));
  Put(u"Mask", Variant(u"m"));
  {
    ScopedRasterEnvironmentSetting s(u"CellSize", Variant(20.0));
    // The same name again: the value goes 10.0, 20.0, 30.0, but the saved one stays 10.0. Saving
    // anew would bring back 20.0 at the end.
    EXPECT_EQ(s.PutProperty(u"CellSize", Variant(30.0), true), S_OK);
    EXPECT_EQ(Get(u"CellSize").dblVal, 30.0);
    // Refused: the held name and its saved value stay.
    EXPECT_EQ(s.PutProperty(u"Mask", Variant(u"x"), false), S_FALSE);
    EXPECT_EQ(Text(u"Mask"), u"m");
  }
  EXPECT_EQ(Get(u"CellSize").dblVal, 10.0);
  EXPECT_EQ(Text(u"Mask"), u"m");

  {
    ScopedRasterEnvironmentSetting s(u"CellSize", Variant(20.0));
    // The helper holds one name at a time, so taking "Mask" restores "CellSize" at once and saves
    // "m" for the end.
    EXPECT_EQ(s.PutProperty(u"Mask", Variant(u"x"), true), S_OK);
    EXPECT_EQ(Get(u"CellSize").dblVal, 10.0) << "the first name is put back when another is taken";
    EXPECT_EQ(Text(u"Mask"), u"x");
  }
  EXPECT_EQ(Text(u"Mask"), u"m");
}

TEST_F(RasterSetters, FGDBCopyRasterFlag) {
  struct Case {
    const char16_t* path;
    const char16_t* preset;  // value before the helper, null for none
    std::u16string during;
    std::u16string after;
  };
  // What Text returns for an empty value.
  const std::u16string none = u"<0>";
  // The flag is the text "TRUE" or "FALSE", not a boolean. The folder ending is matched in either
  // case, inside the path or at its end; a null path sets nothing.
  const Case cases[] = {
      {u"/data/Elevation.GDB/dem", nullptr, u"TRUE", u"FALSE"},
      {u"/data/a.gdb", nullptr, u"TRUE", u"FALSE"},
      {u"/data/dem.tif", nullptr, none, none},
      {u"/data/dem.tif", u"TRUE", u"TRUE", u"FALSE"},  // the end does not depend on the start
      {nullptr, nullptr, none, none},
  };
  for (const Case& c : cases) {
    if (c.preset) Put(u"FGDBCopyRaster", Variant(c.preset));
    {
      RasterUtil::FGDBCopyRasterHelper h(c.path);
      EXPECT_EQ(Text(u"FGDBCopyRaster"), c.during);
    }
    // A flag that reads "TRUE" ends as "FALSE" even if the helper did not set it, while an empty
    // one stays empty.
    EXPECT_EQ(Text(u"FGDBCopyRaster"), c.after);
    // Removes the "FALSE" left behind, so the next case starts without a value.
    Put(u"FGDBCopyRaster", Variant());
  }
}

}  // namespace
