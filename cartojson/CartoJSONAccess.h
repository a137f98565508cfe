#pragma once
// Inside cartojson: the member reads of the symbol and ramp conversions with their found flags
// folded in, the word tables that readers and writers share, and new objects.
#include <span>

#include "platform/basekit/String.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/json/JSON.h"
#include "platform/model/symbol/Symbol.h"

namespace cartojson {

inline bool IsFound(VARIANT_BOOL f) { return f != VARIANT_FALSE; }

// Each read is true when the member exists with the asked JSON type (a failed read counts as
// absent), so callers preset the value. A JSON null is found by the text
// read (as a null text) and by no other read here. value is written only when found.
bool ReadText(IJSONObject* json, const OLECHAR* key, BString& value);
bool ReadDouble(IJSONObject* json, const OLECHAR* key, double* value);
bool ReadLong(IJSONObject* json, const OLECHAR* key, LONG* value);
bool ReadBool(IJSONObject* json, const OLECHAR* key, VARIANT_BOOL* value);
// A member array or object that is present and not JSON null; null otherwise.
ComPtr<IJSONArray> ReadArray(IJSONObject* json, const OLECHAR* key);
ComPtr<IJSONObject> ReadObject(IJSONObject* json, const OLECHAR* key);
// The number of elements of an array (0 for null), and element i as an object (null when it is
// none: absent, JSON null or of another type).
LONG CountOf(IJSONArray* array);
ComPtr<IJSONObject> ObjectAt(IJSONArray* array, LONG i);
// The member as a message shows it: a text as it is, a number in its shortest form, else empty.
String MemberText(IJSONObject* json, const OLECHAR* key);

// The first of keys that is present as a number (the offsets are read in two spellings).
bool ReadDoubleOf(IJSONObject* json, std::initializer_list<const OLECHAR*> keys, double* value);

ComPtr<IJSONObject> NewJSONObject();
ComPtr<IJSONArray> NewJSONArray();

template <class I>
ComPtr<I> New(REFCLSID clsid) {
  ComPtr<I> p;
  CreateObject(clsid, &p);
  return p;
}
// A new colour with the null flag set: "no colour".
ComPtr<IColor> NewNullColor();

// A word and its value; tables are searched in order, so the first word of a value is the one
// the writers use.
struct Word {
  const OLECHAR* word;
  int32_t value;
};
inline constexpr Word kMarkerStyles[] = {
    {u"kovoSMSCircle", kovoSMSCircle}, {u"kovoSMSSquare", kovoSMSSquare},   {u"kovoSMSCross", kovoSMSCross},
    {u"kovoSMSX", kovoSMSX},           {u"kovoSMSDiamond", kovoSMSDiamond},
};
inline constexpr Word kLineStyles[] = {
    {u"kovoSLSSolid", kovoSLSSolid},
    {u"kovoSLSDash", kovoSLSDash},
    {u"kovoSLSDot", kovoSLSDot},
    {u"kovoSLSDashDot", kovoSLSDashDot},
    {u"kovoSLSDashDotDot", kovoSLSDashDotDot},
    {u"kovoSLSNull", kovoSLSNull},
    {u"kovoSLSInsideFrame", kovoSLSInsideFrame},
};
inline constexpr Word kFillStyles[] = {
    {u"kovoSFSSolid", kovoSFSSolid},
    {u"kovoSFSNull", kovoSFSNull},
    {u"kovoSFSHollow", kovoSFSHollow},
    {u"kovoSFSHorizontal", kovoSFSHorizontal},
    {u"kovoSFSVertical", kovoSFSVertical},
    {u"kovoSFSForwardDiagonal", kovoSFSForwardDiagonal},
    {u"kovoSFSBackwardDiagonal", kovoSFSBackwardDiagonal},
    {u"kovoSFSCross", kovoSFSCross},
    {u"kovoSFSDiagonalCross", kovoSFSDiagonalCross},
};

// Symbol type words, in the order both dispatches try them.
enum class SymbolKind { kSimpleMarker, kSimpleLine, kSimpleFill, kPictureMarker, kPictureFill, kText, kNone };
inline constexpr Word kSymbolTypes[] = {
    {u"kovoSMS", static_cast<int32_t>(SymbolKind::kSimpleMarker)},
    {u"kovoSLS", static_cast<int32_t>(SymbolKind::kSimpleLine)},
    {u"kovoSFS", static_cast<int32_t>(SymbolKind::kSimpleFill)},
    {u"kovoPMS", static_cast<int32_t>(SymbolKind::kPictureMarker)},
    {u"kovoPFS", static_cast<int32_t>(SymbolKind::kPictureFill)},
    {u"kovoTS", static_cast<int32_t>(SymbolKind::kText)},
};

// The entry of word (exactly, or without regard to case); null when there is none.
const Word* FindWord(std::span<const Word> table, const OLECHAR* word, bool anyCase);
// The first word of value; fallback when no entry has it.
const OLECHAR* WordOf(std::span<const Word> table, int32_t value, const OLECHAR* fallback);

// Appends [r, g, b, a] of a colour to an array.
void AppendColor(IColor* color, IJSONArray* array);
// The "color"-like member of a symbol writer: a new array, or JSON null for a missing colour and
// for one whose null flag is set (written as values it would read back as a real colour).
void AddSymbolColor(IJSONObject* json, const OLECHAR* key, IColor* color);

// The copy routines' check: "type" present and equal to want (any case); with styleKey, that
// member present and not empty as well.
bool CopyHeader(IJSONObject* json, const OLECHAR* want, BString& type, const OLECHAR* styleKey, BString& style);

// The ToJSON twin of a QueryJSON writer: a null symbol gives S_FALSE (out untouched), a null
// out-pointer or a JSON object that cannot be made E_POINTER.
template <class Symbol, class Query>
HRESULT WriteNew(Symbol* symbol, IJSONObject** out, Query query) {
  if (!symbol) return S_FALSE;
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IJSONObject> json = NewJSONObject();
  if (!json) return E_POINTER;
  HRESULT hr = query(symbol, json.Get());
  if (FAILED(hr)) return hr;
  *out = json.Detach();
  return S_OK;
}

// A new JSON object for a copy routine, handed out with S_OK; E_FAIL (out null) when it cannot
// be made. fill adds the members.
template <class Fill>
HRESULT CopyNew(IJSONObject** out, Fill fill) {
  ComPtr<IJSONObject> copy = NewJSONObject();
  if (!copy) {
    *out = nullptr;
    return E_FAIL;
  }
  fill(copy.Get());
  *out = copy.Detach();
  return S_OK;
}

}  // namespace cartojson
