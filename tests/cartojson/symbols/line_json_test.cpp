// Simple line documents: simple and dashed lines, their templates, the writer and the copy.
#include "platform/model/symbol/Defaults.h"
#include "support/SymbolJSON.h"

namespace {
using namespace symboltest;

// One element of a line's pattern. The numbers do not change with the line's width; the template's
// interval carries that.
struct Dash {
  double mark, gap;
  // Exact comparison is fine here because the marks and gaps are small whole numbers, which a
  // double holds exactly.
  bool operator==(const Dash&) const = default;
};

std::vector<Dash> Dashes(ITemplate* t) {
  std::vector<Dash> out;
  // Stays 0 if the count cannot be had, so the result is then an empty list.
  LONG n = 0;
  t->get_PatternElementCount(&n);
  for (LONG i = 0; i < n; ++i) {
    Dash d{};
    t->GetPatternElement(i, &d.mark, &d.gap);
    out.push_back(d);
  }
  return out;
}

// Absent members are not replaced by the defaults of a new line: a missing width reads as 0 and a
// missing colour as the null colour. A width of -1 is taken as it stands, so no range is applied
// on reading.
TEST(LineJSON, SolidAndNullLinesAreSimpleLines) {
  struct Case {
    const char* doc;
    kovoSimpleLineStyle style;
    double width;
    std::string color;
  } cases[] = {
      {R"({"type": "kovoSLS", "style": "kovoSLSSolid", "color": [0, 0, 0, 255], "width": 2})", kovoSLSSolid, 2,
       "[0, 0, 0, 255]"},
      {R"({"type": "kovoSLS", "style": "kovoSLSSolid"})", kovoSLSSolid, 0, "null"},
      {R"({"type": "kovoSLS", "style": "kovoSLSNull", "width": -1})", kovoSLSNull, -1, "null"},
  };
  for (const auto& c : cases) {
    Reader r;
    ComPtr<ISimpleLineSymbol> line = r.Read<ISimpleLineSymbol>(c.doc);
    ASSERT_TRUE(line) << c.doc;
    EXPECT_FALSE(line.As<ICartographicLineSymbol>());
    EXPECT_EQ(Get(&ISimpleLineSymbol::get_Style, line), c.style) << c.doc;
    EXPECT_EQ(Get(&ILineSymbol::get_Width, line), c.width) << c.doc;
    EXPECT_EQ(ColorOf(line), c.color) << c.doc;
  }
}

// Dash styles become cartographic lines whose template has one element per mark and gap. Width
// scales the interval, not the elements: a Dash of width 2 and one of width 0 both have {3, 2},
// with intervals of 2.4 and 0.
TEST(LineJSON, DashedLinesDrawTheirPatternWithATemplate) {
  struct Case {
    const char* style;
    double width;
    std::vector<Dash> dashes;
  } cases[] = {
      {"kovoSLSDash", 2, {{3, 2}}},
      {"kovoSLSDot", 1, {{1, 2}}},
      {"kovoSLSDashDot", 5, {{3, 2}, {1, 2}}},
      {"kovoSLSDashDotDot", 1, {{6, 2}, {1, 2}, {1, 2}}},
      {"kovoSLSDash", 0, {{3, 2}}},
  };
  for (const auto& c : cases) {
    // to_string writes six decimals, so a width of 2 goes into the document as 2.000000, which is
    // still a JSON number.
    std::string doc = std::string(R"({"type": "kovoSLS", "style": ")") + c.style +
                      R"(", "color": [1, 2, 3, 4], "width": )" + std::to_string(c.width) + "}";
    Reader r;
    ComPtr<ICartographicLineSymbol> line = r.Read<ICartographicLineSymbol>(doc);
    ASSERT_TRUE(line) << doc;
    EXPECT_FALSE(line.As<ISimpleLineSymbol>()) << "a dashed line must not be written as a simple line";
    EXPECT_EQ(Get(&ILineSymbol::get_Width, line), c.width);
    EXPECT_EQ(ColorOf(line), "[1, 2, 3, 4]");
    ComPtr<ITemplate> pattern;
    line.As<ILineProperties>()->get_Template(&pattern);
    ASSERT_TRUE(pattern) << doc;
    // Compared with a small tolerance, because 1.2 has no exact binary form and the product may
    // differ in its last digit.
    EXPECT_DOUBLE_EQ(Get(&ITemplate::get_Interval, pattern), c.width * 1.2) << doc;
    EXPECT_EQ(Dashes(pattern), c.dashes) << doc;
  }
}

// The refused style leaves the line changed all the same: it has a template, but one with no
// elements. A caller that gets E_INVALIDARG should therefore not take the line to be as it was
// before the call.
TEST(LineJSON, CartographicInitRefusesOtherStylesButKeepsItsTemplate) {
  Reader r;
  ComPtr<ICartographicLineSymbol> line;
  ASSERT_EQ(CreateObject(CLSID_CartographicLineSymbol, &line), S_OK);
  EXPECT_EQ(r.InitCartographicLineSymbol(Parse(R"({"style": "kovoSLSSolid"})"), line, kovoSLSSolid), E_INVALIDARG);
  EXPECT_EQ(r.Messages(), Messages{u"Unsupported 'style' in symbol: kovoSLSSolid."});
  ComPtr<ITemplate> pattern;
  line.As<ILineProperties>()->get_Template(&pattern);
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(Dashes(pattern).empty());
  // Null arguments give E_POINTER, apart from the E_INVALIDARG of a style that cannot be drawn.
  EXPECT_EQ(r.InitCartographicLineSymbol(nullptr, line, kovoSLSDash), E_POINTER);
  EXPECT_EQ(r.InitLineSymbol(Parse("{}"), nullptr, true), E_POINTER);
}

