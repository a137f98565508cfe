// Simple fill documents: the fill object each style builds, outlines, the writer and the copy.
#include "support/SymbolJSON.h"

namespace {
using namespace symboltest;

// Colour and width differ from the black line of width 1 that a new fill has, so an outline that
// was ignored cannot pass for one that was read.
constexpr char kOutline[] = R"({"type": "kovoSLS", "style": "kovoSLSSolid", "color": [9, 9, 9, 255], "width": 3})";

// Colour, outline colour and outline width of a one-layer fill, e.g. "[255, 0, 0, 255] / [9, 9, 9, 255] 3".
std::string Describe(IFillSymbol* fill) {
  ComPtr<ILineSymbol> outline;
  fill->get_Outline(&outline);
  std::string s = ColorOf(fill) + " / ";
  // Returns before the outline's colour and width are asked for, since there is no line to ask.
  if (!outline) return s + "no outline";
  // The width is cut to a whole number, so 3.0 prints as 3; widths used with this helper must be
  // whole for the comparison to mean anything.
  return s + ColorOf(outline) + " " + std::to_string(static_cast<int>(Get(&ILineSymbol::get_Width, outline)));
}

// A fill that is not a line fill fails the check and gives -1, which is no angle in the tables,
// instead of being used through a null pointer.
double AngleOf(IFillSymbol* fill) {
  ComPtr<ILineFillSymbol> lines = ComPtr<ILineFillSymbol>::QueryFrom(fill);
  EXPECT_TRUE(lines);
  return lines ? Get(&ILineFillSymbol::get_Angle, lines) : -1;
}

// Hatched styles do not become simple fills with a style, as that would lose them: each is one
// line fill at an angle, and the crossed ones are two line fills in a multi-layer fill. Hollow is
// a second word for Null, so it cannot be told from it once read.
TEST(FillJSON, EachStyleBuildsItsFillWithTheColourAndOutline) {
  struct Case {
    const char* style;
    int kind;  // 0 simple fill, 1 line fill, 2 two line fills
    // Compared just for kind 0; the other rows carry a filler value.
    kovoSimpleFillStyle simpleStyle;
    // One angle per line fill, in layer order. The crosses combine the single hatches: Cross is 0
    // then 90, DiagonalCross 135 then 45.
    std::vector<double> angles;
  } cases[] = {
      {"kovoSFSSolid", 0, kovoSFSSolid, {}},
      {"kovoSFSNull", 0, kovoSFSNull, {}},
      {"kovoSFSHollow", 0, kovoSFSNull, {}},
      {"kovoSFSHorizontal", 1, kovoSFSSolid, {0}},
      {"kovoSFSVertical", 1, kovoSFSSolid, {90}},
      {"kovoSFSForwardDiagonal", 1, kovoSFSSolid, {135}},
      {"kovoSFSBackwardDiagonal", 1, kovoSFSSolid, {45}},
      {"kovoSFSCross", 2, kovoSFSSolid, {0, 90}},
      {"kovoSFSDiagonalCross", 2, kovoSFSSolid, {135, 45}},
  };
  const std::string expected = "[255, 0, 0, 255] / [9, 9, 9, 255] 3";
  for (const auto& c : cases) {
    std::string doc = std::string(R"({"type": "kovoSFS", "style": ")") + c.style +
                      R"(", "color": [255, 0, 0, 255], "outline": )" + kOutline + "}";
    Reader r;
    ComPtr<IFillSymbol> fill = r.Read<IFillSymbol>(doc);
    ASSERT_TRUE(fill) << doc;
    EXPECT_TRUE(r.Messages().empty()) << doc;
    if (c.kind == 0) {
      ComPtr<ISimpleFillSymbol> simple = fill.As<ISimpleFillSymbol>();
      ASSERT_TRUE(simple) << doc;
      EXPECT_EQ(Get(&ISimpleFillSymbol::get_Style, simple), c.simpleStyle) << doc;
      EXPECT_EQ(Describe(fill), expected) << doc;
    } else if (c.kind == 1) {
      // Guards the branch itself: were the hatch a simple fill, its angle would be lost.
      EXPECT_FALSE(fill.As<ISimpleFillSymbol>()) << doc;
      EXPECT_EQ(AngleOf(fill), c.angles[0]) << doc;
      EXPECT_EQ(Describe(fill), expected) << doc;
    } else {
      ComPtr<IMultiLayerFillSymbol> layers = fill.As<IMultiLayerFillSymbol>();
      ASSERT_TRUE(layers) << doc;
      ASSERT_EQ(Get(&IMultiLayerFillSymbol::get_LayerCount, layers), 2) << doc;
      // Both layers carry the full colour and outline, not just the top one, so neither depends on
      // the other.
      for (LONG i = 0; i < 2; ++i) {
        ComPtr<IFillSymbol> layer;
        layers->get_Layer(i, &layer);
        EXPECT_EQ(AngleOf(layer), c.angles[static_cast<size_t>(i)]) << doc << " layer " << i;
        EXPECT_EQ(Describe(layer), expected) << doc << " layer " << i;
      }
    }
  }
}

