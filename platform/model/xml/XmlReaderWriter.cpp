// The XML writer and reader on pugixml.
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "platform/com/ObjectHelpers.h"
#include "platform/model/xml/Xml.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"

namespace {

// SysStringLen gives the length, so a null BSTR converts as an empty string.
std::string ToUtf8(BSTR s) { return Utf16ToUtf8(std::u16string_view(s, SysStringLen(s))); }

HRESULT ToBstr(const char* utf8, BSTR* out) { return OutText(Utf8ToUtf16(utf8 ? utf8 : ""), out); }

// Any UTF-16 unit above 0x7F passes, so accented letters and both halves of a surrogate pair are
// accepted. A colon is not, so prefixed names are refused. Digits, '-' and '.' may only follow the
// first character: "a-1" passes, "-a" does not.
bool IsNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c > 0x7F; }
bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'; }

// Element and attribute names are ours, never caller text; a bad one is a programming error.
bool IsXmlName(BSTR s) {
  UINT n = SysStringLen(s);
  if (n == 0 || !IsNameStart(s[0])) return false;
  for (UINT i = 1; i < n; ++i)
    if (!IsNameChar(s[i])) return false;
  return true;
}

// XML 1.0 cannot carry these characters, escaped or not.
bool IsXmlText(BSTR s) {
  UINT n = SysStringLen(s);
  for (UINT i = 0; i < n; ++i) {
    char16_t c = s[i];
    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
  }
  return true;
}

// Carries pugixml's output to a COM stream. pugixml's save has no result and may call write many
// times, so the first failure is kept here, later chunks are dropped, and the caller asks result()
// afterwards.
class StreamSink final : public pugi::xml_writer {
 public:
  explicit StreamSink(IStream* s) : s_(s) {}
  void write(const void* data, size_t size) override {
    if (FAILED(hr_)) return;
    ULONG written = 0;
    hr_ = s_->Write(data, static_cast<ULONG>(size), &written);
    // A stream may report success after taking fewer bytes than offered; that counts as a failure,
    // or the document would be cut short silently.
    if (SUCCEEDED(hr_) && written != size) hr_ = STG_E_WRITEFAULT;
  }
  HRESULT result() const { return hr_; }

 private:
  IStream* s_;
  HRESULT hr_ = S_OK;
};

// Builds the document in memory and sends nothing to the stream until the top-level element ends.
// WriteTo must come first. cur_ is the open element and depth_ the number of open ones. The stream
// is kept after a document is finished, so another top-level element writes a further document to
// it.
class XMLWriter final : public ComObject<IXMLWriter> {
 public:
  HRESULT WriteTo(IStream* stream) override {
    if (!stream) return E_POINTER;
    out_ = stream;
    doc_.reset();
    cur_ = pugi::xml_node();
    depth_ = 0;
    declaration_ = false;
    return S_OK;
  }
  HRESULT WriteXMLDeclaration() override {
    if (!out_) return XML_E_STATE;
    if (depth_ != 0) return XML_E_STATE;
    // Only a flag is set, because WriteStartElement clears doc_ at depth 0 and would discard a
    // declaration node added here.
    declaration_ = true;
    return S_OK;
  }
  HRESULT WriteStartElement(BSTR name) override {
    if (!out_) return XML_E_STATE;
    if (!IsXmlName(name)) return E_INVALIDARG;
    if (depth_ == 0) doc_.reset();
    pugi::xml_node parent = depth_ == 0 ? pugi::xml_node(doc_) : cur_;
    pugi::xml_node n = parent.append_child(ToUtf8(name).c_str());
    if (!n) return E_OUTOFMEMORY;
    cur_ = n;
    ++depth_;
    return S_OK;
  }
  HRESULT WriteAttribute(BSTR name, BSTR value) override {
    if (depth_ == 0) return XML_E_STATE;
    if (!IsXmlName(name)) return E_INVALIDARG;
    if (!IsXmlText(value)) return E_INVALIDARG;
    std::string n = ToUtf8(name);
    // Writing a name twice on one element replaces the earlier value, since XML forbids duplicate
    // attributes.
    pugi::xml_attribute a = cur_.attribute(n.c_str());
    if (!a) a = cur_.append_attribute(n.c_str());
    if (!a) return E_OUTOFMEMORY;
    a.set_value(ToUtf8(value).c_str());
    return S_OK;
  }
  HRESULT WriteText(BSTR text) override {
    if (depth_ == 0) return XML_E_STATE;
    if (!IsXmlText(text)) return E_INVALIDARG;
    if (SysStringLen(text) == 0) return S_OK;
    pugi::xml_node t = cur_.append_child(pugi::node_pcdata);
    if (!t) return E_OUTOFMEMORY;
    t.set_value(ToUtf8(text).c_str());
    return S_OK;
  }
  HRESULT WriteEndElement() override {
    if (depth_ == 0) return XML_E_STATE;
    --depth_;
    cur_ = cur_.parent();
    if (depth_ > 0) return S_OK;
    // The top-level element is complete: out goes the document.
    StreamSink sink(out_);
    unsigned flags = pugi::format_indent | pugi::format_no_empty_element_tags;
    if (declaration_) {
      // The element is already in the document by now, and a declaration has to stand before it.
      pugi::xml_node decl = doc_.prepend_child(pugi::node_declaration);
      decl.append_attribute("version") = "1.0";
      decl.append_attribute("encoding") = "UTF-8";
    } else {
      // Without this flag pugixml writes a default declaration of its own.
      flags |= pugi::format_no_declaration;
    }
    doc_.save(sink, "  ", flags, pugi::encoding_utf8);
    // The tree and the declaration request are dropped even when the stream failed, so a retry has
    // to write the whole document again.
    doc_.reset();
    declaration_ = false;
    return sink.result();
  }

