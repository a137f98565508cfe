#pragma once
// Fixtures of the renderer tests: a reader whose renderer messages the tests read, a renderer
// read from text, and the small symbol documents renderers hold.
#include <gtest/gtest.h>

#include <string>

#include "platform/basekit/String.h"
#include "support/JSONText.h"
#include "support/PropertyGet.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/JSONSerializerCarto.h"

namespace renderertest {

using testjson::Parse;
using testjson::Text;

inline const std::string kMarker = R"({"type": "kovoSMS", "style": "kovoSMSSquare", "size": 4})";
inline const std::string kLine = R"({"type": "kovoSLS", "style": "kovoSLSSolid", "width": 2})";
inline const std::string kFill = R"({"type": "kovoSFS", "style": "kovoSFSSolid"})";
// A symbol document the symbol reader refuses (a line style it does not know).
inline const std::string kBadSymbol = R"({"type": "kovoSLS", "style": "kovoSLSWavy"})";

class Reader : public JSONDeserializerCarto {
 public:
  using JSONDeserializerCarto::ToClassBreaksRenderer;
  using JSONDeserializerCarto::ToSimpleRenderer;
  using JSONDeserializerCarto::ToUniqueValueRenderer;

  // The renderer messages (flag false) joined with " | "; empty when there are none.
  std::string RendererMessages() const {
    BString joined;
    return GetErrorMessages(u" | ", 0, &joined) == S_OK ? joined.ToString().ToUtf8() : std::string();
  }
  LONG MessageCount() const {
    LONG n = 0;
    GetErrorMessageCount(&n);
    return n;
  }

  // Reads the document with ToIFeatureRendererEx and asks the result for I.
  template <class I>
  ComPtr<I> Read(const std::string& doc, ISQLSyntax* syntax = nullptr, HRESULT expected = S_OK) {
    ComPtr<IFeatureRenderer> r;
    EXPECT_EQ(expected, ToIFeatureRendererEx(Parse(doc), syntax, &r)) << doc;
    return r.As<I>();
  }
};

// A text getter's result, e.g. TextOf(&ISimpleRenderer::get_Label, renderer).
template <class I, class P>
std::string TextOf(HRESULT (I::*getter)(BSTR*), const P& object) {
  BString b;
  EXPECT_EQ(S_OK, ((&*object)->*getter)(&b));
  return b.ToString().ToUtf8();
}

inline ComPtr<ISQLSyntax> StandardSyntax() {
  ComPtr<ISQLSyntax> s;
  EXPECT_EQ(S_OK, CreateObject(kStandardSQLSyntaxClass, &s));
  return s;
}

}  // namespace renderertest