// Three outcomes for the outline. Missing or null removes the one a new fill has; a refused style
// leaves that one in place and does not spoil the fill; a line without a "type" is still accepted,
// and its dot style makes an outline that is not a simple line.
TEST(FillJSON, OutlineAbsentRefusedOrNotASimpleLine) {
  struct Case {
    const char* outline;  // member text, or null for none
    std::string described;
  } cases[] = {
      {nullptr, "[1, 2, 3, 4] / no outline"},
      {"null", "[1, 2, 3, 4] / no outline"},
      // The outline a new fill has: a black solid line of width 1.
      {R"({"type": "kovoSLS", "style": "kovoSLSInsideFrame"})", "[1, 2, 3, 4] / [0, 0, 0, 255] 1"},
      {R"({"style": "kovoSLSDot", "width": 2, "color": [5, 5, 5, 5]})", "[1, 2, 3, 4] / [5, 5, 5, 5] 2"},
  };
  for (const auto& c : cases) {
    // A null pointer leaves the member out of the document altogether, while the text "null"
    // writes it as a JSON null; both paths are covered.
    std::string doc = std::string(R"({"type": "kovoSFS", "style": "kovoSFSSolid", "color": [1, 2, 3, 4])") +
                      (c.outline ? std::string(", \"outline\": ") + c.outline : "") + "}";
    Reader r;
    ComPtr<IFillSymbol> fill = r.Read<IFillSymbol>(doc);
    ASSERT_TRUE(fill) << doc;
    EXPECT_EQ(Describe(fill), c.described) << doc;
  }
}

TEST(FillJSON, LineFillAngleByStyle) {
  Reader r;
  ComPtr<ILineFillSymbol> fill;
  ASSERT_EQ(CreateObject(CLSID_LineFillSymbol, &fill), S_OK);
  ComPtr<IJSONObject> json = Parse("{}");
  EXPECT_EQ(r.InitLineFillSymbol(json, fill, kovoSFSVertical), S_OK);
  EXPECT_EQ(Get(&ILineFillSymbol::get_Angle, fill), 90.0);
  // A single line fill has a single angle, so a style that needs two is refused here; the caller
  // has to build the layers and initialise each with its own style.
  EXPECT_EQ(r.InitLineFillSymbol(json, fill, kovoSFSCross), E_INVALIDARG);
  EXPECT_EQ(r.InitLineFillSymbol(nullptr, fill, kovoSFSVertical), E_POINTER);
  EXPECT_EQ(r.InitFillSymbol(json, nullptr), E_POINTER);
}

