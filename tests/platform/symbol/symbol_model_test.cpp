// The colour, font and symbol families of the object model: creation, what a new object holds,
// channels, fonts from descriptions, objects held by reference, and layers that would loop.
#include <gtest/gtest.h>

#include "platform/basekit/String.h"
#include "platform/model/symbol/Defaults.h"
#include "platform/model/symbol/Symbol.h"
#include "support/PropertyGet.h"

namespace {

// Creates colour, font, line, fill, marker and text objects by class id and checks them through
// their interfaces. Make returns an object already typed as the interface a test needs, and other
// roles of the same object are reached by querying it. Defaults are compared with the NewObject
// constants, so a changed default has to be changed there as well. Later tests cover state shared
// between objects: parts set by reference stay live, and layer containers refuse to hold
// themselves directly or through another container.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  EXPECT_EQ(CreateObject(clsid, &p), S_OK);
  return p;
}

// Puts a colour into one string, so a single comparison covers value, transparency and null flag:
// black at transparency 255 reads "0/255", and a colour flagged null gets "/null" at the end. A
// missing colour gives "none" instead of a call through a null pointer.
std::string Describe(IColor* c) {
  if (!c) return "none";
  return std::to_string(Get(&IColor::get_RGB, c)) + "/" + std::to_string(Get(&IColor::get_Transparency, c)) +
         (Get(&IColor::get_NullColor, c) ? "/null" : "");
}

TEST(SymbolModel, EveryClassByIdAndProgIdWithAtMostOneSimpleInterface) {
  struct Case {
    CLSID clsid;
    const char16_t* progId;
    IID role;
    bool symbol;
  } cases[] = {
      {CLSID_RgbColor, u"kovoDisplay.RgbColor", IRgbColor::iid, false},
      {CLSID_StdFont, u"kovoStdole.StdFont", IFontDisp::iid, false},
      {CLSID_SimpleMarkerSymbol, u"kovoDisplay.SimpleMarkerSymbol", ISimpleMarkerSymbol::iid, true},
      {CLSID_CharacterMarkerSymbol, u"kovoDisplay.CharacterMarkerSymbol", ICharacterMarkerSymbol::iid, true},
      {CLSID_MultiLayerMarkerSymbol, u"kovoDisplay.MultiLayerMarkerSymbol", IMask::iid, true},
      {CLSID_SimpleLineSymbol, u"kovoDisplay.SimpleLineSymbol", ISimpleLineSymbol::iid, true},
      {CLSID_CartographicLineSymbol, u"kovoDisplay.CartographicLineSymbol", ILineProperties::iid, true},
      {CLSID_LineTemplate, u"kovoDisplay.LineTemplate", ITemplate::iid, false},
      {CLSID_SimpleFillSymbol, u"kovoDisplay.SimpleFillSymbol", ISimpleFillSymbol::iid, true},
      {CLSID_LineFillSymbol, u"kovoDisplay.LineFillSymbol", ILineFillSymbol::iid, true},
      {CLSID_MultiLayerFillSymbol, u"kovoDisplay.MultiLayerFillSymbol", IMultiLayerFillSymbol::iid, true},
      {CLSID_TextSymbol, u"kovoDisplay.TextSymbol", IFormattedTextSymbol::iid, true},
      {CLSID_CalloutBackground, u"kovoDisplay.CalloutBackground", ITextBackground::iid, false},
  };
  // Each class is made twice, by class id as a bare IUnknown and by name as the interface in role.
  // A name registered for the wrong class would then usually fail on the interface it is asked
  // for.
  for (const auto& c : cases) {
    std::string label = String(c.progId).ToUtf8();
    ComPtr<IUnknown> byId, byName;
    ASSERT_EQ(QzCreateInstance(c.clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&byId)), S_OK)
        << label;
    ASSERT_EQ(QzCreateInstanceByProgID(c.progId, c.role, reinterpret_cast<void**>(&byName)), S_OK) << label;
    // Checks both directions: symbol classes must answer to ISymbol, and colours, fonts, templates
    // and backgrounds must not.
    EXPECT_TRUE(ComPtr<ISymbol>::QueryFrom(byId) ? c.symbol : !c.symbol) << label;
    // Counts how many of the three simple interfaces one object answers to. With two, code that
    // tells symbols apart by querying for them would depend on the order of its queries.
    int simple = (ComPtr<ISimpleMarkerSymbol>::QueryFrom(byId) ? 1 : 0) +
                 (ComPtr<ISimpleLineSymbol>::QueryFrom(byId) ? 1 : 0) +
                 (ComPtr<ISimpleFillSymbol>::QueryFrom(byId) ? 1 : 0);
    EXPECT_LE(simple, 1) << label;
  }
}

