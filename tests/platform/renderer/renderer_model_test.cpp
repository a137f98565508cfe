// The renderers' own rules: what each class answers, the values it refuses, and unique values
// kept once.
#include <gtest/gtest.h>

#include "platform/basekit/String.h"
#include "platform/model/renderer/Renderer.h"
#include "support/PropertyGet.h"

namespace {

// Creates an object of the given class and returns it through interface I, which the caller must
// name because nothing in the CLSID lets it be deduced. EXPECT is used because gtest's fatal
// assertions cannot stand in a function that returns a value.
template <class I>
ComPtr<I> New(REFCLSID clsid) {
  ComPtr<I> p;
  EXPECT_EQ(S_OK, CreateObject(clsid, &p));
  return p;
}

TEST(RendererModel, EachRendererAnswersItsInterfaces) {
  for (REFCLSID clsid : {kSimpleRendererClass, kUniqueValueRendererClass, kClassBreaksRendererClass}) {
    auto r = New<IFeatureRenderer>(clsid);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r.As<IRenderPhases>() && r.As<IRotationRenderer>());
    // Comparing the class with the query result checks both directions: the matching class must
    // answer and the other two must not.
    EXPECT_EQ(clsid == kSimpleRendererClass, static_cast<bool>(r.As<ISimpleRenderer>()));
    EXPECT_EQ(clsid == kUniqueValueRendererClass, static_cast<bool>(r.As<IUniqueValueRenderer>()));
    bool breaks = clsid == kClassBreaksRendererClass;
    EXPECT_EQ(breaks, static_cast<bool>(r.As<IClassBreaksRenderer>()));
    EXPECT_EQ(breaks, r.As<IClassBreaksUIProperties>() && r.As<IDataNormalization>() && r.As<IDataExclusion>());
    VARIANT_BOOL draws = VARIANT_FALSE;
    r->get_RenderPhase(kovoDrawPhaseGeography, &draws);
    EXPECT_EQ(VARIANT_TRUE, draws);
    // draws still holds VARIANT_TRUE from the geography phase, so this call has to write
    // VARIANT_FALSE itself.
    r->get_RenderPhase(kovoDrawPhaseAnnotation, &draws);
    EXPECT_EQ(VARIANT_FALSE, draws);
  }
}

TEST(RendererModel, RefusedValuesChangeNothing) {
  auto u = New<IUniqueValueRenderer>(kUniqueValueRendererClass);
  EXPECT_EQ(E_INVALIDARG, u->put_FieldCount(4));
  EXPECT_EQ(E_INVALIDARG, u->put_FieldCount(-1));
  // Two fields have the indexes 0 and 1, so index 2 below is the first one past the end.
  EXPECT_EQ(S_OK, u->put_FieldCount(2));
  EXPECT_EQ(E_INVALIDARG, u->put_Field(2, u"c"));
  EXPECT_EQ(E_INVALIDARG, u->put_Label(u"missing", u"x"));
  BString text;
  EXPECT_EQ(E_INVALIDARG, u->get_Label(u"missing", &text));

  auto b = New<IClassBreaksRenderer>(kClassBreaksRendererClass);
  EXPECT_EQ(E_INVALIDARG, b->put_BreakCount(-1));
  EXPECT_EQ(S_OK, b->put_BreakCount(2));
  EXPECT_EQ(E_INVALIDARG, b->put_Break(2, 5));
  EXPECT_EQ(E_INVALIDARG, b.As<IClassBreaksUIProperties>()->put_LowBreak(-1, 5));
  EXPECT_EQ(E_INVALIDARG, b.As<IDataNormalization>()->put_NormalizationType(static_cast<kovoDataNormalization>(4)));
  // The refused value 4 must leave the type at its default.
  EXPECT_EQ(kovoNormalizeByNothing, Get(&IDataNormalization::get_NormalizationType, b.As<IDataNormalization>()));

  auto rotation = b.As<IRotationRenderer>();
  EXPECT_EQ(E_INVALIDARG, rotation->put_RotationType(static_cast<kovoRotationType>(2)));
  EXPECT_EQ(E_INVALIDARG, rotation->put_RotationAxes(8));
  EXPECT_EQ(0, Get(&IRotationRenderer::get_RotationAxes, rotation));
  EXPECT_EQ(E_INVALIDARG, b.As<IRenderPhases>()->put_RenderPhases(16));
}

TEST(RendererModel, AUniqueValueHasOneEntry) {
  auto u = New<IUniqueValueRenderer>(kUniqueValueRendererClass);
  EXPECT_EQ(S_OK, u->AddValue(u"1", u"group", nullptr));
  EXPECT_EQ(S_OK, u->put_Label(u"1", u"first"));
  // The refused add must not touch the existing entry: the label "first" and the heading "group"
  // are read back at the end, not "other".
  EXPECT_EQ(E_INVALIDARG, u->AddValue(u"1", u"other", nullptr));
  EXPECT_EQ(S_OK, u->AddValue(u"", u"", nullptr));
  EXPECT_EQ(E_INVALIDARG, u->AddValue(nullptr, u"", nullptr));  // null is the empty value
  // Values are not trimmed, so "1 " is a new one beside "1" and the empty value, which makes
  // three.
  EXPECT_EQ(S_OK, u->AddValue(u"1 ", u"", nullptr));
  EXPECT_EQ(3, Get(&IUniqueValueRenderer::get_ValueCount, u));
  BString label, heading;
  u->get_Label(u"1", &label);
  u->get_Heading(u"1", &heading);
  EXPECT_EQ(u"first", label.ToString().str());
  EXPECT_EQ(u"group", heading.ToString().str());
}

}  // namespace
