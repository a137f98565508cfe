// Colours to and from [r, g, b, a] arrays.
#include "support/SymbolJSON.h"

namespace {
using namespace symboltest;

// Channels are checked in the order r, g, b, a and the first bad one ends the reading, so [300, 0,
// 0, 300] reports r alone. Elements after the fourth are ignored.
TEST(ColorJSON, ReadsFourChannelsOrNamesTheFirstRefusedOne) {
  struct Case {
    const char* array;
    // Red sits in the lowest byte: [64, 128, 255] is 0x40, 0x80, 0xFF and packs to 0xFF8040. Alpha
    // is not part of it and is read back as the transparency.
    LONG rgb;  // when accepted
    BYTE alpha;
    const char16_t* message;  // when refused
  } cases[] = {
      {"[255, 0, 0, 255]", 0x0000FF, 255, nullptr},
      {"[64, 128, 255, 0]", 0xFF8040, 0, nullptr},
      {"[0, 0, 0, 0]", 0, 0, nullptr},
      {"[1, 2, 3, 4, 5]", 0x030201, 4, nullptr},
      {"[0, 0, 256, 255]", 0, 0, u"Invalid b value in color: 256."},
      {"[-1, 0, 0, 255]", 0, 0, u"Invalid r value in color: -1."},
      {"[0, 0, 0, 300]", 0, 0, u"Invalid a value in color: 300."},
      {"[300, 0, 0, 300]", 0, 0, u"Invalid r value in color: 300."},
      // A missing or non-integer element keeps the value its holder started with.
      {"[0, 0, 0]", 0, 0, u"Invalid a value in color: 255."},
      {"[0, \"x\", 0, 255]", 0, 0, u"Invalid g value in color: 0."},
      {"[]", 0, 0, u"Invalid r value in color: 0."},
  };
  for (const auto& c : cases) {
    ComPtr<IColor> color;
    String message;
    HRESULT hr = JSONDeserializerCarto::ToIColor(ParseArray(c.array), &color, message);
    if (!c.message) {
      ASSERT_EQ(hr, S_OK) << c.array;
      EXPECT_EQ(Get(&IColor::get_RGB, color), c.rgb) << c.array;
      EXPECT_EQ(Get(&IColor::get_Transparency, color), c.alpha) << c.array;
      // Even [0, 0, 0, 0] is a real colour, black and fully transparent, and not the null colour.
      EXPECT_EQ(Get(&IColor::get_NullColor, color), VARIANT_FALSE) << c.array;
      EXPECT_TRUE(message.IsEmpty());
    } else {
      EXPECT_EQ(hr, E_INVALIDARG) << c.array;
      EXPECT_FALSE(color) << c.array;
      EXPECT_EQ(message.str(), c.message) << c.array;
    }
  }
}

// Of the three failing calls just the first leaves a message. A null array and a null out
// parameter are reported by their result alone.
TEST(ColorJSON, MemberFormRecordsWhatTheStaticFormHandsBack) {
  Reader r;
  ComPtr<IColor> color;
  EXPECT_EQ(r.ToIColor(ParseArray("[0, 0, 256, 255]"), &color), E_INVALIDARG);
  EXPECT_EQ(r.ToIColor(nullptr, &color), E_INVALIDARG);
  EXPECT_EQ(r.ToIColor(ParseArray("[1, 2, 3, 4]"), nullptr), E_POINTER);
  EXPECT_EQ(r.Messages(), Messages{u"Invalid b value in color: 256."});
  // A colour message is a symbol message: the renderer-only listing leaves it out.
  BString renderers;
  EXPECT_EQ(r.GetErrorMessages(nullptr, 0, &renderers), S_OK);
  EXPECT_EQ(renderers.ToString(), u"");
}

// Unlike a refused argument, a failed creation clears the out parameter, so the marker value has
// to be gone. The document is not at fault, so no message is recorded.
TEST(ColorJSON, ColourThatCannotBeMadeIsAFailureWithNoColour) {
  com::ScopedCreationFailure fail(CLSID_RgbColor, E_OUTOFMEMORY);
  Reader r;
  IColor* color = reinterpret_cast<IColor*>(0x1);
  EXPECT_EQ(r.ToIColor(ParseArray("[1, 2, 3, 4]"), &color), E_FAIL);
  EXPECT_EQ(color, nullptr);
  ComPtr<ISymbol> symbol;
  // The document names no colour, yet reading it still needs a colour object and fails without
  // one.
  EXPECT_EQ(r.ToISymbol(Parse(R"({"type": "kovoSLS", "style": "kovoSLSSolid"})"), &symbol), E_FAIL);
  EXPECT_FALSE(symbol);
  EXPECT_TRUE(r.Messages().empty());
}

TEST(ColorJSON, WritesFourIntegersAndReadsThemBack) {
  JSONSerializerCarto w;
  ComPtr<IColor> color;
  String message;
  ASSERT_EQ(JSONDeserializerCarto::ToIColor(ParseArray("[64, 128, 255, 0]"), &color, message), S_OK);
  ComPtr<IJSONArray> array;
  ASSERT_EQ(w.ToJSONColorJA(color, &array), S_OK);
  EXPECT_EQ(Text(array), "[64,128,255,0]");

  // The Query form appends to the caller's array and leaves what is already in it, whereas the To
  // form makes a new array.
  ComPtr<IJSONArray> existing = ParseArray("[\"kept\"]");
  EXPECT_EQ(w.QueryJSONColorJA(color, existing), S_OK);
  EXPECT_EQ(Text(existing), "[\"kept\",64,128,255,0]");
}

TEST(ColorJSON, WriterArguments) {
  JSONSerializerCarto w;
  ComPtr<IColor> color;
  ASSERT_EQ(CreateObject(CLSID_RgbColor, &color), S_OK);
  IJSONArray* untouched = reinterpret_cast<IJSONArray*>(0x1);
  // The colour is looked at before the target, so two nulls give S_FALSE and not E_POINTER.
  // S_FALSE also passes a SUCCEEDED test while leaving the out parameter unwritten; callers have
  // to set it to null themselves.
  EXPECT_EQ(w.ToJSONColorJA(nullptr, &untouched), S_FALSE);
  EXPECT_EQ(untouched, reinterpret_cast<IJSONArray*>(0x1));
  EXPECT_EQ(w.ToJSONColorJA(color, nullptr), E_POINTER);
  EXPECT_EQ(w.QueryJSONColorJA(nullptr, nullptr), S_FALSE);
  EXPECT_EQ(w.QueryJSONColorJA(color, nullptr), E_POINTER);
  {
    com::ScopedCreationFailure fail(CLSID_JSONArray, E_OUTOFMEMORY);
    IJSONArray* out = reinterpret_cast<IJSONArray*>(0x1);
    // Success with a null array: when the array cannot be made the result does not say so, and a
    // caller has to check the pointer as well.
    EXPECT_EQ(w.ToJSONColorJA(color, &out), S_OK);
    EXPECT_EQ(out, nullptr);
  }
}

}  // namespace
