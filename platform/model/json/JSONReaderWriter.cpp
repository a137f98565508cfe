// Parsing (nlohmann-json's SAX parser building our ordered nodes), the reader and the streaming
// writer objects.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/basekit/File.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/json/JSONNodes.h"
#include "platform/model/stream/Stream.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"

namespace json_detail {
namespace {

// Turns JSON text into object and array nodes and writes values back out as text. Parsing runs
// from ParseObject or ParseArray through ParseKind to ParseDocument, where a SAX handler keeps a
// stack of open containers and hands the finished root value back. The reader only loads and holds
// UTF-8 text for later parsing, along with an error message set from outside. The writer appends
// straight to one string and uses its own stack to place commas and to match closings; a caller
// opens a container, writes its values, then closes it with the matching call. ToJSON links the
// two sides by printing a node into our writer in one piece or walking it through the interface of
// another.
thread_local std::u16string t_lastError;

// Builds the value tree as the parser goes; refuses nesting deeper than its limit before it
// recurses any further.
class Builder {
 public:
  explicit Builder(int maxDepth) : maxDepth_(maxDepth) {}
  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // A default Value already has the null type, so nothing needs setting.
  bool null() { return Put(Value()); }
  bool boolean(bool b) {
    Value v;
    v.type = kovoJSONTypeBoolean;
    v.b = b;
    return Put(std::move(v));
  }
  bool number_integer(number_integer_t i) {
    Value v;
    v.type = kovoJSONTypeInteger;
    v.i = i;
    return Put(std::move(v));
  }
  // The parser reports non-negative integers here and negative ones through number_integer. Values
  // up to 9223372036854775807 stay integers; 9223372036854775808 no longer fits a LONGLONG and
  // becomes a double, which may round it.
  bool number_unsigned(number_unsigned_t u) {
    Value v;
    if (u <= static_cast<number_unsigned_t>(INT64_MAX)) {
      v.type = kovoJSONTypeInteger;
      v.i = static_cast<LONGLONG>(u);
    } else {
      v.type = kovoJSONTypeDouble;
      v.d = static_cast<double>(u);
    }
    return Put(std::move(v));
  }
  // The number's source text is ignored and precision stays -1, so the count of digits it was
  // written with is not kept.
  bool number_float(number_float_t d, const string_t&) {
    Value v;
    v.type = kovoJSONTypeDouble;
    v.d = d;
    return Put(std::move(v));
  }
  bool string(string_t& s) {
    Value v;
    v.type = kovoJSONTypeString;
    v.s = Utf8ToUtf16(s);
    return Put(std::move(v));
  }
  bool binary(binary_t&) { return Fail(u"binary values are not JSON"); }
  bool start_object(std::size_t) {
    // The depth check comes before the node is created; returning false from a handler makes the
    // parser stop.
    if (!Deeper()) return false;
    Frame f;
    f.o = MakeComObject<JSONObjectImpl>();
    if (!f.o) return Fail(u"out of memory");
    stack_.push_back(std::move(f));
    return true;
  }
  // The name waits in the object's frame until its value is complete. A nested container pushes a
  // frame of its own, so the outer name is still there when that container closes.
  bool key(string_t& k) {
    stack_.back().key = Utf8ToUtf16(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) {
    if (!Deeper()) return false;
    Frame f;
    f.a = MakeComObject<JSONArrayImpl>();
    if (!f.a) return Fail(u"out of memory");
    stack_.push_back(std::move(f));
    return true;
  }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; keep line, column and reason.
    if (!what.empty() && what[0] == '[') {
      size_t close = what.find("] ");
      if (close != std::string::npos) what.erase(0, close + 2);
    }
    return Fail(u"malformed JSON: " + Utf8ToUtf16(what));
  }

  // Holds the root only once the outermost value is complete; ParseDocument moves it out after a
  // successful parse.
  Value result;
  std::u16string error;

 private:
  // One open container. Exactly one of o and a is set, and that choice tells Put and Close which
  // kind it is; key is used only with o.
  struct Frame {
    ComPtr<JSONObjectImpl> o;
    ComPtr<JSONArrayImpl> a;
    std::u16string key;
  };

