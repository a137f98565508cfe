// Simple marker documents: reading (with the triangle form), writing and copying.
#include <cmath>

#include "platform/model/symbol/Defaults.h"
#include "support/SymbolJSON.h"

namespace {
using namespace symboltest;

// Read already expects S_OK from the reader; this adds that the result is a plain marker. A
// triangle normally comes out as a multi-layer marker, which would give null here, so triangle
// documents use ReadTriangle unless a fallback is being tested. The expectation doesn't stop the
// test, so callers assert the pointer before using it.
ComPtr<ISimpleMarkerSymbol> ReadMarker(Reader& r, const std::string& doc) {
  ComPtr<ISimpleMarkerSymbol> m = r.Read<ISimpleMarkerSymbol>(doc);
  EXPECT_TRUE(m) << doc;
  return m;
}

// A left-out size reads as 1 and a left-out colour as a null colour. Neither is what a newly
// created marker holds: the writer tests below show 8.0 and opaque black for one whose size and
// colour were not set. Nothing is recorded, because a missing member is no error.
TEST(MarkerJSON, BareMarkerKeepsWhatTheJSONLeavesOut) {
  Reader r;
  auto m = ReadMarker(r, R"({"type": "kovoSMS", "style": "kovoSMSSquare"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(Get(&ISimpleMarkerSymbol::get_Style, m), kovoSMSSquare);
  EXPECT_EQ(Get(&IMarkerSymbol::get_Size, m), 1.0);
  EXPECT_EQ(ColorOf(m), "null");
  EXPECT_EQ(Get(&ISimpleMarkerSymbol::get_Outline, m), VARIANT_FALSE);
  EXPECT_EQ(Get(&IMarkerSymbol::get_Angle, m), 0.0);
  EXPECT_TRUE(r.Messages().empty());
}

// Refused numbers differ from missing ones: size 0 leaves the created object's size, where a
// missing size gives 1. The outline is still switched on by the presence of its object, although
// its width of -1 is refused.
TEST(MarkerJSON, RefusedSizeOrOutlineWidthKeepsTheNewMarkersValue) {
  Reader r;
  auto m = ReadMarker(r, R"({"type": "kovoSMS", "style": "kovoSMSX", "size": 0,
                             "outline": {"color": [0, 0, 0, 255], "width": -1}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(Get(&IMarkerSymbol::get_Size, m), NewObject::kMarkerSize);
  EXPECT_EQ(Get(&ISimpleMarkerSymbol::get_Outline, m), VARIANT_TRUE);
  EXPECT_EQ(Get(&ISimpleMarkerSymbol::get_OutlineSize, m), NewObject::kMarkerOutlineSize);
}

// Width 0 switches the outline off but still stores the 0 and the colour. An empty object switches
// it on with width 1 and a null colour, while a JSON null switches it off and leaves the new
// marker's outline size and colour alone.
TEST(MarkerJSON, OutlineWidth) {
  struct Case {
    const char* outline;
    VARIANT_BOOL on;
    double size;
    std::string color;
  } cases[] = {
      {R"({"color": [0, 0, 0, 255], "width": 0})", VARIANT_FALSE, 0, "[0, 0, 0, 255]"},
      {R"({"color": [9, 8, 7, 6], "width": 2.5})", VARIANT_TRUE, 2.5, "[9, 8, 7, 6]"},
      {R"({})", VARIANT_TRUE, 1, "null"},
      {R"(null)", VARIANT_FALSE, NewObject::kMarkerOutlineSize, "[0, 0, 0, 255]"},
  };
  for (const auto& c : cases) {
    Reader r;
    auto m =
        ReadMarker(r, std::string(R"({"type": "kovoSMS", "style": "kovoSMSCircle", "outline": )") + c.outline + "}");
    ASSERT_TRUE(m);
    EXPECT_EQ(Get(&ISimpleMarkerSymbol::get_Outline, m), c.on) << c.outline;
    EXPECT_EQ(Get(&ISimpleMarkerSymbol::get_OutlineSize, m), c.size) << c.outline;
    // The pointer starts empty, so a missing colour object would show as "none", distinct from the
    // "null" of a colour whose null flag is set.
    ComPtr<IColor> oc;
    m->get_OutlineColor(&oc);
    EXPECT_EQ(Describe(oc), c.color) << c.outline;
  }
}

// Written markers carry "xoffset"/"yoffset"; older documents "xOffset"/"yOffset". The lower-case
// spelling wins when both are there.
TEST(MarkerJSON, OffsetsInBothSpellings) {
  // In the third row x comes from "xoffset" (1, not 9) while y still comes from "yOffset" (7), so
  // the spelling is chosen per axis. A number given as text, as in the last row, reads as 0.
  struct Case {
    const char* members;
    double x, y;
  } cases[] = {
      {R"("xoffset": 2, "yoffset": -3)", 2, -3},
      {R"("xOffset": 4, "yOffset": 5)", 4, 5},
      {R"("xoffset": 1, "xOffset": 9, "yOffset": 7)", 1, 7},
      {R"("xoffset": "1")", 0, 0},
  };
  for (const auto& c : cases) {
    // The two styles produce different kinds of symbol, a simple marker and a multi-layer one, so
    // the offsets are checked on both through the IMarkerSymbol interface they share.
    for (const char* style : {"kovoSMSCircle", "kovoSMSTriangle"}) {
      std::string doc = std::string(R"({"type": "kovoSMS", "style": ")") + style + "\", " + c.members + "}";
      Reader r;
      ComPtr<IMarkerSymbol> m = r.Read<IMarkerSymbol>(doc);
      ASSERT_TRUE(m) << doc;
      EXPECT_EQ(Get(&IMarkerSymbol::get_XOffset, m), c.x) << doc;
      EXPECT_EQ(Get(&IMarkerSymbol::get_YOffset, m), c.y) << doc;
    }
  }
}

// One triangle seen three ways: multi is the whole symbol, mask is that same object asked for its
// halo interface, and glyph is its single layer. All three stay null when the document did not
// give a multi-layer marker.
struct Triangle {
  ComPtr<IMultiLayerMarkerSymbol> multi;
  ComPtr<ICharacterMarkerSymbol> glyph;
  ComPtr<IMask> mask;
};

// Returns early with empty members when there is no multi-layer marker, since the layer and mask
// are reached through it. Callers must check glyph and mask before use.
Triangle ReadTriangle(Reader& r, const std::string& doc) {
  Triangle t;
  t.multi = r.Read<IMultiLayerMarkerSymbol>(doc);
  if (!t.multi) return t;
  EXPECT_EQ(Get(&IMultiLayerMarkerSymbol::get_LayerCount, t.multi), 1);
  ComPtr<IMarkerSymbol> layer;
  t.multi->get_Layer(0, &layer);
  t.glyph = layer.As<ICharacterMarkerSymbol>();
  t.mask = t.multi.As<IMask>();
  return t;
}

// The expected sizes follow 1.82 times the JSON size after the outline is taken off. With a fill
// colour the whole width goes: (10 - 2) * 1.82 = 14.56, and the halo is 2. Without one, half goes:
// (10 - 1) * 1.82 = 16.38, the halo is 1 and the glyph takes the outline's colour. An outline
// without a colour gives no halo and takes nothing off, so 10 becomes 18.2. In the last row 2 - 2
// leaves 0, which is refused, and the new marker's size stays.
TEST(MarkerJSON, TriangleIsACharacterOfTheMarkerFontWithAHalo) {
  struct Case {
    const char* members;
    // 35 when the document has a fill colour, 42 when it has none.
    LONG character;
    std::string glyphColor;
    kovoMaskStyle maskStyle;
    double maskSize;
    std::string maskColor;  // "none" for no mask fill
    double size;
  } cases[] = {
      {R"("color": [255, 0, 0, 255], "size": 10, "outline": {"color": [0, 0, 0, 255], "width": 2})", 35,
       "[255, 0, 0, 255]", kovoMSHalo, 2, "[0, 0, 0, 255]", 14.56},
      {R"("size": 10, "outline": {"color": [0, 0, 0, 255], "width": 2})", 42, "[0, 0, 0, 255]", kovoMSHalo, 1,
       "[0, 0, 0, 255]", 16.38},
      {R"("size": 10)", 42, "null", kovoMSNone, NewObject::kMaskSize, "none", 18.2},
      {R"("color": [1, 2, 3, 4], "size": 10, "outline": {"width": 2})", 35, "[1, 2, 3, 4]", kovoMSNone,
       NewObject::kMaskSize, "none", 18.2},
      {R"("color": [1, 2, 3, 4], "size": 5, "outline": {"color": [5, 5, 5, 5]})", 35, "[1, 2, 3, 4]", kovoMSHalo,
       NewObject::kMaskSize, "[5, 5, 5, 5]", 9.1},
      {R"("color": [1, 2, 3, 4], "size": 10, "outline": {"color": [5, 5, 5, 5], "width": -1})", 35, "[1, 2, 3, 4]",
       kovoMSHalo, NewObject::kMaskSize, "[5, 5, 5, 5]", 18.2},
      {R"("color": [1, 2, 3, 4], "size": 2, "outline": {"color": [5, 5, 5, 5], "width": 2})", 35, "[1, 2, 3, 4]",
       kovoMSHalo, 2, "[5, 5, 5, 5]", NewObject::kMarkerSize},
  };
  for (const auto& c : cases) {
    // The triangle word is matched in any case, unlike the words of the marker style table, which
    // must match exactly.
    for (const char* word : {"kovoSMSTriangle", "KOVOSMSTRIANGLE"}) {
      std::string doc = std::string(R"({"type": "kovoSMS", "style": ")") + word + "\", " + c.members + "}";
      Reader r;
      Triangle t = ReadTriangle(r, doc);
      ASSERT_TRUE(t.glyph && t.mask) << doc;
      EXPECT_EQ(Get(&ICharacterMarkerSymbol::get_CharacterIndex, t.glyph), c.character) << doc;
      EXPECT_EQ(ColorOf(t.glyph), c.glyphColor) << doc;
      EXPECT_EQ(Get(&IMask::get_MaskStyle, t.mask), c.maskStyle) << doc;
      EXPECT_EQ(Get(&IMask::get_MaskSize, t.mask), c.maskSize) << doc;
      ComPtr<IFillSymbol> maskFill;
      t.mask->get_MaskSymbol(&maskFill);
      EXPECT_EQ(maskFill ? ColorOf(maskFill) : "none", c.maskColor) << doc;
      // The halo's fill must have no outline of its own, or a line would be drawn around the halo
      // as well.
      if (maskFill) {
        ComPtr<ILineSymbol> none;
        maskFill->get_Outline(&none);
        EXPECT_FALSE(none) << doc;
      }
      // The expected size is a scaled product, so it is compared with a tolerance rather than for
      // exact equality.
      EXPECT_NEAR(Get(&IMarkerSymbol::get_Size, t.multi), c.size, 1e-12) << doc;

      // The font itself carries size 0; the drawn size is held by the symbol and was checked
      // above. IFont gives its size as a CY, hence the int64 member.
      ComPtr<IFontDisp> disp;
      t.glyph->get_Font(&disp);
      ComPtr<IFont> font = disp.As<IFont>();
      ASSERT_TRUE(font);
      BString face;
      font->get_Name(&face);
      EXPECT_EQ(face.ToString(), u"KOVO Default Marker");
      EXPECT_EQ(Get(&IFont::get_Size, font).int64, 0);
      EXPECT_EQ(Get(&IFont::get_Weight, font), 400);
    }
  }
}

// When the font object can't be created the read still succeeds, giving a circle. The size stays
// the plain 10 of the document, without the triangle's 1.82 scaling, and the message names the
// style word that could not be honoured.
TEST(MarkerJSON, TriangleWithoutItsFontFallsBackToACircle) {
  com::ScopedCreationFailure fail(CLSID_StdFont, E_OUTOFMEMORY);
  Reader r;
  auto m = ReadMarker(r, R"({"type": "kovoSMS", "style": "kovoSMSTriangle", "size": 10, "color": [1, 2, 3, 255]})");
  ASSERT_TRUE(m);
  EXPECT_EQ(Get(&ISimpleMarkerSymbol::get_Style, m), kovoSMSCircle);
  EXPECT_EQ(Get(&IMarkerSymbol::get_Size, m), 10.0);
  EXPECT_EQ(r.Messages(), Messages{u"Unsupported 'style' in symbol: kovoSMSTriangle."});
}

// S_FALSE means "not a special style", which leaves the document to the ordinary marker path. It
// is the answer for another word, for an unset word and for a null document. A null result pointer
// is an error once the word is the triangle.
TEST(MarkerJSON, SpecialStylesCallDirectly) {
  Reader r;
  ComPtr<ISymbol> symbol;
  BString word(u"kovoSMSCircle");
  EXPECT_EQ(r.HandleSpecialSymbols(word, Parse("{}"), &symbol), S_FALSE);
  BString none;
  EXPECT_EQ(r.HandleSpecialSymbols(none, Parse("{}"), &symbol), S_FALSE);
  BString triangle(u"kovoSMSTriangle");
  EXPECT_EQ(r.HandleSpecialSymbols(triangle, nullptr, &symbol), S_FALSE);
  EXPECT_EQ(r.HandleSpecialSymbols(triangle, Parse("{}"), nullptr), E_POINTER);
  EXPECT_EQ(r.HandleSpecialSymbols(triangle, Parse(R"({"size": 3})"), &symbol), S_OK);
  EXPECT_TRUE(symbol.As<IMultiLayerMarkerSymbol>());
}

// Built directly rather than read from JSON, so whatever a test does not set keeps the created
// object's own value, such as the opaque black that WriterMemberOrder expects.
ComPtr<ISimpleMarkerSymbol> NewMarker() {
  ComPtr<ISimpleMarkerSymbol> m;
  EXPECT_EQ(CreateObject(CLSID_SimpleMarkerSymbol, &m), S_OK);
  return m;
}

// Comparing the whole text pins the member order and the number form: sizes, angles and offsets
// are written as doubles (6 becomes 6.0), colour parts as integers.
TEST(MarkerJSON, WriterMemberOrder) {
  JSONSerializerCarto w;
  auto m = NewMarker();
  m->put_Style(kovoSMSDiamond);
  m->put_Size(6);
  m->put_Angle(45);
  m->put_XOffset(1.5);
  m->put_YOffset(-2);
  m->put_Outline(VARIANT_TRUE);
  m->put_OutlineSize(0.5);
  ComPtr<IJSONObject> json;
  ASSERT_EQ(w.ToJSONSimpleMarkerJO(m, &json), S_OK);
  EXPECT_EQ(Text(json), R"({"type":"kovoSMS","style":"kovoSMSDiamond","color":[0,0,0,255],"size":6.0,"angle":45.0,)"
                        R"("xoffset":1.5,"yoffset":-2.0,"outline":{"color":[0,0,0,255],"width":0.5}})");

  // The Query form adds to an object the caller supplies, so existing members stay and come first.
  // The 40 characters end inside the style word, which is enough to show that order.
  ComPtr<IJSONObject> target = Parse(R"({"first": 1})");
  ASSERT_EQ(w.QueryJSONSimpleMarkerJO(m, target), S_OK);
  EXPECT_EQ(Text(target).substr(0, 40), R"({"first":1,"type":"kovoSMS","style":"kov)");
}

TEST(MarkerJSON, WriterStyleOutlineAndNoColour) {
  JSONSerializerCarto w;
  auto m = NewMarker();
  // 7 lies outside the marker styles, which run from 0 to 4; such a style is written as a circle
  // instead of failing.
  m->put_Style(static_cast<kovoSimpleMarkerStyle>(7));
  m->put_OutlineSize(3);  // ignored while the outline is off
  ComPtr<IColor> none = NoColor();
  m->putref_Color(none);
  ComPtr<IJSONObject> json;
  ASSERT_EQ(w.ToJSONSimpleMarkerJO(m, &json), S_OK);
  EXPECT_EQ(Text(json), R"({"type":"kovoSMS","style":"kovoSMSCircle","color":null,"size":8.0,"angle":0.0,)"
                        R"("xoffset":0.0,"yoffset":0.0,"outline":null})");
  // No colour object at all must be written like a colour with its null flag set. The search can't
  // match an outline colour by mistake, as the outline is off and written as null.
  m->putref_Color(nullptr);
  ASSERT_EQ(w.ToJSONSimpleMarkerJO(m, &json), S_OK);
  EXPECT_NE(Text(json).find(R"("color":null)"), std::string::npos);
}

TEST(MarkerJSON, WriterArguments) {
  JSONSerializerCarto w;
  // A recognisable non-null value that is compared but not dereferenced. It shows that a null
  // marker leaves the caller's pointer alone. It is a raw pointer because a ComPtr would try to
  // release it.
  IJSONObject* untouched = reinterpret_cast<IJSONObject*>(0x1);
  EXPECT_EQ(w.ToJSONSimpleMarkerJO(nullptr, &untouched), S_FALSE);
  EXPECT_EQ(untouched, reinterpret_cast<IJSONObject*>(0x1));
  // With both arguments null the answer is S_FALSE, so the marker is examined before the target.
  EXPECT_EQ(w.QueryJSONSimpleMarkerJO(nullptr, nullptr), S_FALSE);
  auto m = NewMarker();
  EXPECT_EQ(w.ToJSONSimpleMarkerJO(m, nullptr), E_POINTER);
  EXPECT_EQ(w.QueryJSONSimpleMarkerJO(m, nullptr), E_POINTER);
  // A JSON object that can't be created is reported as E_POINTER, not as the E_OUTOFMEMORY of the
  // creation itself, and the result stays null.
  com::ScopedCreationFailure fail(CLSID_JSONObject, E_OUTOFMEMORY);
  ComPtr<IJSONObject> json;
  EXPECT_EQ(w.ToJSONSimpleMarkerJO(m, &json), E_POINTER);
  EXPECT_FALSE(json);
}

// A marker written and read back is the same marker: offsets and a missing colour included.
TEST(MarkerJSON, RoundTrip) {
  // The values differ from those of a new marker, and x and y differ in size and sign, so a
  // dropped or swapped member shows up.
  JSONSerializerCarto w;
  auto m = NewMarker();
  m->put_Style(kovoSMSCross);
  m->put_Size(12);
  m->put_XOffset(3);
  m->put_YOffset(-4);
  m->put_Angle(30);
  m->put_Outline(VARIANT_TRUE);
  m->put_OutlineSize(2);
  ComPtr<IColor> none = NoColor();
  m->putref_Color(none);
  ComPtr<IJSONObject> json;
  ASSERT_EQ(w.ToJSONSimpleMarkerJO(m, &json), S_OK);
  Reader r;
  auto back = ReadMarker(r, Text(json));
  ASSERT_TRUE(back);
  EXPECT_EQ(Get(&ISimpleMarkerSymbol::get_Style, back), kovoSMSCross);
  EXPECT_EQ(Get(&IMarkerSymbol::get_Size, back), 12.0);
  EXPECT_EQ(Get(&IMarkerSymbol::get_XOffset, back), 3.0);
  EXPECT_EQ(Get(&IMarkerSymbol::get_YOffset, back), -4.0);
  EXPECT_EQ(Get(&IMarkerSymbol::get_Angle, back), 30.0);
  EXPECT_EQ(ColorOf(back), "null");
  EXPECT_EQ(Get(&ISimpleMarkerSymbol::get_OutlineSize, back), 2.0);
  // The writer must not produce anything the reader complains about, the null colour included.
  EXPECT_TRUE(r.Messages().empty());
}

// The copy keeps the spelling of "type" and accepts a style word it does not know. Members it
// lists but does not find get defaults: size 4.0 here, where the reader would give 1. The copy
// knows the lower-case offset names alone, so "xOffset": 5 is lost and x becomes 0.0, while
// "yoffset" gives 6.0. "other" is dropped.
TEST(MarkerJSON, CopyKeepsTextsAndTheSourcesOwnMembers) {
  JSONSerializerCarto w;
  ComPtr<IJSONObject> source = Parse(R"({"type": "KOVOSMS", "style": "anyWord", "color": [1, 2, 3, 4],
      "xOffset": 5, "yoffset": 6, "outline": {"color": [0, 0, 0, 255], "width": 1, "extra": true}, "other": 1})");
  ComPtr<IJSONObject> copy;
  ASSERT_EQ(w.CopyJSONSimpleMarkerJO(source, &copy), S_OK);
  EXPECT_EQ(Text(copy), R"({"type":"KOVOSMS","style":"anyWord","color":[1,2,3,4],"size":4.0,"angle":0.0,)"
                        R"("xoffset":0.0,"yoffset":6.0,"outline":{"color":[0,0,0,255],"width":1,"extra":true}})");
  // Colour and outline are shared with the source, not cloned, which is why "extra" survives
  // inside the outline. A change made to either through the copy also shows in the source.
  ComPtr<IJSONArray> sourceColor, copyColor;
  ComPtr<IJSONObject> sourceOutline, copyOutline;
  VARIANT_BOOL found;
  source->TryGetValueAsArray(u"color", &sourceColor, &found);
  copy->TryGetValueAsArray(u"color", &copyColor, &found);
  source->TryGetValueAsObject(u"outline", &sourceOutline, &found);
  copy->TryGetValueAsObject(u"outline", &copyOutline, &found);
  EXPECT_TRUE(IsSameObject(sourceColor, copyColor));
  EXPECT_TRUE(IsSameObject(sourceOutline, copyOutline));

  // The style word may be unknown but not missing or empty, and "type" must name a simple marker.
  // These failures give E_FAIL; a null source and a null result pointer have codes of their own
  // below.
  struct Case {
    const char* doc;
    HRESULT hr;
  } refused[] = {
      {R"({"type": "kovoSMS"})", E_FAIL},
      {R"({"type": "kovoSMS", "style": ""})", E_FAIL},
      {R"({"type": "kovoSLS", "style": "x"})", E_FAIL},
      {R"({"style": "x"})", E_FAIL},
  };
  for (const auto& c : refused) EXPECT_EQ(w.CopyJSONSimpleMarkerJO(Parse(c.doc), &copy), c.hr) << c.doc;
  EXPECT_EQ(w.CopyJSONSimpleMarkerJO(nullptr, &copy), E_INVALIDARG);
  EXPECT_EQ(w.CopyJSONSimpleMarkerJO(source, nullptr), E_POINTER);
}

}  // namespace
