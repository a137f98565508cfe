// Renderer documents: dispatch and its refusals, the three renderers with their rotation,
// normalization and exclusion class, and the simple renderer written back.
#include "support/RendererJSON.h"

namespace {
using namespace renderertest;

// Each refusal must return E_INVALIDARG, record exactly the one expected message and leave the
// output pointer alone. The row with "Simple" shows that the type is matched with its letter case,
// and that an unknown type is reported before the other members matter.
TEST(RendererJSON, RefusedDocumentsRecordARendererMessageAndHandOutNothing) {
  struct Case {
    std::string doc;
    std::string message;
  } cases[] = {
      {R"({})", "Missing 'type' in renderer."},
      {R"({"type": "Simple", "symbol": {}, "rotationExpression": "[a]"})", "Unsupported 'type' in renderer: Simple."},
      {R"({"type": "simple"})", "Missing 'symbol' in simple renderer."},
      {R"({"type": "simple", "symbol": null})", "Missing 'symbol' in simple renderer."},
      {R"({"type": "uniqueValue"})", "Missing 'field' in renderer."},
      {R"({"type": "uniqueValue", "field1": "", "field2": ""})", "Missing 'field' in renderer."},
      {R"({"type": "uniqueValue", "field1": "a", "field3": "c"})", "Missing 'fieldDelimiter' in unique value renderer."},
      {R"({"type": "uniqueValue", "field1": "a", "field2": "b", "fieldDelimiter": ""})",
       "Missing 'fieldDelimiter' in unique value renderer."},
      {R"({"type": "classBreaks", "classBreakInfos": []})", "Missing 'field' in renderer."},
  };
  for (const auto& c : cases) {
    Reader r;
    // The output starts out pointing at a real object and not at null, so a reader that clears or
    // replaces it on failure is noticed. The raw pointer adds no reference; the sentinel keeps the
    // object alive.
    ComPtr<IFeatureRenderer> sentinel;
    ASSERT_EQ(S_OK, CreateObject(kSimpleRendererClass, &sentinel));
    IFeatureRenderer* out = sentinel.Get();
    EXPECT_EQ(E_INVALIDARG, r.ToIFeatureRendererEx(Parse(c.doc), StandardSyntax(), &out)) << c.doc;
    EXPECT_EQ(sentinel.Get(), out) << c.doc;
    EXPECT_EQ(c.message, r.RendererMessages()) << c.doc;
  }
  Reader r;
  IFeatureRenderer* out = nullptr;
  // A null document or a null output is a caller's mistake and gives E_POINTER, unlike the
  // E_INVALIDARG for a document with bad contents.
  EXPECT_EQ(E_POINTER, r.ToIFeatureRenderer(nullptr, &out));
  EXPECT_EQ(E_POINTER, r.ToIFeatureRenderer(Parse(R"({"type": "simple", "symbol": {}})"), nullptr));
}

TEST(RendererJSON, SimpleRendererTakesItsSymbolAndTexts) {
  Reader r;
  auto s = r.Read<ISimpleRenderer>(R"({"type": "simple", "symbol": )" + kMarker +
                                   R"(, "label": "All", "description": "every feature"})");
  ASSERT_TRUE(s);
  ComPtr<ISymbol> symbol;
  s->get_Symbol(&symbol);
  // The size below is read through IMarkerSymbol, so the kind is asserted first. The 4.0 is the
  // size written in kMarker.
  ASSERT_TRUE(symbol.As<ISimpleMarkerSymbol>());
  EXPECT_EQ(4.0, Get(&IMarkerSymbol::get_Size, symbol.As<IMarkerSymbol>()));
  EXPECT_EQ("All", TextOf(&ISimpleRenderer::get_Label, s));
  EXPECT_EQ("every feature", TextOf(&ISimpleRenderer::get_Description, s));
  EXPECT_EQ(0, r.MessageCount());
}

// A symbol that is present but can't be converted is no reason to refuse the renderer: Read still
// expects S_OK. This differs from a missing or null symbol, which fails the whole document.
TEST(RendererJSON, ARefusedSymbolLeavesTheRendererWithoutOneAndASymbolMessage) {
  Reader r;
  auto s = r.Read<ISimpleRenderer>(R"({"type": "simple", "symbol": )" + kBadSymbol + "}");
  ASSERT_TRUE(s);
  ComPtr<ISymbol> symbol;
  s->get_Symbol(&symbol);
  EXPECT_FALSE(symbol);
  EXPECT_EQ(1, r.MessageCount());
  EXPECT_EQ("", r.RendererMessages());  // the symbol's message is not a renderer message
}

// Fields are packed in the order field1, field2, field3, whatever their order in the document.
// With field1 "A" and field3 "C" the renderer gets A at index 0 and C at index 1, with no empty
// slot for field2. One field needs no delimiter, but a given one is kept, as the "/" row shows.
TEST(RendererJSON, UniqueValueFieldsGoToIndexesWithoutGaps) {
  struct Case {
    std::string members;
    std::vector<std::string> fields;
    std::string delimiter;
  } cases[] = {
      {R"("field1": "A")", {"A"}, ""},
      {R"("field3": "C")", {"C"}, ""},
      {R"("field1": "A", "field3": "C", "fieldDelimiter": ", ")", {"A", "C"}, ", "},
      {R"("field3": "C", "field1": "A", "field2": "B", "fieldDelimiter": "|")", {"A", "B", "C"}, "|"},
      {R"("field2": "B", "fieldDelimiter": "/")", {"B"}, "/"},
  };
  for (const auto& c : cases) {
    Reader r;
    auto u = r.Read<IUniqueValueRenderer>(R"({"type": "uniqueValue", )" + c.members + "}");
    ASSERT_TRUE(u) << c.members;
    std::vector<std::string> fields;
    for (LONG i = 0, n = Get(&IUniqueValueRenderer::get_FieldCount, u); i < n; ++i) {
      BString f;
      u->get_Field(i, &f);
      fields.push_back(f.ToString().ToUtf8());
    }
    EXPECT_EQ(c.fields, fields) << c.members;
    EXPECT_EQ(c.delimiter, TextOf(&IUniqueValueRenderer::get_FieldDelimiter, u)) << c.members;
  }
}

// Of the eight entries three remain. 5 and null are not objects, "2" has a refused symbol and "3"
// has none, so these are skipped without failing the read. The second "1" comes after a usable
// first one and neither adds a value nor overwrites it, which leaves 1, 4, 5.
TEST(RendererJSON, UniqueValueEntriesKeepArrayOrderAndSkipWhatCannotBeDrawn) {
  Reader r;
  auto u = r.Read<IUniqueValueRenderer>(R"({"type": "uniqueValue", "field1": "kind",
      "defaultSymbol": )" + kFill + R"(, "defaultLabel": "Other", "uniqueValueInfos": [
        {"value": "1", "label": "one", "description": "first", "symbol": )" + kMarker + R"(},
        5, null,
        {"value": "2", "label": "refused symbol", "symbol": )" + kBadSymbol + R"(},
        {"value": "3", "label": "no symbol"},
        {"value": "4", "symbol": )" + kLine + R"(},
        {"value": "1", "label": "again", "description": "repeated", "symbol": )" + kFill + R"(},
        {"value": "5", "label": "five", "symbol": )" + kFill + R"(}]})");
  ASSERT_TRUE(u);
  std::vector<std::string> values;
  for (LONG i = 0, n = Get(&IUniqueValueRenderer::get_ValueCount, u); i < n; ++i) {
    BString v;
    u->get_Value(i, &v);
    values.push_back(v.ToString().ToUtf8());
  }
  EXPECT_EQ((std::vector<std::string>{"1", "4", "5"}), values);
  struct Entry {
    const char16_t* value;
    std::string label, description;
    // Tells the two "1" entries apart: the first has a marker and the repeated one a fill, so true
    // for "1" proves that the first symbol was kept.
    bool marker;
  } entries[] = {{u"1", "one", "first", true}, {u"4", "", "", false}, {u"5", "five", "", false}};
  for (const auto& e : entries) {
    // Labels, descriptions, headings and symbols are looked up by value and not by index. No entry
    // in the document names a heading, so it has to come back empty.
    BString label, description, heading;
    ComPtr<ISymbol> symbol;
    u->get_Label(e.value, &label);
    u->get_Description(e.value, &description);
    u->get_Heading(e.value, &heading);
    u->get_Symbol(e.value, &symbol);
    EXPECT_EQ(e.label, label.ToString().ToUtf8());
    EXPECT_EQ(e.description, description.ToString().ToUtf8());
    EXPECT_TRUE(heading.IsEmpty());
    ASSERT_TRUE(symbol);
    EXPECT_EQ(e.marker, static_cast<bool>(symbol.As<ISimpleMarkerSymbol>()));
  }
  ComPtr<ISymbol> fallback;
  u->get_DefaultSymbol(&fallback);
  EXPECT_TRUE(fallback.As<ISimpleFillSymbol>());
  // The flag is set along with the symbol; the document has no member of its own for it.
  EXPECT_EQ(VARIANT_TRUE, Get(&IUniqueValueRenderer::get_UseDefaultSymbol, u));
  EXPECT_EQ("Other", TextOf(&IUniqueValueRenderer::get_DefaultLabel, u));
}