  // Keeps the first message, so a later failure can't hide the original cause. Returns false so
  // that a handler can return the call directly.
  bool Fail(std::u16string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }
  // The stack holds the containers already open. With a limit of 2, "[[1]]" passes at sizes 0 and
  // 1, while a third "[" finds size 2 and is refused.
  bool Deeper() {
    if (static_cast<int>(stack_.size()) >= maxDepth_)
      return Fail(u"JSON nested deeper than " + Utf8ToUtf16(std::to_string(maxDepth_)) + u" levels");
    return true;
  }
  // Delivers a finished value to where it belongs: the root when no container is open, otherwise
  // the innermost array or object.
  bool Put(Value v) {
    if (stack_.empty()) {
      result = std::move(v);
      return true;
    }
    Frame& f = stack_.back();
    if (f.a) {
      f.a->items().push_back(std::move(v));
      return true;
    }
    // A repeated key replaces the earlier value in place, as adding it again would.
    f.o->Put(std::move(f.key), std::move(v));
    return true;
  }
  // A container joins its parent only when it ends. For {"a":[1]}, the 1 goes into the array, the
  // array's end puts it under "a" in the object, and the object's end makes it the result.
  bool Close() {
    Frame f = std::move(stack_.back());
    // The frame must be gone before Put runs, or the container would be added to itself instead of
    // to its parent.
    stack_.pop_back();
    Value v;
    if (f.o) {
      v.type = kovoJSONTypeObject;
      v.o = std::move(f.o);
    } else {
      v.type = kovoJSONTypeArray;
      v.a = std::move(f.a);
    }
    return Put(std::move(v));
  }

  int maxDepth_;
  std::vector<Frame> stack_;
};

// Drops a leading UTF-8 byte order mark, which the file, byte and stream loads may carry. The
// result is a view into the same bytes, so the caller must keep them alive.
std::string_view SkipBom(std::string_view s) {
  if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF && static_cast<unsigned char>(s[1]) == 0xBB &&
      static_cast<unsigned char>(s[2]) == 0xBF)
    s.remove_prefix(3);
  return s;
}

// The double nearest to the float's shortest text, so that a single 0.1f prints as 0.1 and not
// as 0.10000000149011612.
double FloatAsDouble(float f) {
  // Infinities and NaN have no decimal digits to shorten, so they are just widened.
  if (!std::isfinite(f)) return f;
  char buf[32];
  // Without a precision argument, to_chars writes the shortest text that reads back as the same
  // float. It adds no terminating zero, so r.ptr marks the end for from_chars.
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  double d = f;
  std::from_chars(buf, r.ptr, d);
  return d;
}

}  // namespace

// The message is kept per thread, so LastParseError sees only what was set on its own thread and
// no lock is needed.
void SetLastParseError(std::u16string message) { t_lastError = std::move(message); }

// Writes *out only on success. error may be null here, unlike in ParseKind.
bool ParseDocument(std::string_view utf8, Value* out, std::u16string* error, int maxDepth) {
  // A limit below 1 or above kJSONMaxDepth falls back to kJSONMaxDepth, so callers can tighten the
  // limit but not raise it; 0 means the full limit, not "no nesting".
  Builder b(maxDepth < 1 || maxDepth > kJSONMaxDepth ? kJSONMaxDepth : maxDepth);
  bool ok = false;
  // Exceptions thrown by the parser or by the building of nodes, such as a failed allocation, end
  // here as an ordinary failure. A message the builder has already recorded is kept.
  try {
    ok = nlohmann::json::sax_parse(utf8.begin(), utf8.end(), &b);
  } catch (const std::exception& e) {
    ok = false;
    if (b.error.empty()) b.error = u"malformed JSON: " + Utf8ToUtf16(e.what());
  }
  if (!ok) {
    if (error) *error = b.error.empty() ? u"malformed JSON" : b.error;
    return false;
  }
  *out = std::move(b.result);
  return true;
}

// error must not be null, since a wrong top-level kind is reported through it directly. In that
// case *out already holds the parsed value, so callers must go by the return value.
bool ParseKind(std::string_view utf8, kovoJSONType want, Value* out, std::u16string* error, int maxDepth) {
  if (!ParseDocument(utf8, out, error, maxDepth)) return false;
  if (out->type == want) return true;
  *error = want == kovoJSONTypeObject ? u"the JSON text is not an object" : u"the JSON text is not an array";
  return false;
}