// The colour is left as a new line has it, black, and the expected texts of the writer test count
// on that.
ComPtr<ISimpleLineSymbol> NewLine(kovoSimpleLineStyle style, double width) {
  ComPtr<ISimpleLineSymbol> line;
  EXPECT_EQ(CreateObject(CLSID_SimpleLineSymbol, &line), S_OK);
  line->put_Style(style);
  line->put_Width(width);
  return line;
}

TEST(LineJSON, WriterWordsAndMemberOrder) {
  struct Case {
    // Integers, so that values outside the enumeration can be cast. 6, 7 and -1 are all written as
    // kovoSLSSolid with S_OK, so a style without a word of its own comes back from the text as a
    // solid line.
    int32_t style;
    const char* word;
  } cases[] = {
      {0, "kovoSLSSolid"}, {1, "kovoSLSDash"},  {2, "kovoSLSDot"},   {3, "kovoSLSDashDot"}, {4, "kovoSLSDashDotDot"},
      {5, "kovoSLSNull"},  {6, "kovoSLSSolid"}, {7, "kovoSLSSolid"}, {-1, "kovoSLSSolid"},
  };
  JSONSerializerCarto w;
  for (const auto& c : cases) {
    ComPtr<IJSONObject> json;
    ASSERT_EQ(w.ToJSONSimpleLineJO(NewLine(static_cast<kovoSimpleLineStyle>(c.style), 1.5), &json), S_OK);
    EXPECT_EQ(Text(json),
              std::string(R"({"type":"kovoSLS","style":")") + c.word + R"(","color":[0,0,0,255],"width":1.5})")
        << c.style;
  }
  // The symbol is checked before the target, so with both null the answer is S_FALSE, nothing to
  // write, and not E_POINTER.
  EXPECT_EQ(w.QueryJSONSimpleLineJO(nullptr, nullptr), S_FALSE);
  EXPECT_EQ(w.QueryJSONSimpleLineJO(NewLine(kovoSLSSolid, 1), nullptr), E_POINTER);
}

// The null colour is an object of its own, set on the line, and is written as a JSON null. If it
// were written as four channels, it would come back as a visible colour.
TEST(LineJSON, RoundTripKeepsANullColour) {
  JSONSerializerCarto w;
  auto line = NewLine(kovoSLSNull, 3);
  ComPtr<IColor> none = NoColor();
  line->putref_Color(none);
  ComPtr<IJSONObject> json;
  ASSERT_EQ(w.ToJSONSimpleLineJO(line, &json), S_OK);
  EXPECT_EQ(Text(json), R"({"type":"kovoSLS","style":"kovoSLSNull","color":null,"width":3.0})");
  Reader r;
  // Reads the printed text, not the object just built, so the trip includes printing and parsing.
  ComPtr<ISimpleLineSymbol> back = r.Read<ISimpleLineSymbol>(Text(json));
  ASSERT_TRUE(back);
  EXPECT_EQ(ColorOf(back), "null");
  EXPECT_EQ(Get(&ISimpleLineSymbol::get_Style, back), kovoSLSNull);
}

// Copying and reading treat a missing width differently: the copy writes 1.0, while ToISymbol
// takes it as 0. A width of 0 is replaced as well, but 2.5 is kept. The style is copied without
// being checked against the known words, a missing colour turns into null, and unknown members
// such as "x" are dropped.
TEST(LineJSON, CopyWritesWidthOneForNoneOrZero) {
  struct Case {
    const char* doc;
    const char* copy;
  } cases[] = {
      {R"({"type": "KovoSLS", "style": "w", "color": [1, 2, 3, 4], "width": 0, "x": 1})",
       R"({"type":"KovoSLS","style":"w","color":[1,2,3,4],"width":1.0})"},
      {R"({"type": "kovoSLS", "style": "w"})", R"({"type":"kovoSLS","style":"w","color":null,"width":1.0})"},
      {R"({"type": "kovoSLS", "style": "w", "width": 2.5})",
       R"({"type":"kovoSLS","style":"w","color":null,"width":2.5})"},
  };
  JSONSerializerCarto w;
  for (const auto& c : cases) {
    ComPtr<IJSONObject> copy;
    ASSERT_EQ(w.CopyJSONSimpleLineJO(Parse(c.doc), &copy), S_OK) << c.doc;
    EXPECT_EQ(Text(copy), c.copy);
  }
  ComPtr<IJSONObject> copy;
  // Type and style are what the copy insists on: without a style, or with the type of another
  // symbol, it fails, whereas colour and width may be missing.
  EXPECT_EQ(w.CopyJSONSimpleLineJO(Parse(R"({"type": "kovoSLS"})"), &copy), E_FAIL);
  EXPECT_EQ(w.CopyJSONSimpleLineJO(Parse(R"({"type": "kovoSFS", "style": "w"})"), &copy), E_FAIL);
}

}  // namespace
