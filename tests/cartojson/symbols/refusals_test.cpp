// What each symbol reader refuses or records: the result, whether a symbol comes out, and the
// messages after. Every message of these readers is a symbol message (flag true), so the
// renderer-only listing stays empty.
#include "support/SymbolJSON.h"

namespace {
using namespace symboltest;

// The messages are compared as a whole list, so an extra, missing or reordered one fails the row.
// S_OK with messages is a normal outcome: the symbol was made, but something in its document was
// refused.
struct Case {
  const char* doc;
  HRESULT hr;
  Messages messages;
};

// Runs one document through the public entry with a new reader, so the messages belong to that
// document alone. A symbol must come out exactly when the result is S_OK.
void Check(const Case& c) {
  Reader r;
  ComPtr<ISymbol> symbol;
  EXPECT_EQ(r.ToISymbol(Parse(c.doc), &symbol), c.hr) << c.doc;
  EXPECT_EQ(static_cast<bool>(symbol), c.hr == S_OK) << c.doc;
  EXPECT_EQ(r.Messages(), c.messages) << c.doc;
  BString renderers;
  // The listing is asked for when something was recorded. It must then succeed and still be empty,
  // which shows that the recorded messages were kept apart from renderer messages.
  if (!c.messages.empty()) {
    EXPECT_EQ(r.GetErrorMessages(nullptr, 0, &renderers), S_OK);
    EXPECT_EQ(renderers.ToString(), u"") << c.doc;
  }
}

const char16_t kNoStyle[] = u"Missing 'style' in symbol.";

// A missing or empty style is the one thing here that fails a marker. An unknown style, size,
// width or colour part is recorded and the marker still comes out. Numbers appear in the messages
// in short form, as 0, -3 or -0.5, and colour messages name the channel at fault. A colour of
// three numbers is refused on its "a", reported as 255.
TEST(SymbolRefusals, Marker) {
  const Case cases[] = {
      {R"({"type": "kovoSMS"})", E_INVALIDARG, {kNoStyle}},
      {R"({"type": "kovoSMS", "style": ""})", E_INVALIDARG, {kNoStyle}},
      {R"({"type": "kovoSMS", "style": "kovoSMSStar"})", S_OK, {u"Unsupported 'style' in symbol: kovoSMSStar."}},
      {R"({"type": "kovoSMS", "style": "kovoSMSX", "size": 0})", S_OK, {u"Invalid size for marker symbol: 0."}},
      {R"({"type": "kovoSMS", "style": "kovoSMSX", "size": -3})", S_OK, {u"Invalid size for marker symbol: -3."}},
      {R"({"type": "kovoSMS", "style": "kovoSMSX", "size": -0.5})", S_OK, {u"Invalid size for marker symbol: -0.5."}},
      {R"({"type": "kovoSMS", "style": "kovoSMSX", "outline": {"width": -1}})",
       S_OK,
       {u"Invalid width for line symbol: -1."}},
      {R"({"type": "kovoSMS", "style": "kovoSMSX", "color": [0, 0, 256, 255]})",
       S_OK,
       {u"Invalid b value in color: 256."}},
      {R"({"type": "kovoSMS", "style": "kovoSMSX", "outline": {"color": [1, 2, 3]}})",
       S_OK,
       {u"Invalid a value in color: 255."}},
  };
  for (const auto& c : cases) Check(c);
}

// In the second case the size left after the outline is 2 - 2 = 0, yet the message quotes the 2
// written in the document. In the first, the refused width is not also taken off the size, so
// there is one message and not two.
TEST(SymbolRefusals, Triangle) {
  const Case cases[] = {
      {R"({"type": "kovoSMS", "style": "kovoSMSTriangle", "size": 10, "outline": {"color": [0, 0, 0, 255], "width": -1}})",
       S_OK,
       {u"Invalid width for line symbol: -1."}},
      {R"({"type": "kovoSMS", "style": "kovoSMSTriangle", "size": 2, "color": [1, 2, 3, 4], "outline": {"color": [0, 0, 0, 255], "width": 2}})",
       S_OK,
       {u"Invalid size for marker symbol: 2."}},
      {R"({"type": "kovoSMS", "style": "kovoSMSTriangle", "size": -1})",
       S_OK,
       {u"Invalid size for marker symbol: -1."}},
      {R"({"type": "kovoSMS", "style": "kovoSMSTriangle", "color": [256, 0, 0, 255]})",
       S_OK,
       {u"Invalid r value in color: 256."}},
  };
  for (const auto& c : cases) Check(c);
}

// Lines are stricter than markers: an unknown style or a negative width fails the symbol, while a
// bad colour is just recorded. "kovoSLSInsideFrame" is a word of the style table, but the line
// reader refuses it all the same. For "kovoSLSNull" the width is not judged, so -1 passes without
// a message.
TEST(SymbolRefusals, Line) {
  const Case cases[] = {
      {R"({"type": "kovoSLS", "width": 1})", E_INVALIDARG, {kNoStyle}},
      {R"({"type": "kovoSLS", "style": "kovoSLSInsideFrame"})",
       E_INVALIDARG,
       {u"Unsupported 'style' in symbol: kovoSLSInsideFrame."}},
      {R"({"type": "kovoSLS", "style": "kovoSLSWavy"})",
       E_INVALIDARG,
       {u"Unsupported 'style' in symbol: kovoSLSWavy."}},
      {R"({"type": "kovoSLS", "style": "kovoSLSSolid", "width": -1})",
       E_INVALIDARG,
       {u"Invalid width for line symbol: -1."}},
      {R"({"type": "kovoSLS", "style": "kovoSLSDash", "width": -2.5})",
       E_INVALIDARG,
       {u"Invalid width for line symbol: -2.5."}},
      {R"({"type": "kovoSLS", "style": "kovoSLSNull", "width": -1})", S_OK, {}},
      {R"({"type": "kovoSLS", "style": "kovoSLSSolid", "color": [0, -5, 0, 255]})",
       S_OK,
       {u"Invalid g value in color: -5."}},
  };
  for (const auto& c : cases) Check(c);
}

// The fill's own style must be valid, but a bad outline does not fail the fill: the line's message
// is recorded and the fill comes out. These outlines have no "type" and no complaint follows, so
// they are read as lines directly and not by their type word.
TEST(SymbolRefusals, Fill) {
  const Case cases[] = {
      {R"({"type": "kovoSFS", "color": [255, 0, 0, 255]})", E_INVALIDARG, {kNoStyle}},
      {R"({"type": "kovoSFS", "style": "kovoSFSDots"})",
       E_INVALIDARG,
       {u"Unsupported 'style' in symbol: kovoSFSDots."}},
      {R"({"type": "kovoSFS", "style": "kovoSFSSolid", "outline": {"style": "kovoSLSInsideFrame"}})",
       S_OK,
       {u"Unsupported 'style' in symbol: kovoSLSInsideFrame."}},
      {R"({"type": "kovoSFS", "style": "kovoSFSSolid", "outline": {"width": 1}})", S_OK, {kNoStyle}},
      {R"({"type": "kovoSFS", "style": "kovoSFSVertical", "color": [0, 0, 0, 999]})",
       S_OK,
       {u"Invalid a value in color: 999."}},
  };
  for (const auto& c : cases) Check(c);
}

// A text symbol can't do without its colour. A missing or null one fails silently, and one out of
// range fails with a message. Bad halo and background colours are recorded, and the text still
// comes out.
TEST(SymbolRefusals, Text) {
  const Case cases[] = {
      {R"({"type": "kovoTS", "font": {"size": 12}})", E_INVALIDARG, {}},
      {R"({"type": "kovoTS", "color": null})", E_INVALIDARG, {}},
      {R"({"type": "kovoTS", "color": [0, 0, 0, 256]})", E_INVALIDARG, {u"Invalid a value in color: 256."}},
      {R"({"type": "kovoTS", "color": [0, 0, 0, 255], "haloColor": [-1, 0, 0, 0]})",
       S_OK,
       {u"Invalid r value in color: -1."}},
      {R"({"type": "kovoTS", "color": [0, 0, 0, 255], "backgroundColor": [0, 0, 0]})",
       S_OK,
       {u"Invalid a value in color: 255."}},
  };
  for (const auto& c : cases) Check(c);
}

}  // namespace

