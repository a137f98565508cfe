// Text symbol documents: font, background box, halo, the other members, and the copy.
#include "platform/model/symbol/Defaults.h"
#include "support/SymbolJSON.h"

namespace {
using namespace symboltest;

// The black colour is always put in, since a text symbol without one is refused. The comma is
// added when there are members to follow it, which keeps the document valid for an empty string.
ComPtr<ITextSymbol> ReadText(Reader& r, const std::string& members) {
  std::string doc =
      std::string(R"({"type": "kovoTS", "color": [0, 0, 0, 255])") + (members.empty() ? "" : ", ") + members + "}";
  ComPtr<ITextSymbol> text = r.Read<ITextSymbol>(doc);
  EXPECT_TRUE(text) << doc;
  return text;
}

// The symbol hands out its font as IFontDisp, while name, size and weight are read through IFont.
// The result is null for a symbol without a font.
ComPtr<IFont> FontOf(ITextSymbol* text) {
  ComPtr<IFontDisp> disp;
  text->get_Font(&disp);
  return disp.As<IFont>();
}

// IFont sizes are CY values, counted in ten-thousandths, so 12 points is 12 * 10000 = 120000. The
// text symbol has a size of its own, which must follow the font's and is a plain double.
TEST(TextJSON, FontFromItsDescription) {
  Reader r;
  auto text = ReadText(r, R"("font": {"family": "Serif Display", "size": 12, "weight": "bold"})");
  ASSERT_TRUE(text);
  ComPtr<IFont> font = FontOf(text);
  ASSERT_TRUE(font);
  BString face;
  font->get_Name(&face);
  EXPECT_EQ(face.ToString(), u"Serif Display");
  EXPECT_EQ(Get(&IFont::get_Size, font).int64, 120000);
  EXPECT_EQ(Get(&IFont::get_Weight, font), 700);
  EXPECT_EQ(Get(&IFont::get_Charset, font), 0);
  EXPECT_EQ(Get(&ITextSymbol::get_Size, text), 12.0);
  EXPECT_EQ(ColorOf(text), "[0, 0, 0, 255]");
}

// A font description without a size gives a font of size 0, and that 0 must not reach the symbol,
// which keeps its new-object size. With no "font" member at all, the new symbol's own font stays
// in place, name and size included.
TEST(TextJSON, FontWithoutSizeAndTheNewSymbolsFont) {
  Reader r;
  auto text = ReadText(r, R"("font": {"family": "Mono"})");
  ASSERT_TRUE(text);
  EXPECT_EQ(Get(&IFont::get_Size, FontOf(text)).int64, 0);
  EXPECT_EQ(Get(&ITextSymbol::get_Size, text), NewObject::kTextSize);

  auto plain = ReadText(r, "");
  ComPtr<IFont> font = FontOf(plain);
  ASSERT_TRUE(font);
  BString face;
  font->get_Name(&face);
  EXPECT_EQ(face.ToString(), NewObject::kFontName);
  EXPECT_EQ(Get(&IFont::get_Size, font).int64, NewObject::kFontSize);
  EXPECT_EQ(Get(&ITextSymbol::get_Size, plain), NewObject::kTextSize);
}

// A font that can't be created does not fail the symbol. The size is taken from the JSON and not
// from the font object, so 14.5 still arrives.
TEST(TextJSON, FontThatCannotBeMadeLeavesTheSizeOfItsJSON) {
  Reader r;
  com::ScopedCreationFailure fail(CLSID_StdFont, E_OUTOFMEMORY);
  ComPtr<ISymbol> symbol;
  // The new text symbol then has no font of its own either.
  ASSERT_EQ(r.ToISymbol(Parse(R"({"type": "kovoTS", "color": [0, 0, 0, 255], "font": {"size": 14.5}})"), &symbol),
            S_OK);
  ComPtr<ITextSymbol> text = symbol.As<ITextSymbol>();
  EXPECT_FALSE(FontOf(text));
  EXPECT_EQ(Get(&ITextSymbol::get_Size, text), 14.5);
}

// The initial values stand for "no box" and match the rows of BackgroundBox that expect none.
struct Box {
  bool exists = false;
  std::string fill, border;
  double width = -1;
};

// Walks from the text to its background, from there to the callout's fill and on to the fill's
// outline, which is the border. Without a callout it returns the initial values. Once there is
// one, its fill and border are taken to exist.
Box BoxOf(ITextSymbol* text) {
  Box b;
  ComPtr<ITextBackground> background;
  ComPtr<IFormattedTextSymbol>::QueryFrom(text)->get_Background(&background);
  ComPtr<ICalloutBackground> callout = ComPtr<ICalloutBackground>::QueryFrom(background);
  if (!callout) return b;
  b.exists = true;
  ComPtr<IFillSymbol> fill;
  ComPtr<ILineSymbol> border;
  callout->get_Symbol(&fill);
  fill->get_Outline(&border);
  b.fill = ColorOf(fill);
  b.border = ColorOf(border);
  b.width = Get(&ILineSymbol::get_Width, border);
  return b;
}

// Either colour is enough to make a box, but a border size alone is not. The colour left out
// becomes a null colour, so the fill and border objects are both present. A border without a size
// keeps the new line's width, and a size of 0 is accepted as given.
TEST(TextJSON, BackgroundBox) {
  struct Case {
    const char* members;
    bool exists;
    std::string fill, border;
    double width;
  } cases[] = {
      {"", false, "", "", -1},
      {R"("borderLineSize": 3)", false, "", "", -1},
      {R"("borderLineColor": [1, 2, 3, 4])", true, "null", "[1, 2, 3, 4]", NewObject::kLineWidth},
      {R"("backgroundColor": [5, 6, 7, 8], "borderLineSize": 2.5)", true, "[5, 6, 7, 8]", "null", 2.5},
      {R"("backgroundColor": [5, 6, 7, 8], "borderLineColor": [1, 2, 3, 4], "borderLineSize": 0)", true, "[5, 6, 7, 8]",
       "[1, 2, 3, 4]", 0},
  };
  for (const auto& c : cases) {
    Reader r;
    auto text = ReadText(r, c.members);
    ASSERT_TRUE(text);
    Box b = BoxOf(text);
    EXPECT_EQ(b.exists, c.exists) << c.members;
    if (!c.exists) continue;
    EXPECT_EQ(b.fill, c.fill) << c.members;
    EXPECT_EQ(b.border, c.border) << c.members;
    EXPECT_EQ(b.width, c.width) << c.members;
  }
}

// A halo appears for a size above 0 or for a colour. A colour alone gives a halo of size 0, not
// the new mask's size; a size alone gives a null colour. The last row's 400 is refused, which
// leaves a null colour but keeps the halo and its size. With size 0 and no colour the mask stays
// as created.
TEST(TextJSON, Halo) {
  struct Case {
    const char* members;
    kovoMaskStyle style;
    double size;
    std::string color;  // "none": no mask fill
  } cases[] = {
      {R"("haloSize": 0)", kovoMSNone, NewObject::kMaskSize, "none"},
      {R"("haloColor": [1, 2, 3, 4])", kovoMSHalo, 0, "[1, 2, 3, 4]"},
      {R"("haloSize": 2)", kovoMSHalo, 2, "null"},
      {R"("haloSize": 1.5, "haloColor": [1, 2, 3, 4])", kovoMSHalo, 1.5, "[1, 2, 3, 4]"},
      {R"("haloSize": 1, "haloColor": [1, 2, 3, 400])", kovoMSHalo, 1, "null"},
  };
  for (const auto& c : cases) {
    Reader r;
    auto text = ReadText(r, c.members);
    ASSERT_TRUE(text);
    ComPtr<IMask> mask = text.As<IMask>();
    EXPECT_EQ(Get(&IMask::get_MaskStyle, mask), c.style) << c.members;
    EXPECT_EQ(Get(&IMask::get_MaskSize, mask), c.size) << c.members;
    // "none" means the mask has no fill symbol; "null" means it has one whose colour is null.
    ComPtr<IFillSymbol> fill;
    mask->get_MaskSymbol(&fill);
    EXPECT_EQ(fill ? ColorOf(fill) : "none", c.color) << c.members;
    if (fill) {
      ComPtr<ILineSymbol> outline;
      fill->get_Outline(&outline);
      EXPECT_FALSE(outline) << c.members;
    }
  }
}

TEST(TextJSON, PlacementAndReading) {
  Reader r;
  auto text = ReadText(r, R"("angle": 30, "xoffset": 1.5, "yoffset": -2, "kerning": true, "rightToLeft": true)");
  ASSERT_TRUE(text);
  ComPtr<IFormattedTextSymbol> formatted = text.As<IFormattedTextSymbol>();
  EXPECT_EQ(Get(&ITextSymbol::get_Angle, text), 30.0);
  EXPECT_EQ(Get(&IFormattedTextSymbol::get_XOffset, formatted), 1.5);
  EXPECT_EQ(Get(&IFormattedTextSymbol::get_YOffset, formatted), -2.0);
  EXPECT_EQ(Get(&IFormattedTextSymbol::get_Kerning, formatted), VARIANT_TRUE);
  EXPECT_EQ(Get(&ITextSymbol::get_RightToLeft, text), VARIANT_TRUE);
  EXPECT_TRUE(r.Messages().empty());

  // Called directly, these conversions answer E_POINTER for a null document as well as for a null
  // result, unlike ToISymbol, which gives E_INVALIDARG for a null document.
  ComPtr<IFontDisp> font;
  EXPECT_EQ(r.ToFont(nullptr, &font), E_POINTER);
  EXPECT_EQ(r.ToFont(Parse("{}"), nullptr), E_POINTER);
  ComPtr<ISymbol> symbol;
  EXPECT_EQ(r.ToTextSymbol(nullptr, &symbol), E_POINTER);
}

// The members come out in a fixed order, whatever the source's order. Absent ones are filled with
// null, false or 0.0, while the halo members and the border size are left out though the source
// has them. Spellings such as "KOVOTS" and "Top" are kept, and the font goes over as it stands,
// its 9 still an integer.
TEST(TextJSON, CopyListsItsMembersAndDropsTheRest) {
  JSONSerializerCarto w;
  ComPtr<IJSONObject> copy;
  ASSERT_EQ(w.CopyJSONTextSymbolJO(Parse(R"({"type": "KOVOTS", "verticalAlignment": "Top", "haloSize": 2,
      "haloColor": [1, 1, 1, 1], "borderLineSize": 3, "font": {"size": 9}, "color": [0, 0, 0, 255]})"),
                                   &copy),
            S_OK);
  EXPECT_EQ(Text(copy), R"({"type":"KOVOTS","color":[0,0,0,255],"backgroundColor":null,"borderLineColor":null,)"
                        R"("verticalAlignment":"Top","horizontalAlignment":null,"rightToLeft":false,"angle":0.0,)"
                        R"("xoffset":0.0,"yoffset":0.0,"kerning":false,"font":{"size":9}})");
  // A longer word that merely begins with the text type is refused, as is a document without a
  // type.
  EXPECT_EQ(w.CopyJSONTextSymbolJO(Parse(R"({"type": "kovoTSX"})"), &copy), E_FAIL);
  EXPECT_EQ(w.CopyJSONTextSymbolJO(Parse(R"({"color": [0, 0, 0, 255]})"), &copy), E_FAIL);
}

}  // namespace
