#pragma once
// The XML serializer's kinds of objects (not exported). Each persistable kind is one row of
// XmlKinds.cpp: the element and class it is written as, how an object is told to be of it, and
// its write and read functions. The rows are the whitelist: reading creates only their classes,
// whatever a file names. XmlSerializer.cpp walks the elements and calls the rows.
#include <charconv>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/model/xml/Xml.h"

namespace xml_kinds {

// Nesting of objects in one document; deeper input is refused rather than recursed into.
constexpr int kMaxDepth = 32;

// ---- text forms of values ---------------------------------------------------------------------

std::u16string DoubleText(double v);  // the shortest text that reads back exactly
std::u16string IntText(long long v);
// The text without surrounding white space, as UTF-8 (empty when nothing else is there).
std::string TrimmedUtf8(std::u16string_view text);
bool ParseDouble(std::u16string_view text, double* out);
// The whole text (white space around it aside) as a number of T, in range.
template <class T>
bool ParseInt(std::u16string_view text, T* out) {
  const std::string s = TrimmedUtf8(text);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}
std::u16string Base64(const unsigned char* p, size_t n);
bool Unbase64(std::u16string_view text, std::string* out);

// ---- writing ----------------------------------------------------------------------------------

// Writes an object's elements and its <Property name="..." type="...">text</Property> children.
class Out {
 public:
  explicit Out(IXMLWriter* w) : w_(w) {}
  HRESULT Start(std::u16string_view name);
  HRESULT Attr(std::u16string_view name, std::u16string_view value);
  HRESULT Text(std::u16string_view text);
  HRESULT End();

  HRESULT Prop(std::u16string_view name, std::u16string_view type, std::u16string_view text);
  HRESULT Int(std::u16string_view name, LONG v) { return Prop(name, u"int", IntText(v)); }
  HRESULT Double(std::u16string_view name, double v) { return Prop(name, u"double", DoubleText(v)); }
  HRESULT Bool(std::u16string_view name, bool v) { return Prop(name, u"bool", v ? u"true" : u"false"); }
  // A string property; text XML can't carry goes as base64 of its UTF-8.
  HRESULT Str(std::u16string_view name, std::u16string_view v);
  // An object property: the object's own element inside, or type "null" for none.
  HRESULT Object(std::u16string_view name, IUnknown* obj, int depth);

 private:
  IXMLWriter* w_;
};

// ---- reading ----------------------------------------------------------------------------------

struct Value {
  std::u16string name;
  std::u16string type;
  std::u16string text;
  ComPtr<IUnknown> object;  // type "object"
};

// The <Property> children of one element, in document order.
struct Props {
  std::vector<Value> items;
  const Value* Find(std::u16string_view name) const {
    for (const Value& v : items)
      if (v.name == name) return &v;
    return nullptr;
  }
};

// Typed reads of one property: S_OK with the value; S_FALSE when it is absent (the value stays as
// it was); XML_E_BADOBJECT when it is there with another type or a text that does not parse.
HRESULT GetInt(const Props& p, std::u16string_view name, LONG* out);
HRESULT GetDouble(const Props& p, std::u16string_view name, double* out);  // also reads "int"
HRESULT GetBool(const Props& p, std::u16string_view name, bool* out);
// S_OK with the object, S_OK with null for a "null" property, S_FALSE when absent.
template <class I>
HRESULT GetObj(const Props& p, std::u16string_view name, ComPtr<I>& out) {
  const Value* v = p.Find(name);
  if (!v) return S_FALSE;
  if (v->type == u"null") return S_OK;
  if (v->type != u"object" || !v->object) return XML_E_BADOBJECT;
  out = ComPtr<I>::QueryFrom(v->object.Get());
  return out ? S_OK : XML_E_BADOBJECT;
}

// ---- the kinds --------------------------------------------------------------------------------

struct Kind {
  const char16_t* element;  // the element's name unless the caller gives one
  const char16_t* progId;   // the "class" attribute
  CLSID clsid;              // the "clsid" attribute (none for GUID_NULL)
  // Whether obj is of this kind; the first row that answers is the object's kind.
  bool (*answers)(IUnknown* obj);
  // The object's properties, inside its element.
  HRESULT (*write)(Out& out, IUnknown* obj, int depth);
  // A new object of the kind from the properties read.
  HRESULT (*read)(const Kind& kind, const Props& props, IUnknown** out);
};

std::span<const Kind> Kinds();

}  // namespace xml_kinds