 private:
  ComPtr<IStream> out_;
  pugi::xml_document doc_;
  pugi::xml_node cur_;
  int depth_ = 0;
  bool declaration_ = false;
};

// Loads a whole stream into a tree and walks it with a cursor, cur_, that rests on the document
// node or on an element. The Move methods skip text and comments, and return S_FALSE without
// moving when there is nowhere to go.
class XMLReader final : public ComObject<IXMLReader> {
 public:
  HRESULT ReadFrom(IStream* stream) override {
    if (!stream) return E_POINTER;
    // The old tree goes before anything is read, and cur_ with it because it points into that
    // tree. After a failed read there is no position, and only the error text is left.
    doc_.reset();
    cur_ = pugi::xml_node();
    error_.clear();
    std::string bytes;
    char buf[65536];
    for (;;) {
      ULONG got = 0;
      HRESULT hr = stream->Read(buf, sizeof buf, &got);
      if (FAILED(hr)) return Fail(hr, "the stream could not be read");
      // Checked before the append, so the buffer never grows past the limit, however long the
      // stream is.
      if (bytes.size() + got > kMaxXmlBytes) return Fail(XML_E_TOOLARGE, "the document is too large");
      bytes.append(buf, got);
      if (got == 0 || hr == S_FALSE) break;
    }
    if (bytes.empty()) return Fail(XML_E_MALFORMED, "the document is empty");
    // parse_doctype keeps a DOCTYPE as a node so that it can be refused; entities are never expanded.
    unsigned opts = pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    pugi::xml_parse_result r = doc_.load_buffer(bytes.data(), bytes.size(), opts, pugi::encoding_utf8);
    if (!r) {
      size_t line = 1, col = 1;
      for (ptrdiff_t i = 0; i < r.offset && static_cast<size_t>(i) < bytes.size(); ++i) {
        if (bytes[static_cast<size_t>(i)] == '\n') {
          ++line;
          col = 1;
        } else {
          ++col;
        }
      }
      doc_.reset();
      return Fail(XML_E_MALFORMED, "line " + std::to_string(line) + ", column " + std::to_string(col) + ": " +
                                       r.description());
    }
    for (pugi::xml_node n = doc_.first_child(); n; n = n.next_sibling()) {
      if (n.type() == pugi::node_doctype) {
        doc_.reset();
        return Fail(XML_E_DOCTYPE, "a DOCTYPE is not accepted");
      }
    }
    if (!doc_.document_element()) {
      doc_.reset();
      return Fail(XML_E_MALFORMED, "the document has no element");
    }
    // The cursor starts above the top-level element, so callers need MoveToFirstChild before they
    // can read a name, attribute or text.
    cur_ = doc_;
    return S_OK;
  }
  HRESULT get_ErrorText(BSTR* text) override {
    return ToBstr(error_.c_str(), text);
  }
  HRESULT get_ElementName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (!IsElement()) return XML_E_STATE;
    return ToBstr(cur_.name(), name);
  }
  HRESULT GetAttribute(BSTR name, BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!IsElement()) return XML_E_STATE;
    pugi::xml_attribute a = cur_.attribute(ToUtf8(name).c_str());
    // S_FALSE with a null value means absent; an attribute that is present but empty gives S_OK.
    if (!a) return S_FALSE;
    return ToBstr(a.value(), value);
  }
  HRESULT get_Text(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (!IsElement()) return XML_E_STATE;
    // Joins the element's own text and CDATA pieces, leaving out text inside child elements:
    // "<a>x<b>y</b>z</a>" gives "xz".
    std::string all;
    for (pugi::xml_node n = cur_.first_child(); n; n = n.next_sibling())
      if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) all += n.value();
    return ToBstr(all.c_str(), text);
  }
  HRESULT MoveToFirstChild() override {
    // Tests for any node rather than an element, because the first move starts from the document
    // node.
    if (!cur_) return XML_E_STATE;
    for (pugi::xml_node n = cur_.first_child(); n; n = n.next_sibling()) {
      if (n.type() == pugi::node_element) {
        cur_ = n;
        return S_OK;
      }
    }
    return S_FALSE;
  }
  HRESULT MoveToNextSibling() override {
    if (!IsElement()) return XML_E_STATE;
    for (pugi::xml_node n = cur_.next_sibling(); n; n = n.next_sibling()) {
      if (n.type() == pugi::node_element) {
        cur_ = n;
        return S_OK;
      }
    }
    return S_FALSE;
  }
  HRESULT MoveToParent() override {
    // From the top-level element this moves to the document node with S_OK; a further call stops
    // here, so cur_ never becomes null by moving up.
    if (!IsElement()) return S_FALSE;
    cur_ = cur_.parent();
    return S_OK;
  }

 private:
  bool IsElement() const { return cur_ && cur_.type() == pugi::node_element; }
  HRESULT Fail(HRESULT hr, std::string why) {
    error_ = std::move(why);
    return hr;
  }

  pugi::xml_document doc_;
  pugi::xml_node cur_;
  std::string error_;
};

}  // namespace

QZ_REGISTER_CLASS(XMLWriter, CLSID_XMLWriter, u"kovoSystem.XMLWriter");
QZ_REGISTER_CLASS(XMLReader, CLSID_XMLReader, u"kovoSystem.XMLReader");