TEST(SymbolModel, NewObjectsHoldTheDocumentedValues) {
  auto color = Make<IColor>(CLSID_RgbColor);
  EXPECT_EQ(Get(&IColor::get_RGB, color), NewObject::kColorRGB);
  EXPECT_EQ(Get(&IColor::get_Transparency, color), NewObject::kColorTransparency);
  // get_NullColor gives a VARIANT_BOOL, where true is -1, so it is turned into a bool before it is
  // compared with the constant.
  EXPECT_EQ(Get(&IColor::get_NullColor, color) != VARIANT_FALSE, NewObject::kColorNull);

  auto marker = Make<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol);
  EXPECT_EQ(Get(&IMarkerSymbol::get_Size, marker), NewObject::kMarkerSize);
  EXPECT_EQ(Get(&ISimpleMarkerSymbol::get_OutlineSize, marker), NewObject::kMarkerOutlineSize);
  EXPECT_EQ(Get(&ISimpleMarkerSymbol::get_Outline, marker), VARIANT_FALSE);
  EXPECT_EQ(Get(&ISimpleMarkerSymbol::get_Style, marker), kovoSMSCircle);
  ComPtr<IColor> markerColor;
  marker->get_Color(&markerColor);
  EXPECT_EQ(Describe(markerColor), "0/255");

  auto fill = Make<ISimpleFillSymbol>(CLSID_SimpleFillSymbol);
  ComPtr<ILineSymbol> outline;
  fill->get_Outline(&outline);
  // The outline comes back as a general line symbol. Only the simple line interface has a style,
  // so the query has to succeed before the checks below can run.
  ComPtr<ISimpleLineSymbol> simpleOutline = outline.As<ISimpleLineSymbol>();
  ASSERT_TRUE(simpleOutline);
  EXPECT_EQ(Get(&ISimpleLineSymbol::get_Style, simpleOutline), kovoSLSSolid);
  EXPECT_EQ(Get(&ILineSymbol::get_Width, simpleOutline), NewObject::kLineWidth);

  auto lines = Make<ILineFillSymbol>(CLSID_LineFillSymbol);
  EXPECT_EQ(Get(&ILineFillSymbol::get_Separation, lines), NewObject::kLineFillSeparation);
  EXPECT_EQ(Get(&ILineFillSymbol::get_Angle, lines), 0.0);

  auto pattern = Make<ITemplate>(CLSID_LineTemplate);
  EXPECT_EQ(Get(&ITemplate::get_Interval, pattern), NewObject::kTemplateInterval);
  EXPECT_EQ(Get(&ITemplate::get_PatternElementCount, pattern), 0);

  auto text = Make<ITextSymbol>(CLSID_TextSymbol);
  EXPECT_EQ(Get(&ITextSymbol::get_Size, text), NewObject::kTextSize);
  ComPtr<IFontDisp> disp;
  text->get_Font(&disp);
  // The text symbol hands out its font as IFontDisp; the name, size and weight are read through
  // IFont on the same object.
  ComPtr<IFont> font = disp.As<IFont>();
  ASSERT_TRUE(font);
  BString face;
  font->get_Name(&face);
  EXPECT_EQ(face.ToString(), NewObject::kFontName);
  // The font size is a CY, a 64-bit integer counting ten-thousandths, so the raw int64 is compared
  // and no rounding comes in.
  EXPECT_EQ(Get(&IFont::get_Size, font).int64, NewObject::kFontSize);
  EXPECT_EQ(Get(&IFont::get_Weight, font), NewObject::kFontWeight);
  EXPECT_EQ(Get(&IMask::get_MaskSize, text.As<IMask>()), NewObject::kMaskSize);
  EXPECT_EQ(Get(&IMask::get_MaskStyle, text.As<IMask>()), kovoMSNone);
  ComPtr<ITextBackground> background;
  text.As<IFormattedTextSymbol>()->get_Background(&background);
  // A new text symbol has no background at all, so code that draws one must expect null here.
  EXPECT_FALSE(background);

  ComPtr<IFillSymbol> boxFill;
  Make<ICalloutBackground>(CLSID_CalloutBackground)->get_Symbol(&boxFill);
  EXPECT_TRUE(ComPtr<ISimpleFillSymbol>::QueryFrom(boxFill));
}

