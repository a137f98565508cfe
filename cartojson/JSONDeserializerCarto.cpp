// The reader object: construction, copies and the collection of conversion errors.
#include "tessik/JSONDeserializerCarto.h"

#include "platform/com/ClassRegistry.h"
#include "platform/model/json/JSONConverterGeometry.h"
#include "platform/model/propertyset/PropertySet.h"
#include "tessik/Messages.h"
#include "tessik/Module.h"

UrlCredential::UrlCredential(const UrlCredential& o)
    : url(o.url), properties(o.properties), token(o.token), referer(o.referer) {
  if (properties) properties->AddRef();
}

UrlCredential& UrlCredential::operator=(const UrlCredential& o) {
  if (this != &o) {
    // The new set is referenced before the old one is released, because both records may hold the
    // same set and releasing first could destroy it.
    if (o.properties) o.properties->AddRef();
    if (properties) properties->Release();
    url = o.url;
    properties = o.properties;
    token = o.token;
    referer = o.referer;
  }
  return *this;
}

UrlCredential::~UrlCredential() {
  if (properties) properties->Release();
}

// Null and empty count as the same string, so null against "" is true and null against "a" is
// false. Otherwise case matters. The early return also keeps null pointers out of the string
// views.
bool BSTREquals(const OLECHAR* a, const OLECHAR* b) {
  bool aEmpty = !a || !*a;
  bool bEmpty = !b || !*b;
  if (aEmpty || bEmpty) return aEmpty && bEmpty;
  return std::u16string_view(a) == std::u16string_view(b);
}

JSONDeserializerCarto::JSONDeserializerCarto() {
  // The same converter class serves both members; no conversion here calls the second one.
  CreateObject(CLSID_JSONConverterGeometry, &m_geometryConverter);
  ComPtr<IJSONConverterGeometry> second;
  if (SUCCEEDED(CreateObject(CLSID_JSONConverterGeometry, &second)) && second) m_secondConverter = second.As<IUnknown>();
}

JSONDeserializerCarto::JSONDeserializerCarto(const JSONDeserializerCarto& other) { CopyFrom(other); }

JSONDeserializerCarto& JSONDeserializerCarto::operator=(const JSONDeserializerCarto& other) {
  if (this != &other) {
    ClearUrlCredentials();
    CopyFrom(other);
  }
  return *this;
}

// Shares the converters and the conversion property set with the other reader but duplicates each
// credential record, since the lists own their records. The Release test needs
// m_conversionProperties to be null or valid on entry, also when the copy constructor calls.
void JSONDeserializerCarto::CopyFrom(const JSONDeserializerCarto& other) {
  m_geometryConverter = other.m_geometryConverter;
  m_secondConverter = other.m_secondConverter;
  m_layerStack = other.m_layerStack;
  m_errors = other.m_errors;
  if (other.m_conversionProperties) other.m_conversionProperties->AddRef();
  if (m_conversionProperties) m_conversionProperties->Release();
  m_conversionProperties = other.m_conversionProperties;
  // Both lists are built aside first, so an allocation that throws here leaves the current lists
  // whole.
  std::vector<std::unique_ptr<UrlCredential>> credentials, tokens;
  for (const auto& c : other.m_credentials) credentials.push_back(std::make_unique<UrlCredential>(*c));
  for (const auto& t : other.m_tokens) tokens.push_back(std::make_unique<UrlCredential>(*t));
  m_credentials = std::move(credentials);
  m_tokens = std::move(tokens);
  m_pictureCache = other.m_pictureCache;
}

JSONDeserializerCarto::~JSONDeserializerCarto() {
  ClearUrlCredentials();
  if (m_conversionProperties) m_conversionProperties->Release();
}


// Only the innermost layer on the stack is named: with "Roads" on top, "bad width" is stored as
// the word for the layer's kind followed by "Roads": bad width. The result is E_INVALIDARG even
// though recording succeeded, so a caller can return it as its own failure.
HRESULT JSONDeserializerCarto::AddError(String message, bool flag) {
  CartoErrorEntry entry;
  entry.flag = flag;
  if (m_layerStack.empty()) {
    entry.message = std::move(message);
  } else {
    const LayerContext& layer = m_layerStack.back();
    String prefix(layer.kind == 0 ? TessikMessages::IDS_LAYER : TessikMessages::IDS_UNKNOWN, g_hResModule);
    entry.message = String::Format(u"%s \"%s\": %s", prefix.c_str(), layer.name.c_str(), message.c_str());
  }
  m_errors.push_back(std::move(entry));
  return E_INVALIDARG;
}

HRESULT JSONDeserializerCarto::GetErrorMessageCount(LONG* count) const {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(m_errors.size());
  return S_OK;
}

HRESULT JSONDeserializerCarto::GetErrorMessage(LONG index, BSTR* message) const {
  if (!message) return E_POINTER;
  if (index < 0 || static_cast<size_t>(index) >= m_errors.size()) return E_INVALIDARG;
  *message = m_errors[static_cast<size_t>(index)].message.AllocSysString();
  return *message ? S_OK : E_OUTOFMEMORY;
}

// Entries whose flag is set are left out unless includeAll is nonzero; refused colours, for
// example, are recorded with it. S_FALSE means that nothing was recorded, and messages is then not
// written.
HRESULT JSONDeserializerCarto::GetErrorMessages(const OLECHAR* separator, SHORT includeAll, BSTR* messages) const {
  if (!messages) return E_POINTER;
  if (m_errors.empty()) return S_FALSE;
  const OLECHAR* sep = separator && *separator ? separator : u"   ";
  String joined;
  bool first = true;
  for (const auto& e : m_errors) {
    if (!includeAll && e.flag) continue;
    if (!first) joined += sep;
    joined += e.message;
    first = false;
  }
  *messages = joined.AllocSysString();
  return *messages ? S_OK : E_OUTOFMEMORY;
}