// Covers an absent default symbol and a refused one. Both must leave the use flag off, or the
// renderer would claim a default symbol it doesn't have.
TEST(RendererJSON, UniqueValueDefaultSymbolOnlyWhenItConverts) {
  for (const std::string& member : {std::string(), R"(, "defaultSymbol": )" + kBadSymbol}) {
    Reader r;
    auto u = r.Read<IUniqueValueRenderer>(R"({"type": "uniqueValue", "field1": "kind")" + member + "}");
    ASSERT_TRUE(u);
    ComPtr<ISymbol> fallback;
    u->get_DefaultSymbol(&fallback);
    EXPECT_FALSE(fallback) << member;
    EXPECT_EQ(VARIANT_FALSE, Get(&IUniqueValueRenderer::get_UseDefaultSymbol, u)) << member;
  }
}

// Breaks, labels, low bounds and whether each class has a symbol.
struct Classes {
  std::vector<double> breaks, lows;
  std::vector<std::string> labels;
  std::vector<bool> symbols;
  // Compares all four lists, so a class too many or too few fails as well as a wrong value.
  bool operator==(const Classes&) const = default;
};
// Gathers the classes by index from two interfaces of the same object, since the low bounds are
// read through IClassBreaksUIProperties and the rest through IClassBreaksRenderer.
Classes ClassesOf(IClassBreaksRenderer* r) {
  Classes c;
  ComPtr<IClassBreaksUIProperties> ui = ComPtr<IClassBreaksUIProperties>::QueryFrom(r);
  for (LONG i = 0, n = Get(&IClassBreaksRenderer::get_BreakCount, r); i < n; ++i) {
    // No case expects -1, so a getter that fails without writing shows up as a wrong value and
    // can't pass for the default 0.
    double b = -1, low = -1;
    BString label;
    ComPtr<ISymbol> symbol;
    r->get_Break(i, &b);
    ui->get_LowBreak(i, &low);
    r->get_Label(i, &label);
    r->get_Symbol(i, &symbol);
    c.breaks.push_back(b);
    c.lows.push_back(low);
    c.labels.push_back(label.ToString().ToUtf8());
    c.symbols.push_back(static_cast<bool>(symbol));
  }
  return c;
}