TEST(SymbolModel, ChannelsKeepTheirLowEightBits) {
  struct Case {
    LONG red, green, blue;
    LONG rgb;
  } cases[] = {
      {255, 0, 0, 0x0000FF}, {64, 128, 255, 0xFF8040},    {300, 0, 0, 44},
      {0, -1, 0, 0x00FF00},  {256, 512, 0x1FF, 0xFF0000},
  };
  // Red sits in the lowest byte, green in the next and blue in the third, so 64, 128, 255 gives
  // 0xFF8040. Values outside a byte are masked, not clamped: 300 keeps 300 - 256 = 44, -1 becomes
  // 255, and 256 and 512 become 0.
  for (const auto& c : cases) {
    auto color = Make<IRgbColor>(CLSID_RgbColor);
    color->put_Red(c.red);
    color->put_Green(c.green);
    color->put_Blue(c.blue);
    EXPECT_EQ(Get(&IColor::get_RGB, color), c.rgb) << c.red << " " << c.green << " " << c.blue;
    EXPECT_EQ(Get(&IRgbColor::get_Red, color), c.rgb & 0xFF);
    EXPECT_EQ(Get(&IRgbColor::get_Blue, color), (c.rgb >> 16) & 0xFF);
  }
  auto color = Make<IRgbColor>(CLSID_RgbColor);
  // The top byte 0x7F lies outside the three channels and is dropped, which leaves 0x123456.
  color->put_RGB(0x7F123456);
  EXPECT_EQ(Get(&IColor::get_RGB, color), 0x123456);
  color->put_NullColor(VARIANT_TRUE);
  color->put_Green(1);
  EXPECT_EQ(Get(&IColor::get_NullColor, color), VARIANT_TRUE) << "channels leave the null flag alone";
}