// The value refers to the same node, not to a copy of its contents. A null node fails both casts
// and gives false.
bool WrapNode(IUnknown* node, Value* out) {
  if (auto* o = dynamic_cast<JSONObjectImpl*>(node)) {
    out->type = kovoJSONTypeObject;
    out->o = o;
    return true;
  }
  if (auto* a = dynamic_cast<JSONArrayImpl*>(node)) {
    out->type = kovoJSONTypeArray;
    out->a = a;
    return true;
  }
  return false;
}

// ---- reader ----

class JSONReaderImpl final : public ComObject<IJSONReader2> {
 public:
  // Loads only; malformed JSON is not noticed at this point.
  HRESULT ReadFromString(const OLECHAR* text) override {
    if (!text) return E_POINTER;
    text_ = Utf16ToUtf8(text);
    return S_OK;
  }
  HRESULT ReadFromBytes(const char* bytes, LONG length) override {
    // A null pointer with length 0 is accepted and gives empty text.
    if (!bytes && length > 0) return E_POINTER;
    if (length < 0) return E_INVALIDARG;
    text_ = std::string(SkipBom(std::string_view(bytes ? bytes : "", static_cast<size_t>(length))));
    return S_OK;
  }
  HRESULT ReadFromFile(const OLECHAR* path) override {
    if (!path) return E_POINTER;
    if (!*path) return E_INVALIDARG;
    std::string data;
    // The data goes to a local first, so a failed read leaves the previously loaded text in place.
    HRESULT hr = File::ReadWhole(path, &data);
    if (FAILED(hr)) return hr;
    text_ = std::string(SkipBom(data));
    return S_OK;
  }
  HRESULT ReadFromStream(IStream* stream) override {
    if (!stream) return E_POINTER;
    std::string data;
    char buf[65536];
    // Read may return less than a full buffer, so the loop goes on until S_FALSE or zero bytes.
    // text_ is replaced only after the loop, so a failure midway keeps the old text.
    for (;;) {
      ULONG got = 0;
      HRESULT hr = stream->Read(buf, sizeof buf, &got);
      if (FAILED(hr)) return hr;
      // Checked before appending, so the collected data never grows past the limit.
      if (data.size() + got > kJSONMaxTextLength) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
      data.append(buf, got);
      // Tested after the append because S_FALSE can come with a last partial chunk.
      if (hr == S_FALSE || got == 0) break;
    }
    text_ = std::string(SkipBom(data));
    return S_OK;
  }
  HRESULT get_ErrorMessage(BSTR* message) override {
    // No error is reported as a null BSTR rather than as a built string.
    if (error_.empty()) return OutValue<BSTR>(nullptr, message);
    return OutText(error_, message);
  }

  std::string_view text() const { return text_; }
  void set_error(std::u16string e) { error_ = std::move(e); }

 private:
  std::string text_;
  std::u16string error_;
};

// A reader of another class is silently left alone, as it has no place for the message.
void SetReaderError(IJSONReader* reader, std::u16string message) {
  if (auto* r = dynamic_cast<JSONReaderImpl*>(reader)) r->set_error(std::move(message));
}

// The view points into the reader's own string, so it lasts only until the reader loads other text
// or is destroyed.
bool ReaderText(IJSONReader* reader, std::string_view* text) {
  auto* r = dynamic_cast<JSONReaderImpl*>(reader);
  if (!r) return false;
  *text = r->text();
  return true;
}

// ---- writer ----

