// Colour ramps of the object model: interpolation in the three spaces, multi-part and discrete
// ramps, and parts that would make a ramp hold itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/model/colorramp/ColorRamp.h"

namespace {

// Builds a colour from channel values, opaque unless an alpha is given. A failed creation is only
// recorded, because the fatal ASSERT macros of gtest need a function returning void.
ComPtr<IColor> Rgba(LONG r, LONG g, LONG b, BYTE a = 255) {
  ComPtr<IRgbColor> c;
  EXPECT_EQ(CreateObject(CLSID_RgbColor, &c), S_OK);
  c->put_Red(r);
  c->put_Green(g);
  c->put_Blue(b);
  c->put_Transparency(a);
  return c.As<IColor>();
}

// get_RGB packs red into the lowest byte, so the shifts read red, green and blue in turn: 0x1E140A
// becomes "10,20,30", followed by the alpha.
std::string Text(IColor* c) {
  LONG rgb = 0;
  BYTE a = 0;
  c->get_RGB(&rgb);
  c->get_Transparency(&a);
  return std::to_string(rgb & 0xFF) + "," + std::to_string((rgb >> 8) & 0xFF) + "," +
         std::to_string((rgb >> 16) & 0xFF) + "," + std::to_string(a);
}

// Reads what the ramp holds now and does not build it. Callers run Create first, and after a
// failed Create this still returns the colours of the last good one.
std::vector<std::string> Colors(IColorRamp* ramp) {
  std::vector<std::string> out;
  ComPtr<IEnumColors> colors;
  EXPECT_EQ(ramp->get_Colors(&colors), S_OK);
  for (ComPtr<IColor> c; colors->Next(&c) == S_OK;) out.push_back(Text(c));
  return out;
}

// A ramp that can't be built is not an error of the call: CreateRamp must still return S_OK, and
// only the flag says no.
bool Create(IColorRamp* ramp) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(ramp->CreateRamp(&ok), S_OK);
  return ok != VARIANT_FALSE;
}

// Only sets the properties; there is nothing to enumerate until Create has run on the result.
ComPtr<IAlgorithmicColorRamp> Algorithmic(kovoColorRampAlgorithm algorithm, IColor* from, IColor* to, LONG size) {
  ComPtr<IAlgorithmicColorRamp> ramp;
  EXPECT_EQ(CreateObject(CLSID_AlgorithmicColorRamp, &ramp), S_OK);
  ramp->put_Algorithm(algorithm);
  ramp->putref_FromColor(from);
  ramp->putref_ToColor(to);
  ramp->put_Size(size);
  return ramp;
}

// Midpoints checked against the published formulas: L* 50 is sRGB 119 grey; the hue between red
// (0) and blue (240) the short way round is 300, magenta.
TEST(ColorRampModel, InterpolatesInEachSpace) {
  struct Case {
    kovoColorRampAlgorithm algorithm;
    ComPtr<IColor> from, to;
    // With size 3 the middle entry lies at one half. For 10,20,30 that halves value 30 to 15 and
    // saturation 2/3 to 1/3, so the smallest channel is 10 and green, midway between, is 12.5,
    // rounded to 13.
    std::vector<std::string> colors;
  } cases[] = {
      {kovoHSVAlgorithm, Rgba(255, 0, 0), Rgba(0, 0, 255), {"255,0,0,255", "255,0,255,255", "0,0,255,255"}},
      {kovoHSVAlgorithm, Rgba(0, 0, 0, 0), Rgba(255, 255, 255), {"0,0,0,0", "128,128,128,128", "255,255,255,255"}},
      {kovoCIELabAlgorithm, Rgba(0, 0, 0), Rgba(255, 255, 255), {"0,0,0,255", "119,119,119,255", "255,255,255,255"}},
      {kovoLabLChAlgorithm, Rgba(0, 0, 0), Rgba(255, 255, 255), {"0,0,0,255", "119,119,119,255", "255,255,255,255"}},
      // Towards black the hue stays and saturation and value fall together.
      {kovoHSVAlgorithm, Rgba(10, 20, 30), Rgba(0, 0, 0), {"10,20,30,255", "10,13,15,255", "0,0,0,255"}},
  };
  for (const auto& c : cases) {
    auto ramp = Algorithmic(c.algorithm, c.from, c.to, 3);
    ASSERT_TRUE(Create(ramp)) << c.algorithm;
    EXPECT_EQ(Colors(ramp), c.colors) << c.algorithm;
  }
  // One step leaves no distance to divide by, and the start colour alone is expected.
  auto one = Algorithmic(kovoCIELabAlgorithm, Rgba(1, 2, 3), Rgba(4, 5, 6), 1);
  ASSERT_TRUE(Create(one));
  EXPECT_EQ(Colors(one), std::vector<std::string>{"1,2,3,255"});
}

