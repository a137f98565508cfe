// Symbol documents by their "type" word, and the style words of the simple symbols.
#include "cartojson/CartoJSONAccess.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/Messages.h"
#include "tessik/Module.h"

using namespace cartojson;
using namespace TessikMessages;

namespace {
// Turns a symbol's JSON into a symbol object chosen by its "type" word, and style words into enum
// values. ToISymbol looks the type up in kSymbolTypes and hands the same JSON and out pointer to
// the converter for that kind. The three style methods share MatchStyle, which leaves the caller's
// style untouched when the table lacks the word. A word that is missing or not found goes to
// AddSymbolMessage, whose result the method returns as its own.
template <class Style>
bool MatchStyle(std::span<const Word> table, const OLECHAR* word, Style& style) {
  const Word* w = FindWord(table, word, false);
  if (w) style = static_cast<Style>(w->value);
  return w != nullptr;
}
}  // namespace

HRESULT JSONDeserializerCarto::AddSymbolMessage(UINT id, const OLECHAR* text) {
  // A null text is formatted as an empty string, so messages without an argument can take the same
  // path.
  return AddError(String::Format(id, g_hResModule, text ? text : u""), true);
}

HRESULT JSONDeserializerCarto::ReadStyleWord(IJSONObject* json, BString& word) {
  ReadText(json, u"style", word);
  // The test is on the word and not on ReadText's result, so a "style" that is present but empty
  // counts as missing.
  return word.IsEmpty() ? AddSymbolMessage(IDS_SYMBOL_MISSING_STYLE) : S_OK;
}

HRESULT JSONDeserializerCarto::ToISymbol(IJSONObject* json, ISymbol** out) {
  if (!json) return E_INVALIDARG;
  if (!out) return E_POINTER;
  *out = nullptr;
  BString type;
  if (!ReadText(json, u"type", type)) return AddSymbolMessage(IDS_SYMBOL_MISSING_TYPE);
  const Word* w = FindWord(kSymbolTypes, type, false);
  // A word outside the table becomes kNone, which leaves the switch and ends in the
  // unsupported-type message quoting that word.
  switch (w ? static_cast<SymbolKind>(w->value) : SymbolKind::kNone) {
    case SymbolKind::kSimpleMarker: return ToSimpleMarkerSymbol(json, out);
    case SymbolKind::kSimpleLine: return ToLineSymbol(json, out);
    case SymbolKind::kSimpleFill: return ToFillSymbol(json, out);
    case SymbolKind::kPictureMarker: return ToPictureMarkerSymbol(json, out);
    case SymbolKind::kPictureFill: return ToPictureFillSymbol(json, out);
    case SymbolKind::kText: return ToTextSymbol(json, out);
    case SymbolKind::kNone: break;
  }
  return AddSymbolMessage(IDS_SYMBOL_UNSUPPORTED_TYPE, type);
}

HRESULT JSONDeserializerCarto::ToSimpleMarkerStyle(const OLECHAR* word, kovoSimpleMarkerStyle& style) {
  return MatchStyle(kMarkerStyles, word, style) ? S_OK : AddSymbolMessage(IDS_SYMBOL_UNSUPPORTED_STYLE, word);
}

HRESULT JSONDeserializerCarto::ToSimpleLineStyle(const OLECHAR* word, kovoSimpleLineStyle& style) {
  return MatchStyle(kLineStyles, word, style) ? S_OK : AddSymbolMessage(IDS_SYMBOL_UNSUPPORTED_STYLE, word);
}

HRESULT JSONDeserializerCarto::ToSimpleFillStyle(const OLECHAR* word, kovoSimpleFillStyle& style) {
  return MatchStyle(kFillStyles, word, style) ? S_OK : AddSymbolMessage(IDS_SYMBOL_UNSUPPORTED_STYLE, word);
}