// The first low bound is minValue, and each later one is the break stored for the class before it:
// 1, 10, 20 for breaks 10, 20, 30. A class without a symbol, or an element that is no object,
// still takes up its index but keeps break 0 and an empty label. So in the second case the third
// class gets low bound 0, not 20. A refused symbol is different: break 30 and label "c" are still
// taken.
TEST(RendererJSON, ClassBreaksTakeLowBoundsFromThePreviousClass) {
  struct Case {
    const char* what;
    std::string members;
    Classes expected;
  } cases[] = {
      {"three classes", R"("minValue": 1, "classBreakInfos": [
          {"classMaxValue": 10, "label": "a", "symbol": )" + kFill + R"(},
          {"classMaxValue": 20, "label": "b", "symbol": )" + kFill + R"(},
          {"classMaxValue": 30, "label": "c", "symbol": )" + kFill + R"(}])",
       {{10, 20, 30}, {1, 10, 20}, {"a", "b", "c"}, {true, true, true}}},
      {"a class without a symbol keeps the defaults", R"("minValue": 1, "classBreakInfos": [
          {"classMaxValue": 10, "label": "a", "symbol": )" + kFill + R"(},
          {"classMaxValue": 20, "label": "b"},
          {"classMaxValue": 30, "label": "c", "symbol": )" + kBadSymbol + R"(}])",
       {{10, 0, 30}, {1, 10, 0}, {"a", "", "c"}, {true, false, false}}},
      {"without minValue the first low bound is the renderer's minimum", R"("classBreakInfos": [
          {"classMaxValue": 10, "symbol": )" + kFill + R"(}, 3])",
       {{10, 0}, {0, 10}, {"", ""}, {true, false}}},
  };
  for (const auto& c : cases) {
    Reader r;
    auto b = r.Read<IClassBreaksRenderer>(R"({"type": "classBreaks", "field": "pop", )" + c.members + "}");
    ASSERT_TRUE(b) << c.what;
    EXPECT_EQ("pop", TextOf(&IClassBreaksRenderer::get_Field, b)) << c.what;
    EXPECT_TRUE(c.expected == ClassesOf(b)) << c.what;
  }
}

