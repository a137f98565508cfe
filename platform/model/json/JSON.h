#pragma once
// The object model's JSON objects and arrays, and its streaming JSON reader and writer.
//
// Nodes are reference counted and keep their members in insertion order. An object or array
// added to a parent is held by it (one reference), not copied: the same node may sit under
// several parents and a change to it shows under each. A node can't be added below itself.
//
// Text is UTF-16 inside and UTF-8 in JSON text. Reading and printing refuse nesting deeper than
// kJSONMaxDepth. Numbers keep their kind: integers stay integers, doubles print with a fraction
// ("96.0"), so a document read back gives the same JSON types.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Unknown.h"
#include "platform/ole/Variant.h"
#include "platform/win/WinTypes.h"

struct IJSONArray;
struct IJSONReader;
struct IJSONWriter;
struct IStream;

constexpr int kJSONMaxDepth = 256;
// The longest JSON text a reader takes, in UTF-8 bytes (IJSONReader counts bytes in 32 bits).
constexpr ULONG kJSONMaxTextLength = 0x7FFFFFFF;

// JSON types as IJSONObject::GetMemberType and IJSONArray::GetValueType give them.
enum kovoJSONType : int32_t {
  kovoJSONTypeNull = 0,
  kovoJSONTypeBoolean = 1,
  kovoJSONTypeInteger = 2,
  kovoJSONTypeDouble = 3,
  kovoJSONTypeString = 4,
  kovoJSONTypeObject = 5,
  kovoJSONTypeArray = 6,
};

constexpr CLSID CLSID_JSONObject = MakeGuid("{DB25E387-8D9F-4D79-B1DF-8F65694465F0}");
constexpr CLSID CLSID_JSONArray = MakeGuid("{7F763998-814E-45BD-9EBD-28CDA2A10FC6}");
constexpr CLSID CLSID_JSONReader = MakeGuid("{69102EF9-85A8-4126-AFA2-4B43934D14B6}");
// The same reader class under its second class id (no ProgID); either makes a reader that answers
// IJSONReader2.
constexpr CLSID CLSID_JSONStreamReader = MakeGuid("{B4578901-05DE-4BDA-AAEB-849EC52102B1}");
constexpr CLSID CLSID_JSONWriter = MakeGuid("{D62F79A0-84B9-4B13-9848-CCEE2B03469F}");
// ProgIDs: u"kovoSystem.JSONObject", u"kovoSystem.JSONArray", u"kovoSystem.JSONReader",
// u"kovoSystem.JSONWriter".

