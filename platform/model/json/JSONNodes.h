#pragma once
// Inside the platform only: the node classes behind IJSONObject and IJSONArray, shared by the
// parser, the printer and the streaming writer.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/model/json/JSON.h"

namespace json_detail {

class JSONObjectImpl;
class JSONArrayImpl;

struct Value {
  kovoJSONType type = kovoJSONTypeNull;
  bool b = false;
  LONGLONG i = 0;
  double d = 0.0;
  int precision = -1;  // digits after the point for a double added with a precision
  std::u16string s;
  ComPtr<JSONObjectImpl> o;
  ComPtr<JSONArrayImpl> a;
};

class JSONObjectImpl final : public ComObject<IJSONObjectSource> {
 public:
  using Members = std::vector<std::pair<std::u16string, Value>>;

  HRESULT TryGetValueAsBoolean(const OLECHAR* key, VARIANT_BOOL* value, VARIANT_BOOL* found) override;
  HRESULT TryGetValueAsLong(const OLECHAR* key, LONG* value, VARIANT_BOOL* found) override;
  HRESULT TryGetValueAsDouble(const OLECHAR* key, double* value, VARIANT_BOOL* found) override;
  HRESULT TryGetValueAsString(const OLECHAR* key, BSTR* value, VARIANT_BOOL* found) override;
  HRESULT TryGetValueAsObject(const OLECHAR* key, IJSONObject** value, VARIANT_BOOL* found) override;
  HRESULT TryGetValueAsArray(const OLECHAR* key, IJSONArray** value, VARIANT_BOOL* found) override;
  HRESULT DoesMemberExist(const OLECHAR* key, VARIANT_BOOL* exists) override;
  HRESULT GetMemberType(const OLECHAR* key, LONG* type) override;
  HRESULT get_MemberCount(LONG* count) override;
  HRESULT GetMemberName(LONG index, BSTR* name) override;
  HRESULT GetMemberAt(LONG index, BSTR* name, VARIANT* value) override;
  HRESULT AddBoolean(const OLECHAR* key, VARIANT_BOOL value) override;
  HRESULT AddLong(const OLECHAR* key, LONG value) override;
  HRESULT AddDouble(const OLECHAR* key, double value) override;
  HRESULT AddDoubleEx(const OLECHAR* key, double value, LONG precision) override;
  HRESULT AddString(const OLECHAR* key, const OLECHAR* value) override;
  HRESULT AddNull(const OLECHAR* key) override;
  HRESULT AddJSONObject(const OLECHAR* key, IJSONObject* value) override;
  HRESULT AddJSONArray(const OLECHAR* key, IJSONArray* value) override;
  HRESULT CreateMemberObject(const OLECHAR* key, IJSONObject** child) override;
  HRESULT RemoveMember(const OLECHAR* key) override;
  HRESULT RemoveAll() override;
  HRESULT ToJSONString(BSTR* text) override;
  HRESULT ParseString(const OLECHAR* text) override;
  HRESULT ParseJSON(IJSONReader* reader) override;
  HRESULT ToJSON(const OLECHAR* name, IJSONWriter* writer) override;
  HRESULT AddLongLong(const OLECHAR* key, LONGLONG value) override;
  HRESULT TryGetValueAsLongLong(const OLECHAR* key, LONGLONG* value, VARIANT_BOOL* found) override;

  // Members in the order they were first added.
  const Members& members() const { return members_; }
  const Value* Find(const OLECHAR* key) const;
  const Value* Find(std::u16string_view key) const;
  HRESULT Put(const OLECHAR* key, Value v);
  // A key added again replaces its value in place.
  void Put(std::u16string key, Value v);
  // Takes over another object's members (it is left empty).
  void TakeMembers(JSONObjectImpl& from);

 private:
  // Objects from this many members on keep an index, so that building and reading a wide object
  // stay linear; smaller ones are searched in place.
  static constexpr size_t kIndexFrom = 16;

  size_t Position(std::u16string_view key) const;  // members_.size() when absent
  void IndexAdd(size_t position);
  void Reindex();

  Members members_;
  // Open addressing over member positions (position + 1; 0 is free), a power of two at most half
  // full; empty below kIndexFrom members. Positions survive the vector's growth.
  std::vector<uint32_t> slots_;
};

class JSONArrayImpl final : public ComObject<IJSONArray> {
 public:
  HRESULT get_Count(LONG* count) override;
  HRESULT IsValueNull(LONG index, VARIANT_BOOL* isNull) override;
  HRESULT GetValueType(LONG index, LONG* type) override;
  HRESULT TryGetValueAsBoolean(LONG index, VARIANT_BOOL* value, VARIANT_BOOL* found) override;
  HRESULT TryGetValueAsLong(LONG index, LONG* value, VARIANT_BOOL* found) override;
  HRESULT TryGetValueAsDouble(LONG index, double* value, VARIANT_BOOL* found) override;
  HRESULT TryGetValueAsString(LONG index, BSTR* value, VARIANT_BOOL* found) override;
  HRESULT TryGetValueAsObject(LONG index, IJSONObject** value, VARIANT_BOOL* found) override;
  HRESULT TryGetValueAsArray(LONG index, IJSONArray** value, VARIANT_BOOL* found) override;
  HRESULT AddBoolean(VARIANT_BOOL value) override;
  HRESULT AddLong(LONG value) override;
  HRESULT AddLongLong(LONGLONG value) override;
  HRESULT AddDouble(double value) override;
  HRESULT AddString(const OLECHAR* value) override;
  HRESULT AddNull() override;
  HRESULT AddJSONObject(IJSONObject* value) override;
  HRESULT AddJSONArray(IJSONArray* value) override;
  HRESULT Remove(LONG index) override;
  HRESULT RemoveAll() override;
  HRESULT ToJSONString(BSTR* text) override;
  HRESULT ParseString(const OLECHAR* text) override;
  HRESULT ParseJSON(IJSONReader* reader) override;
  HRESULT ToJSON(const OLECHAR* name, IJSONWriter* writer) override;

  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items() { return items_; }
  const Value* At(LONG index) const;
  HRESULT Append(Value v);

 private:
  std::vector<Value> items_;
};

// Our node behind an interface pointer (null for a foreign object).
JSONObjectImpl* AsImpl(IJSONObject* p);
JSONArrayImpl* AsImpl(IJSONArray* p);

// Appends the compact text of v; false when it nests deeper than kJSONMaxDepth.
bool PrintValue(const Value& v, std::string& out, int depth);
void PrintString(std::u16string_view s, std::string& out);
void PrintDouble(double d, int precision, std::string& out);

// Parses a whole document into a value; false with a reason on failure.
bool ParseDocument(std::string_view utf8, Value* out, std::u16string* error, int maxDepth = kJSONMaxDepth);
// The same for a document whose top value must be of kind want (an object or an array); on
// failure *error is never empty.
bool ParseKind(std::string_view utf8, kovoJSONType want, Value* out, std::u16string* error,
               int maxDepth = kJSONMaxDepth);

// A value standing for our object or array node; false for anything else.
bool WrapNode(IUnknown* node, Value* out);

// The reader's UTF-8 text (in JSONReaderWriter.cpp); false for a foreign reader.
bool ReaderText(IJSONReader* reader, std::string_view* text);
void SetReaderError(IJSONReader* reader, std::u16string message);
void SetLastParseError(std::u16string message);

}  // namespace json_detail