// A field without a type means normalizing by field, while a given type wins over that: with
// "area" and the log type the result is by log. Type names match in any letter case, an unknown
// one counts as no normalization, and the total stays 1 unless the document gives it.
TEST(RendererJSON, ClassBreaksNormalization) {
  struct Case {
    std::string members;
    kovoDataNormalization type;
    std::string field;
    double total;
  } cases[] = {
      {"", kovoNormalizeByNothing, "", 1},
      {R"("normalizationField": "area")", kovoNormalizeByField, "area", 1},
      {R"("normalizationField": "area", "normalizationType": "kovoNormalizeByLog")", kovoNormalizeByLog, "area", 1},
      {R"("normalizationType": "KOVONORMALIZEBYPERCENTOFTOTAL", "normalizationTotal": 50)",
       kovoNormalizeByPercentOfTotal, "", 50},
      {R"("normalizationType": "kovoNormalizeByPercentOfTotal")", kovoNormalizeByPercentOfTotal, "", 1},
      {R"("normalizationType": "kovoNormalizeByField")", kovoNormalizeByField, "", 1},
      {R"("normalizationType": "kovoNormalizeBySomething")", kovoNormalizeByNothing, "", 1},
  };
  for (const auto& c : cases) {
    Reader r;
    // The comma is added only when there are members, since a trailing one would make the first
    // document invalid JSON.
    std::string doc = R"({"type": "classBreaks", "field": "pop")" + (c.members.empty() ? "" : ", " + c.members) + "}";
    auto n = r.Read<IDataNormalization>(doc);
    ASSERT_TRUE(n) << doc;
    EXPECT_EQ(c.type, Get(&IDataNormalization::get_NormalizationType, n)) << doc;
    EXPECT_EQ(c.field, TextOf(&IDataNormalization::get_NormalizationField, n)) << doc;
    EXPECT_EQ(c.total, Get(&IDataNormalization::get_NormalizationTotal, n)) << doc;
  }
}

