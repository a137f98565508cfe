// The XML serializer: walks the elements of one object and its properties, and leaves what each
// kind of object writes and reads to its row (XmlKinds.cpp).
#include <charconv>
#include <cstring>
#include <string>

#include "platform/basekit/String.h"
#include "platform/model/xml/XmlKinds.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"

namespace xml_kinds {

// ---- text forms of values -------------------------------------------------------------------

std::u16string DoubleText(double v) {
  // The shortest digits that read back as the same double are written, so 0.1 gives "0.1" and no
  // locale takes part. They fit well within 64 characters, which is why the error code is not
  // looked at.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return Utf8ToUtf16(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

std::u16string IntText(long long v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return Utf8ToUtf16(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// Strips blanks at both ends: " 42\n" has b = 1 and e = 2, so two characters from index 1 remain.
// Text made up of blanks alone gives an empty string.
std::string TrimmedUtf8(std::u16string_view text) {
  std::string s = Utf16ToUtf8(text);
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  return s.substr(b, e - b + 1);
}

bool ParseDouble(std::u16string_view text, double* out) {
  const std::string s = TrimmedUtf8(text);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  // The number must use up the whole trimmed text, so "1.5x" fails. *out may already hold 1.5 by
  // then, so callers go by the return value.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
std::u16string Base64(const unsigned char* p, size_t n) {
  std::u16string out;
  for (size_t i = 0; i < n; i += 3) {
    // Three bytes form one 24-bit group, with missing bytes taken as zero: "Man" becomes "TWFu". A
    // lone "M" becomes "TQ==", the last two places being padding.
    unsigned v = p[i] << 16 | (i + 1 < n ? p[i + 1] << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
    out += static_cast<char16_t>(kB64[(v >> 18) & 63]);
    out += static_cast<char16_t>(kB64[(v >> 12) & 63]);
    out += i + 1 < n ? static_cast<char16_t>(kB64[(v >> 6) & 63]) : u'=';
    out += i + 2 < n ? static_cast<char16_t>(kB64[v & 63]) : u'=';
  }
  return out;
}
bool Unbase64(std::u16string_view text, std::string* out) {
  out->clear();
  unsigned v = 0;
  int bits = 0, pad = 0;
  for (char16_t c : text) {
    if (c == u' ' || c == u'\n' || c == u'\r' || c == u'\t') continue;
    if (c == u'=') {
      ++pad;
      continue;
    }
    // Once padding has begun, only more padding or blanks may follow.
    if (pad) return false;
    // The range test comes before the cast, which would otherwise cut a wide character down to a
    // letter of the alphabet. strchr also finds the closing NUL, so the next line rejects that
    // match.
    const char* at = c < 128 ? std::strchr(kB64, static_cast<char>(c)) : nullptr;
    if (!at || !*at) return false;
    v = (v << 6) | static_cast<unsigned>(at - kB64);
    bits += 6;
    // A byte leaves as soon as eight bits are held. "TQ==" holds 12 bits after two letters, gives
    // 0x4D and drops the four left over.
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<char>((v >> bits) & 0xFF));
    }
  }
  return pad <= 2;
}

namespace {

// Decides whether a string can stand in the XML as plain text. Str sends whatever fails here
// through base64, because XML 1.0 has no way to write most control characters, not even escaped.
bool IsXmlSafe(std::u16string_view s) {
  for (char16_t c : s) {
    if (c < 0x20 && c != u'\t' && c != u'\n') return false;  // a parser folds '\r' into '\n'
    if (c == 0xFFFE || c == 0xFFFF) return false;
  }
  return true;
}

}  // namespace

// ---- writing --------------------------------------------------------------------------------

HRESULT Out::Start(std::u16string_view name) { return w_->WriteStartElement(BString(String(name))); }
HRESULT Out::Attr(std::u16string_view name, std::u16string_view value) {
  return w_->WriteAttribute(BString(String(name)), BString(String(value)));
}
HRESULT Out::Text(std::u16string_view text) { return w_->WriteText(BString(String(text))); }
HRESULT Out::End() { return w_->WriteEndElement(); }

// Attributes must be written before the text, while the start tag is still open. The first failure
// skips all later steps and leaves the element unclosed, so the caller has to give up the
// document.
HRESULT Out::Prop(std::u16string_view name, std::u16string_view type, std::u16string_view text) {
  HRESULT hr = Start(u"Property");
  if (SUCCEEDED(hr)) hr = Attr(u"name", name);
  if (SUCCEEDED(hr)) hr = Attr(u"type", type);
  if (SUCCEEDED(hr) && !text.empty()) hr = Text(text);
  if (SUCCEEDED(hr)) hr = End();
  return hr;
}

HRESULT Out::Str(std::u16string_view name, std::u16string_view v) {
  if (IsXmlSafe(v)) return Prop(name, u"string", v);
  // The type stays "string" and the encoding attribute alone tells ReadProps to decode. "a\rb" is
  // the bytes 61 0D 62 and is written as "YQ1i".
  std::string utf8 = Utf16ToUtf8(v);
  HRESULT hr = Start(u"Property");
  if (SUCCEEDED(hr)) hr = Attr(u"name", name);
  if (SUCCEEDED(hr)) hr = Attr(u"type", u"string");
  if (SUCCEEDED(hr)) hr = Attr(u"encoding", u"base64");
  if (SUCCEEDED(hr)) hr = Text(Base64(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size()));
  if (SUCCEEDED(hr)) hr = End();
  return hr;
}

namespace {

const Kind* KindOf(IUnknown* obj) {
  // The first row that answers wins, so the order of the rows matters for an object that more than
  // one of them would accept.
  for (const Kind& k : Kinds())
    if (k.answers(obj)) return &k;
  return nullptr;
}

HRESULT WriteElement(Out& out, IUnknown* obj, std::u16string_view element, int depth) {
  // Depth counts nested objects. Besides limiting deep trees, this ends the recursion between
  // Object and the rows' write functions when an object contains itself.
  if (depth > kMaxDepth) return XML_E_UNSUPPORTED;
  const Kind* k = KindOf(obj);
  if (!k) return XML_E_UNSUPPORTED;
  HRESULT hr = out.Start(element.empty() ? std::u16string_view(k->element) : element);
  if (SUCCEEDED(hr)) hr = out.Attr(u"class", k->progId);
  // A row without a class id writes none, which leaves the class attribute to identify it on
  // reading.
  if (SUCCEEDED(hr) && !(k->clsid == GUID_NULL)) hr = out.Attr(u"clsid", GuidToBracedString(k->clsid));
  if (SUCCEEDED(hr) && depth == 0) hr = out.Attr(u"version", u"1");
  if (SUCCEEDED(hr)) hr = k->write(out, obj, depth);
  if (SUCCEEDED(hr)) hr = out.End();
  return hr;
}

}  // namespace

HRESULT Out::Object(std::u16string_view name, IUnknown* obj, int depth) {
  // A null object still leaves a named entry, so a reader can tell it from a property that was
  // never written.
  if (!obj) return Prop(name, u"null", u"");
  HRESULT hr = Start(u"Property");
  if (SUCCEEDED(hr)) hr = Attr(u"name", name);
  if (SUCCEEDED(hr)) hr = Attr(u"type", u"object");
  if (SUCCEEDED(hr)) hr = WriteElement(*this, obj, u"", depth + 1);
  if (SUCCEEDED(hr)) hr = End();
  return hr;
}

// ---- reading --------------------------------------------------------------------------------

HRESULT GetInt(const Props& p, std::u16string_view name, LONG* out) {
  const Value* v = p.Find(name);
  // A missing property is not an error: S_FALSE leaves *out alone, so a default set by the caller
  // survives. GetDouble and GetBool do the same.
  if (!v) return S_FALSE;
  if (v->type != u"int" || !ParseInt(v->text, out)) return XML_E_BADOBJECT;
  return S_OK;
}
HRESULT GetDouble(const Props& p, std::u16string_view name, double* out) {
  const Value* v = p.Find(name);
  if (!v) return S_FALSE;
  // A whole number is accepted where a double is wanted, so "3" stored as int reads as 3.0. The
  // reverse is refused by GetInt.
  if ((v->type != u"double" && v->type != u"int") || !ParseDouble(v->text, out)) return XML_E_BADOBJECT;
  return S_OK;
}
HRESULT GetBool(const Props& p, std::u16string_view name, bool* out) {
  const Value* v = p.Find(name);
  if (!v) return S_FALSE;
  if (v->type != u"bool") return XML_E_BADOBJECT;
  if (v->text == u"true") {
    *out = true;
  } else if (v->text == u"false") {
    *out = false;
  } else {
    return XML_E_BADOBJECT;
  }
  return S_OK;
}

namespace {

const Kind* KindByClass(std::u16string_view progId, std::u16string_view clsidText) {
  // A class name decides alone: if no row has it, the class id is not tried as a second chance.
  if (!progId.empty()) {
    for (const Kind& k : Kinds())
      if (EqualsNoCase(k.progId, progId)) return &k;
    return nullptr;
  }
  GUID g;
  // A null id is ruled out first, since it would match any row that has no class id of its own.
  if (!clsidText.empty() && GuidFromString(std::u16string(clsidText), &g) && !(g == GUID_NULL)) {
    for (const Kind& k : Kinds())
      if (k.clsid == g) return &k;
  }
  return nullptr;
}

// Declared ahead because ReadProps and ReadElement call each other, one round for each nested
// object.
HRESULT ReadElement(IXMLReader* r, int depth, IUnknown** out);

BString Attr(IXMLReader* r, const char16_t* name) {
  BString v;
  // The result code is dropped, so callers judge the returned string. ReadProps treats an empty
  // name or type as a bad object.
  r->GetAttribute(BString(name), &v);
  return v;
}

// Reads the <Property> children of the current element; on success the reader ends on the same
// element (a failure abandons the document, so where the reader stands then does not matter).
HRESULT ReadProps(IXMLReader* r, int depth, Props* props) {
  HRESULT hr = r->MoveToFirstChild();
  if (hr != S_OK) return hr;  // S_FALSE: no properties
  do {
    BString el;
    if (FAILED(hr = r->get_ElementName(&el))) return hr;
    Value v;
    v.name = std::u16string(Attr(r, u"name").view());
    v.type = std::u16string(Attr(r, u"type").view());
    if (el.view() != u"Property" || v.name.empty() || v.type.empty()) return XML_E_BADOBJECT;
    if (v.type == u"object") {
      // An object property needs a child element. S_FALSE has to become an error here, as it would
      // pass for success further up.
      if ((hr = r->MoveToFirstChild()) != S_OK) return FAILED(hr) ? hr : XML_E_BADOBJECT;
      if (FAILED(hr = ReadElement(r, depth + 1, v.object.GetAddressOf()))) return hr;
      // ReadElement ends on the nested element, so one step up returns to the property whose next
      // sibling the loop asks for.
      r->MoveToParent();
    } else {
      BString text;
      if (FAILED(hr = r->get_Text(&text))) return hr;
      v.text = std::u16string(text.view());
      if (Attr(r, u"encoding").view() == u"base64") {
        std::string utf8;
        if (!Unbase64(v.text, &utf8)) return XML_E_BADOBJECT;
        v.text = Utf8ToUtf16(utf8);
      }
    }
    props->items.push_back(std::move(v));
  } while ((hr = r->MoveToNextSibling()) == S_OK);
  if (FAILED(hr)) return hr;
  r->MoveToParent();
  return S_OK;
}

HRESULT ReadElement(IXMLReader* r, int depth, IUnknown** out) {
  *out = nullptr;
  if (depth > kMaxDepth) return XML_E_BADOBJECT;
  if (depth == 0) {
    // A version is checked on the root alone. A root without one is accepted, and any value but
    // "1" is refused.
    BString version = Attr(r, u"version");
    if (version.Get() && version.view() != u"1") return XML_E_BADOBJECT;
  }
  BString progId = Attr(r, u"class"), clsid = Attr(r, u"clsid");
  const Kind* k = KindByClass(progId.view(), clsid.view());
  if (!k) return XML_E_BADOBJECT;
  Props props;
  // The properties, nested objects included, are complete before the row's read function builds
  // the object, so children exist before their parent.
  HRESULT hr = ReadProps(r, depth, &props);
  if (FAILED(hr)) return hr;
  return k->read(*k, props, out);
}

}  // namespace

namespace {

class XMLSerializer final : public ComObject<IXMLSerializer> {
 public:
  HRESULT WriteObject(IXMLWriter* writer, IUnknown* object, BSTR elementName, IUnknown*, IUnknown*) override {
    if (!writer || !object) return E_POINTER;
    Out out(writer);
    // The length comes from the BSTR, and a null name counts as zero characters. WriteElement then
    // falls back to the row's own element name.
    const std::u16string_view element(elementName ? elementName : u"", SysStringLen(elementName));
    return WriteElement(out, object, element, 0);
  }
  HRESULT ReadObject(IXMLReader* reader, IUnknown*, IUnknown*, IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!reader) return E_POINTER;
    BString name;
    // The name itself is not used. The call only tells whether the reader already stands on an
    // element, so an object can be read from the middle of a document as well as from its start.
    if (FAILED(reader->get_ElementName(&name))) {
      // Before the root element (right after ReadFrom): enter it.
      HRESULT hr = reader->MoveToFirstChild();
      if (FAILED(hr)) return hr;
      if (hr == S_FALSE) return XML_E_MALFORMED;
    }
    return ReadElement(reader, 0, object);
  }
};

}  // namespace
}  // namespace xml_kinds

QZ_REGISTER_CLASS(xml_kinds::XMLSerializer, CLSID_XMLSerializer, u"kovoSystem.XMLSerializer");