// Sets nothing but the style. The writer test relies on the rest of a new fill, a black colour and
// a black solid outline of width 1, for its expected text.
ComPtr<ISimpleFillSymbol> NewFill(kovoSimpleFillStyle style) {
  ComPtr<ISimpleFillSymbol> fill;
  EXPECT_EQ(CreateObject(CLSID_SimpleFillSymbol, &fill), S_OK);
  fill->put_Style(style);
  return fill;
}

TEST(FillJSON, WriterWordsAndOutline) {
  struct Case {
    // An integer, so that 8, one past the last word in the table, can be tried. It is written as
    // kovoSFSSolid and the call still succeeds.
    int32_t style;
    const char* word;
  } cases[] = {
      {0, "kovoSFSSolid"},           {1, "kovoSFSNull"},
      {2, "kovoSFSHorizontal"},      {3, "kovoSFSVertical"},
      {4, "kovoSFSForwardDiagonal"}, {5, "kovoSFSBackwardDiagonal"},
      {6, "kovoSFSCross"},           {7, "kovoSFSDiagonalCross"},
      {8, "kovoSFSSolid"},
  };
  JSONSerializerCarto w;
  for (const auto& c : cases) {
    ComPtr<IJSONObject> json;
    ASSERT_EQ(w.ToJSONSimpleFillJO(NewFill(static_cast<kovoSimpleFillStyle>(c.style)), &json), S_OK);
    EXPECT_EQ(Text(json), std::string(R"({"type":"kovoSFS","style":")") + c.word +
                              R"(","color":[0,0,0,255],"outline":{"type":"kovoSLS","style":"kovoSLSSolid",)"
                              R"("color":[0,0,0,255],"width":1.0}})")
        << c.style;
  }

  auto fill = NewFill(kovoSFSSolid);
  // Taking the outline away gives an explicit null member, which reads back as no outline, and not
  // a missing one.
  fill->putref_Outline(nullptr);
  ComPtr<IJSONObject> json;
  ASSERT_EQ(w.ToJSONSimpleFillJO(fill, &json), S_OK);
  EXPECT_EQ(Text(json), R"({"type":"kovoSFS","style":"kovoSFSSolid","color":[0,0,0,255],"outline":null})");

  ComPtr<ICartographicLineSymbol> dashed;
  ASSERT_EQ(CreateObject(CLSID_CartographicLineSymbol, &dashed), S_OK);
  // A cartographic line is not a simple line, so it has no simple line document. The fill is still
  // written, with a null outline, which means that the outline is lost without an error.
  fill->putref_Outline(dashed);
  ASSERT_EQ(w.ToJSONSimpleFillJO(fill, &json), S_OK);
  EXPECT_NE(Text(json).find(R"("outline":null)"), std::string::npos);
}

// The copy works on JSON and builds no symbol. The type matches whatever its case and keeps its
// spelling, the outline passes through unread, even with a width of -7, and top-level members that
// do not belong to a fill are dropped.
TEST(FillJSON, CopyKeepsTheSourcesOutlineObject) {
  JSONSerializerCarto w;
  ComPtr<IJSONObject> source = Parse(R"({"type": "kovosfs", "style": "kovoSFSSolid", "color": [1, 2, 3, 4],
      "outline": {"style": "whatever", "width": -7, "more": [1]}, "dropped": 1})");
  ComPtr<IJSONObject> copy;
  ASSERT_EQ(w.CopyJSONSimpleFillJO(source, &copy), S_OK);
  EXPECT_EQ(Text(copy), R"({"type":"kovosfs","style":"kovoSFSSolid","color":[1,2,3,4],)"
                        R"("outline":{"style":"whatever","width":-7,"more":[1]}})");
  // Nothing but a type is not enough to copy: the call fails instead of filling in the rest.
  EXPECT_EQ(w.CopyJSONSimpleFillJO(Parse(R"({"type": "kovoSFS"})"), &copy), E_FAIL);
}

}  // namespace