// The exclusion class is shown when there is a default symbol or when a class has its own lower
// bound. The clause is built separately, so it can be empty while the class is still shown with
// its symbol and label.
TEST(RendererJSON, ClassBreaksExclusionClass) {
  const std::string classes = R"("classBreakInfos": [{"classMaxValue": 10, "symbol": )" + kFill + "}]";
  // Selects what no class covers, here with bounds 0 and 10: a pop of 12 fails the upper test, so
  // NOT makes the clause true, while 5 passes both and is left out. Nulls need their own test,
  // because comparing with NULL is never true in SQL.
  const std::string clause = R"("pop" IS NULL OR (NOT ("pop" >= 0 AND "pop" <= 10)))";
  struct Case {
    const char* what;
    std::string members;
    // False passes a null syntax. The clause then stays empty, but the read succeeds and the other
    // exclusion settings are still made.
    bool withSyntax;
    bool shown;
    bool symbol;
    // In the last case neither minValue nor classMinValue is given, so the lower end of the range
    // is unknown and an empty clause is expected even with a syntax.
    std::string clause, label;
  } cases[] = {
      {"no default symbol and no lower bounds", R"("minValue": 0, )" + classes, true, false, false, "", ""},
      {"a default symbol", R"("minValue": 0, "defaultLabel": "Other", "defaultSymbol": )" + kMarker + ", " + classes,
       true, true, true, clause, "Other"},
      {"a default symbol without a syntax", R"("minValue": 0, "defaultLabel": "Other", "defaultSymbol": )" + kMarker +
                                                ", " + classes,
       false, true, true, "", "Other"},
      {"a lower bound and no default symbol",
       R"("classBreakInfos": [{"classMinValue": 0, "classMaxValue": 10, "symbol": )" + kFill + "}]", true, true, false,
       clause, ""},
      {"a clause that can't be built", R"("defaultSymbol": )" + kMarker + ", " + classes, true, true, true, "", ""},
  };
  for (const auto& c : cases) {
    Reader r;
    auto e = r.Read<IDataExclusion>(R"({"type": "classBreaks", "field": "pop", )" + c.members + "}",
                                    c.withSyntax ? StandardSyntax().Get() : nullptr);
    ASSERT_TRUE(e) << c.what;
    ComPtr<ISymbol> symbol;
    e->get_ExclusionSymbol(&symbol);
    EXPECT_EQ(c.shown ? VARIANT_TRUE : VARIANT_FALSE, Get(&IDataExclusion::get_ShowExclusionClass, e)) << c.what;
    EXPECT_EQ(c.symbol, static_cast<bool>(symbol)) << c.what;
    EXPECT_EQ(c.clause, TextOf(&IDataExclusion::get_ExclusionClause, e)) << c.what;
    EXPECT_EQ(c.label, TextOf(&IDataExclusion::get_ExclusionLabel, e)) << c.what;
  }
}

// Runs each row against all three kinds, 15 documents in total, since rotation has to be read
// alike for each. The Z axis is set only when both an expression and a type are given. An empty or
// absent type leaves arithmetic rotation and axes 0, and an empty expression makes even a
// "geographic" type go unused.
TEST(RendererJSON, RotationOfEveryRendererKind) {
  struct Case {
    std::string members;
    std::string expression;
    kovoRotationType type;
    LONG axes;
  } cases[] = {
      {R"("rotationExpression": "[Angle]", "rotationType": "GEOGRAPHIC")", "[Angle]", kovoRotateSymbolGeographic,
       kovoRotationAxisZ},
      {R"("rotationExpression": "[Angle] + 90", "rotationType": "arithmetic")", "[Angle] + 90",
       kovoRotateSymbolArithmetic, kovoRotationAxisZ},
      {R"("rotationExpression": "[Angle]", "rotationType": "")", "[Angle]", kovoRotateSymbolArithmetic, 0},
      {R"("rotationExpression": "[Angle]")", "[Angle]", kovoRotateSymbolArithmetic, 0},
      {R"("rotationExpression": "", "rotationType": "geographic")", "", kovoRotateSymbolArithmetic, 0},
  };
  // The documents are left open on purpose: the loop adds the rotation members and the closing
  // brace.
  const std::string kinds[] = {
      R"({"type": "simple", "symbol": )" + kMarker,
      R"({"type": "uniqueValue", "field1": "a")",
      R"({"type": "classBreaks", "field": "a")",
  };
  for (const auto& kind : kinds) {
    for (const auto& c : cases) {
      Reader r;
      std::string doc = kind + ", " + c.members + "}";
      auto rotation = r.Read<IRotationRenderer>(doc);
      ASSERT_TRUE(rotation) << doc;
      BString x, y, z;
      rotation->GetRotationExpressions(&x, &y, &z);
      // The document has a single expression and it goes to Z, so X and Y must stay empty.
      EXPECT_TRUE(x.IsEmpty() && y.IsEmpty()) << doc;
      EXPECT_EQ(c.expression, z.ToString().ToUtf8()) << doc;
      EXPECT_EQ(c.type, Get(&IRotationRenderer::get_RotationType, rotation)) << doc;
      EXPECT_EQ(c.axes, Get(&IRotationRenderer::get_RotationAxes, rotation)) << doc;
    }
  }
}

