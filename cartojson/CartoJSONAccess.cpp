/*
 * Wraps the JSON object model's calls, which report through both an HRESULT and a found flag, into
 * reads with a single answer, and adds word-table lookups and object creation. The typed reads are
 * the base: MemberText, ReadDoubleOf and CopyHeader combine them. Nothing throws or logs on a
 * missing member; callers learn of it from false, null, zero or an empty string.
 */
#include "cartojson/CartoJSONAccess.h"

#include "tessik/JSONDeserializerCarto.h"

namespace cartojson {

bool ReadText(IJSONObject* json, const OLECHAR* key, BString& value) {
  VARIANT_BOOL found = VARIANT_FALSE;
  BString text;
  // The read goes into a local, so even a call that writes its output and then fails leaves the
  // caller's value alone.
  if (!json || FAILED(json->TryGetValueAsString(key, &text, &found)) || !IsFound(found)) return false;
  value = std::move(text);
  return true;
}

bool ReadDouble(IJSONObject* json, const OLECHAR* key, double* value) {
  VARIANT_BOOL found = VARIANT_FALSE;
  double v = 0;
  if (!json || FAILED(json->TryGetValueAsDouble(key, &v, &found)) || !IsFound(found)) return false;
  *value = v;
  return true;
}

bool ReadLong(IJSONObject* json, const OLECHAR* key, LONG* value) {
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG v = 0;
  if (!json || FAILED(json->TryGetValueAsLong(key, &v, &found)) || !IsFound(found)) return false;
  *value = v;
  return true;
}

bool ReadBool(IJSONObject* json, const OLECHAR* key, VARIANT_BOOL* value) {
  VARIANT_BOOL found = VARIANT_FALSE;
  VARIANT_BOOL v = VARIANT_FALSE;
  if (!json || FAILED(json->TryGetValueAsBoolean(key, &v, &found)) || !IsFound(found)) return false;
  *value = v;
  return true;
}

ComPtr<IJSONArray> ReadArray(IJSONObject* json, const OLECHAR* key) {
  VARIANT_BOOL found = VARIANT_FALSE;
  ComPtr<IJSONArray> a;
  if (!json || FAILED(json->TryGetValueAsArray(key, &a, &found)) || !IsFound(found)) return nullptr;
  return a;
}

ComPtr<IJSONObject> ReadObject(IJSONObject* json, const OLECHAR* key) {
  VARIANT_BOOL found = VARIANT_FALSE;
  ComPtr<IJSONObject> o;
  if (!json || FAILED(json->TryGetValueAsObject(key, &o, &found)) || !IsFound(found)) return nullptr;
  return o;
}

LONG CountOf(IJSONArray* array) {
  LONG count = 0;
  if (!array || FAILED(array->get_Count(&count))) return 0;
  return count;
}

ComPtr<IJSONObject> ObjectAt(IJSONArray* array, LONG i) {
  VARIANT_BOOL found = VARIANT_FALSE;
  ComPtr<IJSONObject> o;
  if (!array || FAILED(array->TryGetValueAsObject(i, &o, &found)) || !IsFound(found)) return nullptr;
  return o;
}

String MemberText(IJSONObject* json, const OLECHAR* key) {
  BString text;
  // A JSON null counts as found text, so it ends here as an empty string and is not tried as a
  // number.
  if (ReadText(json, key, text)) return text.ToString();
  double number = 0;
  return ReadDouble(json, key, &number) ? ValueToUSBString(number) : String();
}

// The order of keys is the order of preference; value stays untouched when none matches.
bool ReadDoubleOf(IJSONObject* json, std::initializer_list<const OLECHAR*> keys, double* value) {
  for (const OLECHAR* key : keys)
    if (ReadDouble(json, key, value)) return true;
  return false;
}

ComPtr<IJSONObject> NewJSONObject() { return New<IJSONObject>(CLSID_JSONObject); }
ComPtr<IJSONArray> NewJSONArray() { return New<IJSONArray>(CLSID_JSONArray); }

ComPtr<IColor> NewNullColor() {
  ComPtr<IColor> c = New<IColor>(CLSID_RgbColor);
  // Creation can fail, so callers may receive null here.
  if (c) c->put_NullColor(VARIANT_TRUE);
  return c;
}

const Word* FindWord(std::span<const Word> table, const OLECHAR* word, bool anyCase) {
  for (const Word& w : table) {
    // A null word never matches in the case-blind search; the exact search leaves null to
    // BSTREquals.
    if (anyCase ? (word && EqualsNoCase(word, w.word)) : BSTREquals(word, w.word)) return &w;
  }
  return nullptr;
}

const OLECHAR* WordOf(std::span<const Word> table, int32_t value, const OLECHAR* fallback) {
  for (const Word& w : table)
    if (w.value == value) return w.word;
  return fallback;
}

// The outputs are filled as the checks proceed, so type can already be set when a missing style
// makes the result false.
bool CopyHeader(IJSONObject* json, const OLECHAR* want, BString& type, const OLECHAR* styleKey, BString& style) {
  if (!ReadText(json, u"type", type) || type.IsEmpty() || !EqualsNoCase(type.view(), want)) return false;
  return !styleKey || (ReadText(json, styleKey, style) && !style.IsEmpty());
}

}  // namespace cartojson