TEST(ColorRampModel, CreateFailsWithoutWhatItNeedsAndKeepsItsColours) {
  ComPtr<IAlgorithmicColorRamp> ramp;
  // An object flagged as null is a different case from a null pointer; either one has to stop the
  // ramp from being built.
  ComPtr<IColor> none = Rgba(0, 0, 0);
  none->put_NullColor(VARIANT_TRUE);
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"size 0", [&] { ramp->put_Size(0); }},
      {"no end colour", [&] { ramp->putref_ToColor(nullptr); }},
      {"null end colour", [&] { ramp->putref_FromColor(none); }},
      {"unknown algorithm", [&] { ramp->put_Algorithm(static_cast<kovoColorRampAlgorithm>(3)); }},
  };
  for (const auto& c : cases) {
    // The lambdas hold `ramp` by reference, so each change acts on this new ramp, which has
    // already been built with two colours. Those two must survive the failed attempt.
    ramp = Algorithmic(kovoHSVAlgorithm, Rgba(0, 0, 0), Rgba(255, 255, 255), 2);
    ASSERT_TRUE(Create(ramp));
    c.change();
    EXPECT_FALSE(Create(ramp)) << c.what;
    EXPECT_EQ(Colors(ramp).size(), 2u) << c.what;
  }
  EXPECT_EQ(ramp->CreateRamp(nullptr), E_POINTER);
}

TEST(ColorRampModel, MultiPartGivesItsPartsColoursInOrder) {
  ComPtr<IMultiPartColorRamp> multi;
  ASSERT_EQ(CreateObject(CLSID_MultiPartColorRamp, &multi), S_OK);
  EXPECT_FALSE(Create(multi));
  auto first = Algorithmic(kovoHSVAlgorithm, Rgba(0, 0, 0), Rgba(0, 0, 0), 2);
  auto second = Algorithmic(kovoHSVAlgorithm, Rgba(9, 9, 9), Rgba(9, 9, 9), 1);
  // An index may replace an existing part or append at exactly the count. With no parts yet, 1
  // would leave a gap; then 0 appends, 0 again replaces, and 1 appends, which gives two parts.
  EXPECT_EQ(multi->putref_Ramp(1, first), E_INVALIDARG);
  EXPECT_EQ(multi->putref_Ramp(0, second), S_OK);
  EXPECT_EQ(multi->putref_Ramp(0, first), S_OK);
  EXPECT_EQ(multi->putref_Ramp(1, second), S_OK);
  EXPECT_EQ(multi->putref_Ramp(0, nullptr), E_POINTER);
  LONG count = 0;
  multi->get_NumberOfRamps(&count);
  EXPECT_EQ(count, 2);
  // Neither part was built by the test, so building the whole has to build its parts too.
  ASSERT_TRUE(Create(multi));
  EXPECT_EQ(Colors(multi), (std::vector<std::string>{"0,0,0,255", "0,0,0,255", "9,9,9,255"}));
  ComPtr<IColorRamp> part;
  // Reading is stricter than setting: the count itself is a valid index for putref_Ramp but not
  // here.
  EXPECT_EQ(multi->get_Ramp(2, &part), E_INVALIDARG);
}

TEST(ColorRampModel, MultiPartCannotHoldItself) {
  ComPtr<IMultiPartColorRamp> a, b, c;
  ASSERT_EQ(CreateObject(CLSID_MultiPartColorRamp, &a), S_OK);
  ASSERT_EQ(CreateObject(CLSID_MultiPartColorRamp, &b), S_OK);
  ASSERT_EQ(CreateObject(CLSID_MultiPartColorRamp, &c), S_OK);
  EXPECT_EQ(a->putref_Ramp(0, a), E_INVALIDARG);
  EXPECT_EQ(a->putref_Ramp(0, b), S_OK);
  EXPECT_EQ(b->putref_Ramp(0, c), S_OK);
  // The chain is now a, b, c, so a inside c would close a loop through all three. The next line
  // tries the shorter loop of b and c. The check must therefore follow nested parts, not just
  // compare with the direct parent.
  EXPECT_EQ(c->putref_Ramp(0, a), E_INVALIDARG);
  EXPECT_EQ(c->putref_Ramp(0, b), E_INVALIDARG);
  EXPECT_EQ(a->putref_Ramp(1, c), S_OK) << "the same part twice is no loop";
}

TEST(ColorRampModel, DiscreteRampGivesItsColoursLeavingOutMissingOnes) {
  ComPtr<IDiscreteColorRamp> discrete;
  ASSERT_EQ(CreateObject(CLSID_DiscreteColorRamp, &discrete), S_OK);
  EXPECT_FALSE(Create(discrete));
  EXPECT_EQ(discrete->putref_Color(0, Rgba(1, 1, 1)), S_OK);
  // Unlike a part of a multi-part ramp, a null colour is accepted and takes up an index. The count
  // is therefore 3 while only two colours come out.
  EXPECT_EQ(discrete->putref_Color(1, nullptr), S_OK);
  EXPECT_EQ(discrete->putref_Color(2, Rgba(2, 2, 2)), S_OK);
  EXPECT_EQ(discrete->putref_Color(4, Rgba(2, 2, 2)), E_INVALIDARG);
  LONG count = 0;
  discrete->get_NumberOfColors(&count);
  EXPECT_EQ(count, 3);
  ASSERT_TRUE(Create(discrete));
  EXPECT_EQ(Colors(discrete), (std::vector<std::string>{"1,1,1,255", "2,2,2,255"}));

  ComPtr<IEnumColors> colors;
  discrete->get_Colors(&colors);
  ComPtr<IColor> c;
  while (colors->Next(&c) == S_OK) {
  }
  // Running past the end must also empty the out pointer, so that the last colour isn't taken for
  // a new one.
  EXPECT_FALSE(c);
  colors->Reset();
  EXPECT_EQ(colors->Next(&c), S_OK);
  EXPECT_EQ(Text(c), "1,1,1,255");
}

}  // namespace