// Expects the exact text, so both the members and their order (type, symbol, label, description)
// are fixed. The input puts the symbol last, which shows that the order comes from the writer and
// not from the document.
TEST(RendererJSON, SimpleRendererWrittenBackInMemberOrder) {
  JSONSerializerCarto writer;
  for (const std::string& symbolDoc : {kMarker, kLine, kFill}) {
    Reader r;
    auto s = r.Read<ISimpleRenderer>(R"({"type": "simple", "label": "L", "description": "D", "symbol": )" +
                                     symbolDoc + "}");
    ASSERT_TRUE(s);
    ComPtr<ISymbol> symbol;
    s->get_Symbol(&symbol);
    // The same symbol is written by itself with the writer for its kind, and that text must
    // reappear unchanged inside the renderer. This keeps the test free of the symbol format's
    // details.
    ComPtr<IJSONObject> alone = Parse("{}");
    if (auto m = symbol.As<ISimpleMarkerSymbol>()) writer.QueryJSONSimpleMarkerJO(m, alone);
    if (auto l = symbol.As<ISimpleLineSymbol>()) writer.QueryJSONSimpleLineJO(l, alone);
    if (auto f = symbol.As<ISimpleFillSymbol>()) writer.QueryJSONSimpleFillJO(f, alone);
    ComPtr<IJSONObject> json = Parse("{}");
    EXPECT_EQ(S_OK, writer.QueryJSONSimpleRendererJO(s, json));
    EXPECT_EQ(R"({"type":"simple","symbol":)" + Text(alone) + R"(,"label":"L","description":"D"})", Text(json));
  }
}

// The type is written before the symbol is looked at, so after E_FAIL the object still holds
// {"type":"simple"}. A caller can't take a failed write for an untouched object.
TEST(RendererJSON, SimpleRendererWriterRefusals) {
  JSONSerializerCarto writer;
  ComPtr<ISimpleRenderer> s;
  ASSERT_EQ(S_OK, CreateObject(kSimpleRendererClass, &s));
  ComPtr<IJSONObject> json = Parse("{}");
  EXPECT_EQ(E_FAIL, writer.QueryJSONSimpleRendererJO(s, json));  // no symbol
  EXPECT_EQ(R"({"type":"simple"})", Text(json));

  // A symbol is present this time, but of a kind the simple renderer writer can't express, and the
  // outcome is the same as with none.
  ComPtr<ISymbol> character;
  ASSERT_EQ(S_OK, CreateObject(CLSID_CharacterMarkerSymbol, &character));
  s->putref_Symbol(character);
  json = Parse("{}");
  EXPECT_EQ(E_FAIL, writer.QueryJSONSimpleRendererJO(s, json));
  EXPECT_EQ(R"({"type":"simple"})", Text(json));

  // A new object is needed here, as the failed write above left a type behind. A null renderer
  // gives S_FALSE and must add nothing.
  json = Parse("{}");
  EXPECT_EQ(S_FALSE, writer.QueryJSONSimpleRendererJO(nullptr, json));
  EXPECT_EQ("{}", Text(json));
  // The renderer still holds the character symbol that gave E_FAIL above, so E_POINTER shows that
  // a null target is reported ahead of the symbol.
  EXPECT_EQ(E_POINTER, writer.QueryJSONSimpleRendererJO(s, nullptr));
}

}  // namespace