// Reads: the out value is written only when found is set (callers preset it). A JSON null
// member counts as found for the string, object and array reads and gives a null result;
// the boolean and number reads don't find it. The 32-bit integer read takes an integer in range
// or a whole double (96.0); the double read takes any number. Texts come out as new BSTRs, objects
// and arrays with one reference. Keys are matched exactly (case and length).
//
// Adds: a new key goes after the members already there; adding an existing key replaces its
// value in place. A null object or array pointer adds a JSON null.
QZ_INTERFACE(IJSONObject, IUnknown, "{EEA70515-FA6B-4DEE-AB79-D7935BF3A838}")
  virtual HRESULT TryGetValueAsBoolean(const OLECHAR* key, VARIANT_BOOL* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT TryGetValueAsLong(const OLECHAR* key, LONG* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT TryGetValueAsDouble(const OLECHAR* key, double* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT TryGetValueAsString(const OLECHAR* key, BSTR* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT TryGetValueAsObject(const OLECHAR* key, IJSONObject** value, VARIANT_BOOL* found) = 0;
  virtual HRESULT TryGetValueAsArray(const OLECHAR* key, IJSONArray** value, VARIANT_BOOL* found) = 0;
  virtual HRESULT DoesMemberExist(const OLECHAR* key, VARIANT_BOOL* exists) = 0;
  // kovoJSONType of the member; E_INVALIDARG when there is none.
  virtual HRESULT GetMemberType(const OLECHAR* key, LONG* type) = 0;
  virtual HRESULT get_MemberCount(LONG* count) = 0;
  // Name of the member at index (0 .. count - 1); E_INVALIDARG outside.
  virtual HRESULT GetMemberName(LONG index, BSTR* name) = 0;
  // Name and value of the member at index (either output may be null): VT_NULL, VT_BOOL, VT_I4
  // (VT_I8 past 32 bits), VT_R8, VT_BSTR, or VT_UNKNOWN holding the IJSONObject or IJSONArray.
  virtual HRESULT GetMemberAt(LONG index, BSTR* name, VARIANT* value) = 0;

  virtual HRESULT AddBoolean(const OLECHAR* key, VARIANT_BOOL value) = 0;
  virtual HRESULT AddLong(const OLECHAR* key, LONG value) = 0;
  virtual HRESULT AddDouble(const OLECHAR* key, double value) = 0;
  // The double printed with `precision` digits after the point (0 .. 17); E_INVALIDARG outside.
  virtual HRESULT AddDoubleEx(const OLECHAR* key, double value, LONG precision) = 0;
  // A null text adds a JSON null.
  virtual HRESULT AddString(const OLECHAR* key, const OLECHAR* value) = 0;
  virtual HRESULT AddNull(const OLECHAR* key) = 0;
  // E_INVALIDARG when value is this object or holds it (the tree would loop).
  virtual HRESULT AddJSONObject(const OLECHAR* key, IJSONObject* value) = 0;
  virtual HRESULT AddJSONArray(const OLECHAR* key, IJSONArray* value) = 0;
  // Adds a new empty object under key and hands it out.
  virtual HRESULT CreateMemberObject(const OLECHAR* key, IJSONObject** child) = 0;
  // S_FALSE when there is no such member.
  virtual HRESULT RemoveMember(const OLECHAR* key) = 0;
  virtual HRESULT RemoveAll() = 0;

  // The compact JSON text of the object.
  virtual HRESULT ToJSONString(BSTR* text) = 0;
  // Replaces the content with the object read from text. On malformed text (E_INVALIDARG; the
  // reason in json::LastParseError) the content stays as it was.
  virtual HRESULT ParseString(const OLECHAR* text) = 0;
  // Reads the object from the reader's text, as ParseString.
  virtual HRESULT ParseJSON(IJSONReader* reader) = 0;
  // Writes the object into a streaming writer, as a member named name (null inside an array or
  // at the top).
  virtual HRESULT ToJSON(const OLECHAR* name, IJSONWriter* writer) = 0;
};

// The 64-bit integer members of a JSON object.
QZ_INTERFACE(IJSONObject2, IJSONObject, "{2BBE5286-7C65-4FE4-9D51-C9F2A764DC10}")
  virtual HRESULT AddLongLong(const OLECHAR* key, LONGLONG value) = 0;
  // An integer in range or a whole double.
  virtual HRESULT TryGetValueAsLongLong(const OLECHAR* key, LONGLONG* value, VARIANT_BOOL* found) = 0;
};

// The JSON object as it is handed to an object that reads itself from JSON (IJSONReadable). Every
// JSON object answers it; it adds nothing to IJSONObject2.
QZ_INTERFACE(IJSONObjectSource, IJSONObject2, "{912E9E23-2730-4194-AF50-2ED87FB62289}")
};

// An object that reads its content from a JSON object.
QZ_INTERFACE(IJSONReadable, IUnknown, "{6D7E3A0F-78EA-4859-AA1B-0D9245E9128C}")
  // E_POINTER for null; a failure leaves the content as it was.
  virtual HRESULT FromJSON(IJSONObjectSource* json) = 0;
};