class JSONWriterImpl final : public ComObject<IJSONWriter2> {
 public:
  HRESULT StartObject(const OLECHAR* name) override { return Open(name, '{', true); }
  HRESULT EndObject() override { return Close(true); }
  HRESULT StartArray(const OLECHAR* name) override { return Open(name, '[', false); }
  HRESULT EndArray() override { return Close(false); }
  HRESULT WriteString(const OLECHAR* name, const OLECHAR* value) override {
    HRESULT hr = Prefix(name);
    if (FAILED(hr)) return hr;
    // A null pointer becomes JSON null, while an empty string becomes "".
    if (value) {
      PrintString(value, out_);
    } else {
      out_ += "null";
    }
    return S_OK;
  }
  HRESULT WriteBoolean(const OLECHAR* name, VARIANT_BOOL value) override {
    HRESULT hr = Prefix(name);
    if (FAILED(hr)) return hr;
    out_ += value != VARIANT_FALSE ? "true" : "false";
    return S_OK;
  }
  HRESULT WriteLong(const OLECHAR* name, LONG value) override { return WriteLongLong(name, value); }
  HRESULT WriteLongLong(const OLECHAR* name, LONGLONG value) override {
    HRESULT hr = Prefix(name);
    if (FAILED(hr)) return hr;
    out_ += std::to_string(value);
    return S_OK;
  }
  HRESULT WriteDouble(const OLECHAR* name, double value) override {
    HRESULT hr = Prefix(name);
    if (FAILED(hr)) return hr;
    PrintDouble(value, -1, out_);
    return S_OK;
  }
  HRESULT WriteDoubleEx(const OLECHAR* name, double value, LONG precision) override {
    // Rejected before Prefix runs; otherwise a bad precision would leave a comma and a name with
    // no value behind them.
    if (precision < 0 || precision > 17) return E_INVALIDARG;
    HRESULT hr = Prefix(name);
    if (FAILED(hr)) return hr;
    PrintDouble(value, precision, out_);
    return S_OK;
  }
  HRESULT WriteNull(const OLECHAR* name) override {
    HRESULT hr = Prefix(name);
    if (FAILED(hr)) return hr;
    out_ += "null";
    return S_OK;
  }
  HRESULT WriteVariant(const OLECHAR* name, const VARIANT* value) override {
    if (!value) return E_POINTER;
    switch (value->vt) {
      case VT_EMPTY:
      case VT_NULL: return WriteNull(name);
      case VT_BOOL: return WriteBoolean(name, value->boolVal);
      // bVal is unsigned, so the cast brings the sign back: the byte 0xFF is written as -1, not
      // 255.
      case VT_I1: return WriteLongLong(name, static_cast<signed char>(value->bVal));
      case VT_UI1: return WriteLongLong(name, value->bVal);
      case VT_I2: return WriteLongLong(name, value->iVal);
      // The reverse case: iVal is signed, and the cast makes 0xFFFF come out as 65535 rather than
      // -1.
      case VT_UI2: return WriteLongLong(name, static_cast<unsigned short>(value->iVal));
      case VT_I4:
      case VT_INT: return WriteLongLong(name, value->lVal);
      case VT_UI4:
      case VT_UINT: return WriteLongLong(name, value->ulVal);
      case VT_I8: return WriteLongLong(name, value->llVal);
      // Written here rather than through WriteLongLong, whose signed parameter would turn
      // 18446744073709551615 into -1.
      case VT_UI8: {
        HRESULT hr = Prefix(name);
        if (FAILED(hr)) return hr;
        out_ += std::to_string(static_cast<ULONGLONG>(value->llVal));
        return S_OK;
      }
      case VT_R4: return WriteDouble(name, FloatAsDouble(value->fltVal));
      case VT_R8: return WriteDouble(name, value->dblVal);
      // By COM convention a null BSTR equals an empty string, so it is written as "" and not as
      // null.
      case VT_BSTR: return WriteString(name, value->bstrVal ? value->bstrVal : u"");
      case VT_DATE: {
        // Days since 30 December 1899 -> milliseconds since 1 January 1970, as map services send dates.
        double ms = std::round((value->date - 25569.0) * 86400000.0);
        // Converting a double outside the 64-bit range to an integer is undefined, so this check
        // must precede the cast. The bound lies a little under the maximum of about 9.22e18. As an
        // example of the formula, 25570.5 gives 1.5 days, or 129600000.
        if (!std::isfinite(ms) || std::fabs(ms) > 9.0e18) return DISP_E_OVERFLOW;
        return WriteLongLong(name, static_cast<LONGLONG>(ms));
      }
      case VT_UNKNOWN:
      case VT_DISPATCH: {
        // Only our own nodes can be printed; a null pointer or any other object is written as
        // null. WriteJSON itself reports such a node as E_INVALIDARG instead.
        IUnknown* unk = value->punkVal;
        Value node;
        return unk && WrapNode(unk, &node) ? WriteJSON(name, unk) : WriteNull(name);
      }
      default: return DISP_E_BADVARTYPE;
    }
  }
  HRESULT WriteJSON(const OLECHAR* name, IUnknown* node) override {
    Value v;
    if (!WrapNode(node, &v)) return E_INVALIDARG;
    // The nesting limit counts from the writer's own depth.
    std::string text;
    // Printing goes to a separate string before Prefix, so a node that nests too deep fails
    // without leaving a separator or name in the output.
    if (!PrintValue(v, text, static_cast<int>(stack_.size()))) return E_FAIL;
    HRESULT hr = Prefix(name);
    if (FAILED(hr)) return hr;
    out_ += text;
    return S_OK;
  }
  // Gives the text written so far; it does not check that the open containers have been closed.
  HRESULT get_Text(BSTR* text) override {
    return OutText(Utf8ToUtf16(out_), text);
  }
  // All three fields must be cleared together: a leftover done_ would refuse the next top-level
  // value, and leftover frames would put commas and closings in the wrong place.
  HRESULT Reset() override {
    out_.clear();
    stack_.clear();
    done_ = false;
    return S_OK;
  }