namespace {
// An object the reader needs but cannot make fails the symbol with E_FAIL and no symbol, never a
// half-built one; the triangle's own parts fall back to the plain marker instead.
TEST(SymbolRefusals, ObjectsThatCannotBeMade) {
  // The style decides which objects are needed: a solid line needs a simple line symbol, a dotted
  // one a cartographic line and its template; a vertical fill needs a line fill, a crossed one a
  // multi-layer fill. The plain fill in the colour row has no "color", yet it still needs a colour
  // object.
  struct Case {
    CLSID failing;
    const char* doc;
    HRESULT hr;
  } cases[] = {
      {CLSID_SimpleMarkerSymbol, R"({"type": "kovoSMS", "style": "kovoSMSCircle"})", E_FAIL},
      {CLSID_SimpleLineSymbol, R"({"type": "kovoSLS", "style": "kovoSLSSolid"})", E_FAIL},
      {CLSID_CartographicLineSymbol, R"({"type": "kovoSLS", "style": "kovoSLSDot"})", E_FAIL},
      {CLSID_LineTemplate, R"({"type": "kovoSLS", "style": "kovoSLSDot"})", E_FAIL},
      {CLSID_SimpleFillSymbol, R"({"type": "kovoSFS", "style": "kovoSFSNull"})", E_FAIL},
      {CLSID_LineFillSymbol, R"({"type": "kovoSFS", "style": "kovoSFSVertical"})", E_FAIL},
      {CLSID_MultiLayerFillSymbol, R"({"type": "kovoSFS", "style": "kovoSFSCross"})", E_FAIL},
      {CLSID_TextSymbol, R"({"type": "kovoTS", "color": [0, 0, 0, 255]})", E_FAIL},
      {CLSID_CalloutBackground, R"({"type": "kovoTS", "color": [0, 0, 0, 255], "backgroundColor": [1, 1, 1, 1]})",
       E_FAIL},
      {CLSID_RgbColor, R"({"type": "kovoSFS", "style": "kovoSFSSolid"})", E_FAIL},
      {CLSID_MultiLayerMarkerSymbol, R"({"type": "kovoSMS", "style": "kovoSMSTriangle"})", S_OK},
      {CLSID_CharacterMarkerSymbol, R"({"type": "kovoSMS", "style": "kovoSMSTriangle"})", S_OK},
  };
  for (const auto& c : cases) {
    // The failure applies to one class and lasts until the end of this pass, so the next row
    // starts with creation working again.
    com::ScopedCreationFailure fail(c.failing, E_OUTOFMEMORY);
    Reader r;
    // Starts as a non-null value so the check below proves that the reader itself writes null on
    // failure. A ComPtr would start out null and hide a reader that left the result alone.
    ISymbol* symbol = reinterpret_cast<ISymbol*>(0x1);
    EXPECT_EQ(r.ToISymbol(Parse(c.doc), &symbol), c.hr) << c.doc;
    if (c.hr == S_OK) {
      // Attach takes over the reference the reader returned without adding another, so the symbol
      // is released once.
      ComPtr<ISymbol> held;
      held.Attach(symbol);
      // Being a simple marker shows that the triangle was replaced by the plain marker and not
      // returned with a part absent.
      EXPECT_TRUE(held.As<ISimpleMarkerSymbol>()) << c.doc;
    } else {
      EXPECT_EQ(symbol, nullptr) << c.doc;
    }
  }
}
}  // namespace
