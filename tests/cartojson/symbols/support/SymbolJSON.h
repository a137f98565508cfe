#pragma once
// Small fixtures of the symbol JSON tests: documents from text, their text, a reader whose
// protected conversions and recorded messages the tests reach, and property reads in one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/basekit/String.h"
#include "support/JSONText.h"
#include "support/PropertyGet.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/JSONSerializerCarto.h"

namespace symboltest {

using testjson::Parse;
using testjson::ParseArray;
using testjson::Text;

class Reader : public JSONDeserializerCarto {
 public:
  using JSONDeserializerCarto::HandleSpecialSymbols;
  using JSONDeserializerCarto::InitCartographicLineSymbol;
  using JSONDeserializerCarto::InitFillSymbol;
  using JSONDeserializerCarto::InitLineFillSymbol;
  using JSONDeserializerCarto::InitLineSymbol;
  using JSONDeserializerCarto::ToFillSymbol;
  using JSONDeserializerCarto::ToFont;
  using JSONDeserializerCarto::ToLineSymbol;
  using JSONDeserializerCarto::ToSimpleFillStyle;
  using JSONDeserializerCarto::ToSimpleLineStyle;
  using JSONDeserializerCarto::ToSimpleMarkerStyle;
  using JSONDeserializerCarto::ToSimpleMarkerSymbol;
  using JSONDeserializerCarto::ToTextSymbol;

  std::vector<std::u16string> Messages() const {
    std::vector<std::u16string> out;
    LONG n = 0;
    GetErrorMessageCount(&n);
    for (LONG i = 0; i < n; ++i) {
      BString m;
      GetErrorMessage(i, &m);
      out.emplace_back(m.view());
    }
    return out;
  }

  // Reads text with ToISymbol and asks the result for I (null when it lacks I).
  template <class I>
  ComPtr<I> Read(const std::string& text, HRESULT expected = S_OK) {
    ComPtr<ISymbol> symbol;
    EXPECT_EQ(ToISymbol(Parse(text), &symbol), expected) << text;
    return symbol.As<I>();
  }
};

using Messages = std::vector<std::u16string>;

// A colour whose null flag is set.
inline ComPtr<IColor> NoColor() {
  ComPtr<IColor> c;
  EXPECT_EQ(CreateObject(CLSID_RgbColor, &c), S_OK);
  if (c) c->put_NullColor(VARIANT_TRUE);
  return c;
}

// A colour as [r, g, b, a] and its null flag, or "none" for no colour object.
inline std::string Describe(IColor* color) {
  if (!color) return "none";
  LONG rgb = -1;
  BYTE a = 0;
  VARIANT_BOOL isNull = VARIANT_FALSE;
  color->get_RGB(&rgb);
  color->get_Transparency(&a);
  color->get_NullColor(&isNull);
  if (isNull) return "null";
  return "[" + std::to_string(rgb & 0xFF) + ", " + std::to_string((rgb >> 8) & 0xFF) + ", " +
         std::to_string((rgb >> 16) & 0xFF) + ", " + std::to_string(a) + "]";
}

template <class P>
std::string ColorOf(const P& symbol) {
  ComPtr<IColor> c;
  symbol->get_Color(&c);
  return Describe(c);
}


}  // namespace symboltest
