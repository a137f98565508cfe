// The words of symbol documents: type words for both dispatches, the style words of the three
// simple symbols, and the alignment, weight and decoration words of text symbols and fonts.
#include "support/SymbolJSON.h"

namespace {
using namespace symboltest;

// A word in another case or with extra letters is unsupported, and the message quotes it; an empty
// word leaves nothing between the colon and the full stop. A type that is not text counts as
// missing. The "kovoPMS" and "kovoPFS" rows fail too, but their messages are about "url" and
// "contentType", which shows that the type word itself was recognised.
TEST(SymbolWords, ReaderMatchesTypeWordsExactly) {
  struct Case {
    const char* doc;
    HRESULT hr;
    const char16_t* message;  // null: nothing recorded
  } cases[] = {
      {R"({"type": "kovoSMS", "style": "kovoSMSCircle"})", S_OK, nullptr},
      {R"({"type": "kovoSLS", "style": "kovoSLSSolid"})", S_OK, nullptr},
      {R"({"type": "kovoSFS", "style": "kovoSFSSolid"})", S_OK, nullptr},
      {R"({"type": "kovoTS", "color": [0, 0, 0, 255]})", S_OK, nullptr},
      {R"({"type": "kovoPMS"})", E_INVALIDARG, u"Missing 'url' in symbol."},
      {R"({"type": "kovoPFS", "imageData": "AAAA"})", E_INVALIDARG, u"Missing or invalid 'contentType' in symbol."},
      {R"({"type": "kovosms", "style": "kovoSMSCircle"})", E_INVALIDARG, u"Unsupported 'type' in symbol: kovosms."},
      {R"({"type": "kovoSMSX"})", E_INVALIDARG, u"Unsupported 'type' in symbol: kovoSMSX."},
      {R"({"type": ""})", E_INVALIDARG, u"Unsupported 'type' in symbol: ."},
      {R"({"type": 7})", E_INVALIDARG, u"Missing 'type' in symbol."},
      {R"({"style": "kovoSMSCircle"})", E_INVALIDARG, u"Missing 'type' in symbol."},
  };
  // A new reader for each row keeps the messages of one document out of the next one's list.
  for (const auto& c : cases) {
    Reader r;
    ComPtr<ISymbol> symbol;
    EXPECT_EQ(r.ToISymbol(Parse(c.doc), &symbol), c.hr) << c.doc;
    EXPECT_EQ(static_cast<bool>(symbol), c.hr == S_OK) << c.doc;
    EXPECT_EQ(r.Messages(), c.message ? Messages{c.message} : Messages{}) << c.doc;
  }
}

TEST(SymbolWords, ReaderRefusesNullArguments) {
  Reader r;
  ComPtr<ISymbol> symbol;
  EXPECT_EQ(r.ToISymbol(nullptr, &symbol), E_INVALIDARG);
  // This document has no style, yet no message is recorded: the result pointer is checked before
  // the document is read.
  EXPECT_EQ(r.ToISymbol(Parse(R"({"type": "kovoSMS"})"), nullptr), E_POINTER);
  EXPECT_TRUE(r.Messages().empty());
}

// Copying is looser than reading: type words match in any case and the style word "x" passes
// unexamined. What a type requires still counts, so "kovoPMS" fails here for want of its members
// and not for its word, while "KOVOPFS" with a url and a content type is copied.
TEST(SymbolWords, CopyMatchesTypeWordsInAnyCase) {
  struct Case {
    const char* doc;
    HRESULT hr;
  } cases[] = {
      {R"({"type": "KOVOSMS", "style": "x"})", S_OK},
      {R"({"type": "kovosls", "style": "x"})", S_OK},
      {R"({"type": "KovoSfs", "style": "x"})", S_OK},
      {R"({"type": "kovots"})", S_OK},
      {R"({"type": "kovoPMS"})", E_FAIL},
      {R"({"type": "KOVOPFS", "url": "u", "contentType": "image/png"})", S_OK},
      {R"({"type": "kovoXYZ"})", E_FAIL},
      {R"({"type": ""})", E_FAIL},
      {R"({"style": "kovoSMSCircle"})", E_FAIL},
  };
  JSONSerializerCarto w;
  for (const auto& c : cases) {
    ComPtr<IJSONObject> copy;
    EXPECT_EQ(w.CopyJSONSymbolJO(Parse(c.doc), &copy), c.hr) << c.doc;
    EXPECT_EQ(static_cast<bool>(copy), c.hr == S_OK) << c.doc;
  }
  ComPtr<IJSONObject> copy;
  EXPECT_EQ(w.CopyJSONSymbolJO(nullptr, &copy), E_INVALIDARG);
  // Without its style this marker would fail with E_FAIL, so E_POINTER shows that the result
  // pointer is checked first.
  EXPECT_EQ(w.CopyJSONSymbolJO(Parse(R"({"type": "kovoSMS"})"), nullptr), E_POINTER);
}

// Every word of the three tables, then words each table refuses: other case, other length, the
// triangle (caught before the table by the marker reader) and the inside frame's neighbours.
TEST(SymbolWords, StyleTables) {
  // Two fill words, "kovoSFSNull" and "kovoSFSHollow", share the value 1, so a style can't be
  // turned back into one certain word. The refused words include one that differs by a trailing
  // space and one that continues a valid word, so neither trimming nor prefix matching is allowed.
  struct Case {
    const char16_t* word;
    int table;      // 0 marker, 1 line, 2 fill
    int32_t value;  // -1: refused
  } cases[] = {
      {u"kovoSMSCircle", 0, 0},
      {u"kovoSMSSquare", 0, 1},
      {u"kovoSMSCross", 0, 2},
      {u"kovoSMSX", 0, 3},
      {u"kovoSMSDiamond", 0, 4},
      {u"kovoSLSSolid", 1, 0},
      {u"kovoSLSDash", 1, 1},
      {u"kovoSLSDot", 1, 2},
      {u"kovoSLSDashDot", 1, 3},
      {u"kovoSLSDashDotDot", 1, 4},
      {u"kovoSLSNull", 1, 5},
      {u"kovoSLSInsideFrame", 1, 6},
      {u"kovoSFSSolid", 2, 0},
      {u"kovoSFSNull", 2, 1},
      {u"kovoSFSHollow", 2, 1},
      {u"kovoSFSHorizontal", 2, 2},
      {u"kovoSFSVertical", 2, 3},
      {u"kovoSFSForwardDiagonal", 2, 4},
      {u"kovoSFSBackwardDiagonal", 2, 5},
      {u"kovoSFSCross", 2, 6},
      {u"kovoSFSDiagonalCross", 2, 7},
      {u"kovosmscircle", 0, -1},
      {u"kovoSMSTriangle", 0, -1},
      {u"kovoSMSStar", 0, -1},
      {u"kovoSMSCircle ", 0, -1},
      {u"kovoSLSsolid", 1, -1},
      {u"kovoSFSCrossing", 2, -1},
      {u"", 2, -1},
  };
  for (const auto& c : cases) {
    Reader r;
    // 99 belongs to none of the tables. A conversion that wrote a fallback style for a refused
    // word would replace it and fail the check below.
    int32_t value = 99;
    HRESULT hr = E_FAIL;
    // Each table has its own enum type, so the style is held in a variable of that type, seeded
    // with 99, and then widened to the common integer for comparison.
    if (c.table == 0) {
      auto s = static_cast<kovoSimpleMarkerStyle>(99);
      hr = r.ToSimpleMarkerStyle(c.word, s);
      value = s;
    } else if (c.table == 1) {
      auto s = static_cast<kovoSimpleLineStyle>(99);
      hr = r.ToSimpleLineStyle(c.word, s);
      value = s;
    } else {
      auto s = static_cast<kovoSimpleFillStyle>(99);
      hr = r.ToSimpleFillStyle(c.word, s);
      value = s;
    }
    // The words are UTF-16; converting them to UTF-8 lets them be streamed into the failure text.
    std::string label = String(c.word).ToUtf8();
    if (c.value >= 0) {
      EXPECT_EQ(hr, S_OK) << label;
      EXPECT_EQ(value, c.value) << label;
      EXPECT_TRUE(r.Messages().empty()) << label;
    } else {
      EXPECT_EQ(hr, E_INVALIDARG) << label;
      EXPECT_EQ(value, 99) << label << ": a refused word leaves the style";
      // The message repeats the word exactly as given, trailing space included, and an empty word
      // leaves the place before the full stop empty.
      EXPECT_EQ(r.Messages(), Messages{u"Unsupported 'style' in symbol: " + std::u16string(c.word) + u"."}) << label;
    }
  }
}

// Words match in any case. The middle position is spelled differently on the two axes: "center"
// horizontally, "middle" vertically, so a vertical "center" is unknown. Unknown words and values
// that are not text leave left and baseline, the same as giving no member, and do not fail the
// symbol.
TEST(SymbolWords, TextAlignmentWords) {
  struct Case {
    const char* member;  // members added to a black text symbol
    kovoTextHorizontalAlignment horizontal;
    kovoTextVerticalAlignment vertical;
  } cases[] = {
      {"", kovoTHALeft, kovoTVABaseline},
      {R"("horizontalAlignment": "right", "verticalAlignment": "top")", kovoTHARight, kovoTVATop},
      {R"("horizontalAlignment": "CENTER", "verticalAlignment": "Middle")", kovoTHACenter, kovoTVACenter},
      {R"("horizontalAlignment": "justify", "verticalAlignment": "bottom")", kovoTHAFull, kovoTVABottom},
      {R"("horizontalAlignment": "left", "verticalAlignment": "baseline")", kovoTHALeft, kovoTVABaseline},
      {R"("horizontalAlignment": "centre", "verticalAlignment": "center")", kovoTHALeft, kovoTVABaseline},
      {R"("horizontalAlignment": 2, "verticalAlignment": null)", kovoTHALeft, kovoTVABaseline},
  };
  for (const auto& c : cases) {
    std::string doc =
        std::string(R"({"type": "kovoTS", "color": [0, 0, 0, 255])") + (*c.member ? ", " : "") + c.member + "}";
    Reader r;
    ComPtr<ITextSymbol> text = r.Read<ITextSymbol>(doc);
    ASSERT_TRUE(text) << doc;
    EXPECT_EQ(Get(&ITextSymbol::get_HorizontalAlignment, text), c.horizontal) << doc;
    EXPECT_EQ(Get(&ITextSymbol::get_VerticalAlignment, text), c.vertical) << doc;
  }
}

// Weight words match in any case and become numbers: "Lighter" 300, "normal" 400, "bold" 700,
// "BOLDER" 800. A number given as text, such as "600", is not a weight word and leaves 400.
// "oblique" is not taken for italic. Words that aren't known don't fail the font.
TEST(SymbolWords, FontWeightStyleAndDecorationWords) {
  struct Case {
    const char* members;
    SHORT weight;
    BOOL italic, underline, strike;
  } cases[] = {
      {"", 400, FALSE, FALSE, FALSE},
      {R"("weight": "bold")", 700, FALSE, FALSE, FALSE},
      {R"("weight": "BOLDER")", 800, FALSE, FALSE, FALSE},
      {R"("weight": "Lighter")", 300, FALSE, FALSE, FALSE},
      {R"("weight": "normal")", 400, FALSE, FALSE, FALSE},
      {R"("weight": "600")", 400, FALSE, FALSE, FALSE},
      {R"("style": "ITALIC")", 400, TRUE, FALSE, FALSE},
      {R"("style": "oblique")", 400, FALSE, FALSE, FALSE},
      {R"("decoration": "underline")", 400, FALSE, TRUE, FALSE},
      {R"("decoration": "Line-Through")", 400, FALSE, FALSE, TRUE},
      {R"("decoration": "none")", 400, FALSE, FALSE, FALSE},
  };
  for (const auto& c : cases) {
    std::string doc = std::string("{") + c.members + "}";
    Reader r;
    ComPtr<IFontDisp> disp;
    // ToFont is called directly, so no text symbol is involved. The first row shows that even an
    // empty description yields a font, upright and of weight 400.
    ASSERT_EQ(r.ToFont(Parse(doc), &disp), S_OK) << doc;
    ComPtr<IFont> font = disp.As<IFont>();
    ASSERT_TRUE(font);
    EXPECT_EQ(Get(&IFont::get_Weight, font), c.weight) << doc;
    EXPECT_EQ(Get(&IFont::get_Italic, font), c.italic) << doc;
    EXPECT_EQ(Get(&IFont::get_Underline, font), c.underline) << doc;
    EXPECT_EQ(Get(&IFont::get_Strikethrough, font), c.strike) << doc;
  }
}

}  // namespace