  const std::string& utf8() const { return out_; }

 private:
  // An open container: object decides whether names are required and which bracket may close it,
  // count whether a comma is due.
  struct Frame {
    bool object;
    size_t count;
  };

  // Writes the separator and, inside an object, the name.
  HRESULT Prefix(const OLECHAR* name) {
    // At the top level the name is ignored and only one value is allowed; a second gets
    // E_UNEXPECTED until Reset.
    if (stack_.empty()) {
      if (done_) return E_UNEXPECTED;
      done_ = true;
      return S_OK;
    }
    Frame& f = stack_.back();
    // Checked before the count and the output change, so a missing name leaves the writer as it
    // was.
    if (f.object && !name) return E_INVALIDARG;
    // In an object, the first member "a" finds count 0 and gives "a": while the next, "b", finds 1
    // and gives ,"b": with the comma in front.
    if (f.count++ > 0) out_ += ',';
    if (f.object) {
      PrintString(name, out_);
      out_ += ':';
    }
    return S_OK;
  }
  HRESULT Open(const OLECHAR* name, char bracket, bool object) {
    if (static_cast<int>(stack_.size()) >= kJSONMaxDepth) return E_FAIL;
    HRESULT hr = Prefix(name);
    if (FAILED(hr)) return hr;
    out_ += bracket;
    // The new frame starts at count 0. Prefix has already counted this container in its parent, so
    // Close has nothing to update there.
    stack_.push_back({object, 0});
    return S_OK;
  }
  HRESULT Close(bool object) {
    // A closing call that doesn't match the innermost container is refused and writes nothing.
    if (stack_.empty() || stack_.back().object != object) return E_UNEXPECTED;
    stack_.pop_back();
    out_ += object ? '}' : ']';
    return S_OK;
  }

  std::string out_;
  std::vector<Frame> stack_;
  // Set when the top-level value begins, not when it ends; while a container is open, Prefix goes
  // by the stack and doesn't look at it.
  bool done_ = false;
};