// Element reads follow the member reads of IJSONObject; an index outside 0 .. count - 1 is
// not found (found false, S_OK).
QZ_INTERFACE(IJSONArray, IUnknown, "{4ABE3BC0-6D3C-4FBA-9C55-C9AC7C32D9B1}")
  virtual HRESULT get_Count(LONG* count) = 0;
  // False for an index outside the array.
  virtual HRESULT IsValueNull(LONG index, VARIANT_BOOL* isNull) = 0;
  virtual HRESULT GetValueType(LONG index, LONG* type) = 0;
  virtual HRESULT TryGetValueAsBoolean(LONG index, VARIANT_BOOL* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT TryGetValueAsLong(LONG index, LONG* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT TryGetValueAsDouble(LONG index, double* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT TryGetValueAsString(LONG index, BSTR* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT TryGetValueAsObject(LONG index, IJSONObject** value, VARIANT_BOOL* found) = 0;
  virtual HRESULT TryGetValueAsArray(LONG index, IJSONArray** value, VARIANT_BOOL* found) = 0;

  virtual HRESULT AddBoolean(VARIANT_BOOL value) = 0;
  virtual HRESULT AddLong(LONG value) = 0;
  virtual HRESULT AddLongLong(LONGLONG value) = 0;
  virtual HRESULT AddDouble(double value) = 0;
  virtual HRESULT AddString(const OLECHAR* value) = 0;
  virtual HRESULT AddNull() = 0;
  virtual HRESULT AddJSONObject(IJSONObject* value) = 0;
  virtual HRESULT AddJSONArray(IJSONArray* value) = 0;
  // E_INVALIDARG for an index outside the array.
  virtual HRESULT Remove(LONG index) = 0;
  virtual HRESULT RemoveAll() = 0;

  virtual HRESULT ToJSONString(BSTR* text) = 0;
  virtual HRESULT ParseString(const OLECHAR* text) = 0;
  virtual HRESULT ParseJSON(IJSONReader* reader) = 0;
  virtual HRESULT ToJSON(const OLECHAR* name, IJSONWriter* writer) = 0;
};

// Holds JSON text for a JSON object or array to read itself from.
QZ_INTERFACE(IJSONReader, IUnknown, "{F7BCA72C-4B0C-440B-8EBE-48D6A7ED6E23}")
  virtual HRESULT ReadFromString(const OLECHAR* text) = 0;
  // UTF-8 bytes (a leading byte order mark is skipped).
  virtual HRESULT ReadFromBytes(const char* bytes, LONG length) = 0;
  // The whole file, UTF-8; the file's error (a last-error HRESULT) when it can't be read.
  virtual HRESULT ReadFromFile(const OLECHAR* path) = 0;
  // The reason of the last failed read of an object or array from this reader (null when none).
  virtual HRESULT get_ErrorMessage(BSTR* message) = 0;
};

// Takes its text from a stream: every reader answers it.
QZ_INTERFACE(IJSONReader2, IJSONReader, "{48105A80-E0DC-4D69-BB61-3DF74CAFA52C}")
  // The stream's bytes from its current position to its end, UTF-8 (a leading byte order mark is
  // skipped). The stream's read error as it comes; more than kJSONMaxTextLength bytes:
  // HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE). The text held before stays on failure.
  virtual HRESULT ReadFromStream(IStream* stream) = 0;
};

// A streaming JSON writer. Inside an object every value needs a name (E_INVALIDARG without);
// inside an array and at the top the name is ignored. Ends that don't match the open
// container and values after the top value is complete give E_UNEXPECTED.
QZ_INTERFACE(IJSONWriter, IUnknown, "{84D834AC-A088-4A09-9553-D56DFCF4E25F}")
  virtual HRESULT StartObject(const OLECHAR* name) = 0;
  virtual HRESULT EndObject() = 0;
  virtual HRESULT StartArray(const OLECHAR* name) = 0;
  virtual HRESULT EndArray() = 0;
  virtual HRESULT WriteString(const OLECHAR* name, const OLECHAR* value) = 0;
  virtual HRESULT WriteBoolean(const OLECHAR* name, VARIANT_BOOL value) = 0;
  virtual HRESULT WriteLong(const OLECHAR* name, LONG value) = 0;
  virtual HRESULT WriteDouble(const OLECHAR* name, double value) = 0;
  virtual HRESULT WriteDoubleEx(const OLECHAR* name, double value, LONG precision) = 0;
  virtual HRESULT WriteNull(const OLECHAR* name) = 0;
  // VT_EMPTY and VT_NULL as null, VT_BOOL, the integer types (VT_I1 .. VT_UI8), VT_R4 (by its own
  // shortest digits) and VT_R8, VT_BSTR, VT_DATE as Unix milliseconds, VT_UNKNOWN holding a JSON
  // object or array as that value (else null); DISP_E_BADVARTYPE for anything else, with nothing
  // written.
  virtual HRESULT WriteVariant(const OLECHAR* name, const VARIANT* value) = 0;
  // The text written so far (UTF-16).
  virtual HRESULT get_Text(BSTR* text) = 0;
  // Empties the writer for a new document.
  virtual HRESULT Reset() = 0;
};

QZ_INTERFACE(IJSONWriter2, IJSONWriter, "{D963916D-1242-41CE-AD2F-460506DA2B0B}")
  virtual HRESULT WriteLongLong(const OLECHAR* name, LONGLONG value) = 0;
  // A whole JSON object or array (as its ToJSON writes it).
  virtual HRESULT WriteJSON(const OLECHAR* name, IUnknown* objectOrArray) = 0;
};

namespace json {
// C++ helpers for platform code. Parses UTF-8 JSON text whose top value is an object (or an
// array); E_INVALIDARG with a reason in *error for malformed, truncated or too deeply nested text
// (deeper than maxDepth, which is at most kJSONMaxDepth).
PLATFORM_API HRESULT ParseObject(std::string_view utf8, IJSONObject** out, std::u16string* error = nullptr,
                                 int maxDepth = kJSONMaxDepth);
PLATFORM_API HRESULT ParseArray(std::string_view utf8, IJSONArray** out, std::u16string* error = nullptr,
                                int maxDepth = kJSONMaxDepth);
// Compact UTF-8 text of a JSON object or array; E_INVALIDARG for anything else, E_FAIL when the
// tree nests deeper than kJSONMaxDepth.
PLATFORM_API HRESULT ToUtf8(IUnknown* objectOrArray, std::string* out);
// The reason of the last failed ParseString/ParseJSON on this thread (empty when none).
PLATFORM_API std::u16string LastParseError();
}  // namespace json
