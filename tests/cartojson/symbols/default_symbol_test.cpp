// The default symbol document of each geometry type, and what ToISymbol makes of it.
#include "support/SymbolJSON.h"

namespace {
using namespace symboltest;

// These are compared with the printed text character by character, so member order, the missing
// spaces and forms such as 4.0 all count. The marker's outline carries just a colour and a width,
// while the fill's is a complete line symbol with type and style.
constexpr char kMarker[] =
    R"({"type":"kovoSMS","style":"kovoSMSCircle","color":[110,110,110,255],"size":4.0,"angle":0.0,)"
    R"("xoffset":0.0,"yoffset":0.0,"outline":{"color":[0,0,0,255],"width":1.0}})";
constexpr char kLine[] = R"({"type":"kovoSLS","style":"kovoSLSSolid","color":[0,0,0,255],"width":1.0})";
constexpr char kFill[] = R"({"type":"kovoSFS","style":"kovoSFSSolid","color":[110,110,110,255],)"
                         R"("outline":{"type":"kovoSLS","style":"kovoSLSSolid","color":[0,0,0,255],"width":1.0}})";

TEST(DefaultSymbol, DocumentPerGeometryType) {
  struct Case {
    // A plain integer, so that values with no geometry type behind them, such as -1, can be listed
    // and cast.
    int32_t type;
    const char* doc;  // null: refused
  } cases[] = {
      {1, kMarker}, {2, kMarker}, {3, kLine},   {4, kFill},   {9, kFill},
      {0, nullptr}, {5, nullptr}, {6, nullptr}, {7, nullptr}, {-1, nullptr},
  };
  JSONSerializerCarto w;
  for (const auto& c : cases) {
    IJSONObject* json = reinterpret_cast<IJSONObject*>(0x1);
    HRESULT hr = w.CreateJSONDefaultSymbolJO(static_cast<kovoGeometryType>(c.type), &json);
    if (!c.doc) {
      EXPECT_EQ(hr, E_INVALIDARG) << c.type;
      // A refused type leaves the out parameter as it was. The failed creation at the end of the
      // test differs: it sets it to null.
      EXPECT_EQ(json, reinterpret_cast<IJSONObject*>(0x1)) << c.type;
      continue;
    }
    ASSERT_EQ(hr, S_OK) << c.type;
    ComPtr<IJSONObject> held;
    // Attach takes over the reference the call handed out without adding another. It comes after
    // the S_OK check because the marker value must not end up in a ComPtr, which would release it.
    held.Attach(json);
    EXPECT_EQ(Text(held), c.doc) << c.type;
  }
  EXPECT_EQ(w.CreateJSONDefaultSymbolJO(kovoGeometryPoint, nullptr), E_POINTER);
  com::ScopedCreationFailure fail(CLSID_JSONObject, E_OUTOFMEMORY);
  IJSONObject* json = reinterpret_cast<IJSONObject*>(0x1);
  EXPECT_EQ(w.CreateJSONDefaultSymbolJO(kovoGeometryPolygon, &json), E_FAIL);
  EXPECT_EQ(json, nullptr);
}

// Writes the default and reads it with the caller's reader, so that messages collect there across
// calls. The checks are EXPECT because ASSERT cannot be used in a function that returns a value;
// after a failure the symbol may be null, which the callers test.
ComPtr<ISymbol> ReadDefault(Reader& r, kovoGeometryType type) {
  JSONSerializerCarto w;
  ComPtr<IJSONObject> json;
  EXPECT_EQ(w.CreateJSONDefaultSymbolJO(type, &json), S_OK);
  ComPtr<ISymbol> symbol;
  EXPECT_EQ(r.ToISymbol(json, &symbol), S_OK);
  return symbol;
}

TEST(DefaultSymbol, ReadsBackThroughToISymbol) {
  // One reader serves all three documents, so the check for no messages at the end covers each of
  // them.
  Reader r;
  ComPtr<ISimpleMarkerSymbol> marker = ReadDefault(r, kovoGeometryPoint).As<ISimpleMarkerSymbol>();
  ASSERT_TRUE(marker);
  EXPECT_EQ(Get(&ISimpleMarkerSymbol::get_Style, marker), kovoSMSCircle);
  EXPECT_EQ(Get(&IMarkerSymbol::get_Size, marker), 4.0);
  EXPECT_EQ(ColorOf(marker), "[110, 110, 110, 255]");
  EXPECT_EQ(Get(&IMarkerSymbol::get_XOffset, marker), 0.0);
  // A marker has no outline symbol. The document's outline object is spread over a flag, a size
  // and a colour, and its presence is what turns the flag on.
  EXPECT_EQ(Get(&ISimpleMarkerSymbol::get_Outline, marker), VARIANT_TRUE);
  EXPECT_EQ(Get(&ISimpleMarkerSymbol::get_OutlineSize, marker), 1.0);
  ComPtr<IColor> outline;
  marker->get_OutlineColor(&outline);
  EXPECT_EQ(Describe(outline), "[0, 0, 0, 255]");

  ComPtr<ISimpleLineSymbol> line = ReadDefault(r, kovoGeometryPolyline).As<ISimpleLineSymbol>();
  ASSERT_TRUE(line);
  EXPECT_EQ(Get(&ISimpleLineSymbol::get_Style, line), kovoSLSSolid);
  EXPECT_EQ(Get(&ILineSymbol::get_Width, line), 1.0);

  // MultiPatch shares the polygon's document and so comes back as a simple fill.
  ComPtr<ISimpleFillSymbol> fill = ReadDefault(r, kovoGeometryMultiPatch).As<ISimpleFillSymbol>();
  ASSERT_TRUE(fill);
  EXPECT_EQ(Get(&ISimpleFillSymbol::get_Style, fill), kovoSFSSolid);
  ComPtr<ILineSymbol> border;
  fill->get_Outline(&border);
  // The outline is handed out as a general line; the cast proves that it was built as a simple
  // line, which is what the writer needs to store it again.
  ComPtr<ISimpleLineSymbol> simpleBorder = border.As<ISimpleLineSymbol>();
  ASSERT_TRUE(simpleBorder);
  EXPECT_EQ(Get(&ILineSymbol::get_Width, simpleBorder), 1.0);
  EXPECT_EQ(ColorOf(simpleBorder), "[0, 0, 0, 255]");
  EXPECT_TRUE(r.Messages().empty());
}

}  // namespace