namespace {
// Walks a value into any writer through its interface.
HRESULT WriteValue(const OLECHAR* name, const Value& v, IJSONWriter* w, int depth) {
  switch (v.type) {
    case kovoJSONTypeNull: return w->WriteNull(name);
    case kovoJSONTypeBoolean: return w->WriteBoolean(name, v.b ? VARIANT_TRUE : VARIANT_FALSE);
    case kovoJSONTypeInteger: {
      // Values in the 32-bit range use the basic interface, which any writer has. A larger one
      // such as 3000000000 needs IJSONWriter2; a writer without it gets a double, exact only up to
      // 2^53 in general.
      if (v.i >= INT32_MIN && v.i <= INT32_MAX) return w->WriteLong(name, static_cast<LONG>(v.i));
      ComPtr<IJSONWriter2> w2 = ComPtr<IJSONWriter2>::QueryFrom(w);
      return w2 ? w2->WriteLongLong(name, v.i) : w->WriteDouble(name, static_cast<double>(v.i));
    }
    case kovoJSONTypeDouble:
      // A precision of -1 means none was given, so 0 is a real request for no digits after the
      // point.
      return v.precision >= 0 ? w->WriteDoubleEx(name, v.d, v.precision) : w->WriteDouble(name, v.d);
    case kovoJSONTypeString: return w->WriteString(name, v.s.c_str());
    case kovoJSONTypeObject: {
      if (!v.o) return w->WriteNull(name);
      // depth counts the containers around this one, so the walk stops with an error instead of
      // recursing without bound, even if a node contains itself.
      if (depth >= kJSONMaxDepth) return E_FAIL;
      HRESULT hr = w->StartObject(name);
      if (FAILED(hr)) return hr;
      for (const auto& m : v.o->members()) {
        hr = WriteValue(m.first.c_str(), m.second, w, depth + 1);
        // The first failure ends the walk at once, and the writer keeps what it has received so
        // far.
        if (FAILED(hr)) return hr;
      }
      return w->EndObject();
    }
    case kovoJSONTypeArray: {
      if (!v.a) return w->WriteNull(name);
      if (depth >= kJSONMaxDepth) return E_FAIL;
      HRESULT hr = w->StartArray(name);
      if (FAILED(hr)) return hr;
      for (const auto& e : v.a->items()) {
        // Array elements have no name, hence the null.
        hr = WriteValue(nullptr, e, w, depth + 1);
        if (FAILED(hr)) return hr;
      }
      return w->EndArray();
    }
  }
  return E_UNEXPECTED;
}
}  // namespace

HRESULT JSONObjectImpl::ToJSON(const OLECHAR* name, IJSONWriter* writer) {
  if (!writer) return E_POINTER;
  // Our writer takes the node as printed text and counts its nesting from the writer's current
  // depth. Any other writer is driven call by call, with depth counted from 0 at this node.
  if (auto* ours = dynamic_cast<JSONWriterImpl*>(writer)) return ours->WriteJSON(name, Canonical());
  Value v;
  v.type = kovoJSONTypeObject;
  v.o = this;
  return WriteValue(name, v, writer, 0);
}

HRESULT JSONArrayImpl::ToJSON(const OLECHAR* name, IJSONWriter* writer) {
  if (!writer) return E_POINTER;
  if (auto* ours = dynamic_cast<JSONWriterImpl*>(writer)) return ours->WriteJSON(name, Canonical());
  Value v;
  v.type = kovoJSONTypeArray;
  v.a = this;
  return WriteValue(name, v, writer, 0);
}

}  // namespace json_detail

namespace json {
using namespace json_detail;

namespace {
// Shared body of ParseObject and ParseArray. *out is cleared first, so a failed parse leaves null
// there, and a local string takes the reason because ParseKind needs one while error is optional
// here.
template <class T, kovoJSONType Kind>
HRESULT ParseTo(std::string_view utf8, T** out, std::u16string* error, int maxDepth) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Value v;
  std::u16string why;
  if (!ParseKind(SkipBom(utf8), Kind, &v, &why, maxDepth)) {
    if (error) *error = why;
    return E_INVALIDARG;
  }
  // Chosen at compile time, since only the matching node type converts to T. Detach hands the
  // reference to the caller, who must release it.
  if constexpr (Kind == kovoJSONTypeObject) {
    *out = v.o.Detach();
  } else {
    *out = v.a.Detach();
  }
  return S_OK;
}
}  // namespace

HRESULT ParseObject(std::string_view utf8, IJSONObject** out, std::u16string* error, int maxDepth) {
  return ParseTo<IJSONObject, kovoJSONTypeObject>(utf8, out, error, maxDepth);
}

HRESULT ParseArray(std::string_view utf8, IJSONArray** out, std::u16string* error, int maxDepth) {
  return ParseTo<IJSONArray, kovoJSONTypeArray>(utf8, out, error, maxDepth);
}

std::u16string LastParseError() { return t_lastError; }

}  // namespace json

QZ_REGISTER_CLASS(json_detail::JSONReaderImpl, CLSID_JSONReader, u"kovoSystem.JSONReader");
// The same reader class under a second class id, with null in place of a name.
QZ_REGISTER_CLASS(json_detail::JSONReaderImpl, CLSID_JSONStreamReader, nullptr);
QZ_REGISTER_CLASS(json_detail::JSONWriterImpl, CLSID_JSONWriter, u"kovoSystem.JSONWriter");