TEST(SymbolModel, FontRecordsItsDescription) {
  // The size of 95000 is 9.5 points in ten-thousandths. The face need not be installed: the font
  // must give back the name it was asked for, not that of a substitute.
  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"No Such Face"), {95000}, 800, 2, TRUE, FALSE, TRUE};
  ComPtr<IFont> font;
  ASSERT_EQ(OleCreateFontIndirect(&desc, IFont::iid, reinterpret_cast<void**>(&font)), S_OK);
  BString face;
  font->get_Name(&face);
  EXPECT_EQ(face.ToString(), u"No Such Face");
  EXPECT_EQ(Get(&IFont::get_Size, font).int64, 95000);
  EXPECT_EQ(Get(&IFont::get_Weight, font), 800);
  EXPECT_EQ(Get(&IFont::get_Charset, font), 2);
  EXPECT_EQ(Get(&IFont::get_Italic, font), TRUE);
  EXPECT_EQ(Get(&IFont::get_Underline, font), FALSE);
  EXPECT_EQ(Get(&IFont::get_Strikethrough, font), TRUE);
  EXPECT_TRUE(font.As<IFontDisp>());

  // The pointer starts as a value that is not null, so the check after the call shows that the
  // failing call cleared it.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(OleCreateFontIndirect(nullptr, IFont::iid, &out), E_POINTER);
  EXPECT_EQ(out, nullptr);
  FONTDESC wrong = desc;
  // The structure carries its own size, and a description whose size does not match is refused
  // before a font is made from it.
  wrong.cbSizeofstruct = 32;
  EXPECT_EQ(OleCreateFontIndirect(&wrong, IFont::iid, &out), E_INVALIDARG);
  // From here to the end of the scope, creating the font class fails with this code. It has to
  // come after the successful creation above, and the call must pass the code on unchanged while
  // clearing the output.
  com::ScopedCreationFailure fail(CLSID_StdFont, E_OUTOFMEMORY);
  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(OleCreateFontIndirect(&desc, IFont::iid, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
}

TEST(SymbolModel, TextSymbolTakesItsSizeFromAFontThatHasOne) {
  auto text = Make<ITextSymbol>(CLSID_TextSymbol);
  // The order matters, because the symbol is shared by both rounds: 120000 sets the size to 12
  // points, and the font with size 0 must then leave that 12 in place.
  for (LONGLONG size : {LONGLONG{120000}, LONGLONG{0}}) {
    FONTDESC desc{sizeof(FONTDESC), nullptr, {size}, 400, 0, FALSE, FALSE, FALSE};
    ComPtr<IFontDisp> font;
    ASSERT_EQ(OleCreateFontIndirect(&desc, IFontDisp::iid, reinterpret_cast<void**>(&font)), S_OK);
    text->putref_Font(font);
    EXPECT_EQ(Get(&ITextSymbol::get_Size, text), 12.0) << size;  // a font without size keeps it
  }
}

TEST(SymbolModel, PartsAreHeldByReference) {
  auto line = Make<ICartographicLineSymbol>(CLSID_CartographicLineSymbol);
  auto pattern = Make<ITemplate>(CLSID_LineTemplate);
  line.As<ILineProperties>()->putref_Template(pattern);
  // The element is added after the template was handed to the line, so a count of 1 on the
  // template read back proves that the line holds the same object and not a copy.
  pattern->AddPatternElement(3, 2);
  ComPtr<ITemplate> held;
  line.As<ILineProperties>()->get_Template(&held);
  EXPECT_EQ(Get(&ITemplate::get_PatternElementCount, held), 1);

  auto color = Make<IColor>(CLSID_RgbColor);
  line->putref_Color(color);
  // The same holds for colours: changing the colour after it was set changes what the line
  // reports, so a colour shared by several symbols changes for all of them.
  color->put_RGB(0xABCDEF);
  ComPtr<IColor> seen;
  line->get_Color(&seen);
  EXPECT_EQ(Get(&IColor::get_RGB, seen), 0xABCDEF);
  double mark = 0, gap = 0;
  // Elements count from 0, so with one element index 1 is already out of range. Both outputs are
  // required, even when the caller wants only the mark.
  EXPECT_EQ(held->GetPatternElement(1, &mark, &gap), E_INVALIDARG);
  EXPECT_EQ(held->GetPatternElement(0, &mark, nullptr), E_POINTER);
}

TEST(SymbolModel, LayersThatWouldHoldTheirContainerAreRefused) {
  auto outer = Make<IMultiLayerMarkerSymbol>(CLSID_MultiLayerMarkerSymbol);
  auto inner = Make<IMultiLayerMarkerSymbol>(CLSID_MultiLayerMarkerSymbol);
  auto plain = Make<IMarkerSymbol>(CLSID_SimpleMarkerSymbol);
  EXPECT_EQ(outer->AddLayer(outer), E_INVALIDARG);
  EXPECT_EQ(outer->AddLayer(inner), S_OK);
  // The inner container gets the plain marker first, so adding it to the outer one as well makes
  // it reachable by two paths. The loop check must look for the container itself, not for layers
  // met twice.
  EXPECT_EQ(inner->AddLayer(plain), S_OK);
  EXPECT_EQ(outer->AddLayer(plain), S_OK) << "a shared layer is no loop";
  // The outer container already holds the inner one, so this would close a ring, and anything that
  // walks the layers would never end.
  EXPECT_EQ(inner->AddLayer(outer), E_INVALIDARG);
  EXPECT_EQ(outer->AddLayer(nullptr), E_POINTER);
  // Only the inner container and the plain marker were accepted. The refused adds of itself and of
  // null left no entry behind, so the valid indexes are 0 and 1.
  EXPECT_EQ(Get(&IMultiLayerMarkerSymbol::get_LayerCount, outer), 2);
  ComPtr<IMarkerSymbol> layer;
  EXPECT_EQ(outer->get_Layer(2, &layer), E_INVALIDARG);

  auto fills = Make<IMultiLayerFillSymbol>(CLSID_MultiLayerFillSymbol);
  auto nested = Make<IMultiLayerFillSymbol>(CLSID_MultiLayerFillSymbol);
  EXPECT_EQ(fills->AddLayer(nested), S_OK);
  // Fill containers keep the same rule as marker containers, through a nested container and
  // directly.
  EXPECT_EQ(nested->AddLayer(fills), E_INVALIDARG);
  EXPECT_EQ(fills->AddLayer(fills), E_INVALIDARG);
}

}  // namespace
