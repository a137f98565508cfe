// Connection file readers and connection name objects.
#include "platform/model/http/ConnectionFiles.h"

#include "platform/basekit/Variant.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/model/xml/Xml.h"

namespace {

// The one object an object XML file holds.
HRESULT ReadObjectFile(BSTR path, ComPtr<IUnknown>& object) {
  // The result is cleared before the first check, so a failed read can't leave an old object
  // behind.
  object = nullptr;
  // A null BSTR counts as an empty string in COM, so both forms are refused alike.
  if (!path || !*path) return E_INVALIDARG;
  ComPtr<IXMLStream> xml;
  ComPtr<IXMLReader> reader;
  ComPtr<IXMLSerializer> serializer;
  HRESULT hr = CreateObject(CLSID_XMLStream, &xml);
  if (SUCCEEDED(hr)) hr = CreateObject(CLSID_XMLReader, &reader);
  if (SUCCEEDED(hr)) hr = CreateObject(CLSID_XMLSerializer, &serializer);
  if (FAILED(hr)) return hr;
  // Loading and the reset must both succeed before the reader is given the stream.
  if (FAILED(hr = xml->LoadFromFile(path)) || FAILED(hr = xml->Reset())) return hr;
  ComPtr<IStream> stream = ComPtr<IStream>::QueryFrom(xml.Get());
  if (!stream) return E_FAIL;
  if (FAILED(hr = reader->ReadFrom(stream.Get()))) return hr;
  if (FAILED(hr = serializer->ReadObject(reader.Get(), nullptr, nullptr, object.GetAddressOf()))) return hr;
  // A read that succeeds but yields no object becomes E_FAIL, so callers can use the object on
  // success without a null check.
  return object ? S_OK : E_FAIL;
}

// Kind is the interface a name answers besides its password. One body serves the WMS and WMTS
// names, which differ only in that interface and in their registration.
template <class Kind>
class ConnectionName final : public ComObject<Kind, IConnectionNamePassword> {
 public:
  HRESULT get_ConnectionProperties(IPropertySet** properties) override { return OutObject(properties_, properties); }
  HRESULT putref_ConnectionProperties(IPropertySet* properties) override { return PutValue(properties_, properties); }
  HRESULT get_Password(VARIANT* password) override { return OutVariant(password_, password); }
  HRESULT put_Password(VARIANT password) override {
    // The VARIANT arrives by value, but a string in it still belongs to the caller, so the name
    // keeps a copy of its own. The copy is finished before the old password is replaced.
    Variant copy(password);
    password_ = std::move(copy);
    return S_OK;
  }

 private:
  ComPtr<IPropertySet> properties_;
  Variant password_;
};

class ServerConnectionFileReader final : public ComObject<IServerConnectionFileReader> {
 public:
  HRESULT ReadConnectionFile(BSTR path, IPropertySet** properties) override {
    if (!properties) return E_POINTER;
    *properties = nullptr;
    ComPtr<IUnknown> object;
    HRESULT hr = ReadObjectFile(path, object);
    if (FAILED(hr)) return hr;
    // A file that reads well but holds another kind of object ends in XML_E_BADOBJECT, apart from
    // the errors of reading it.
    ComPtr<IPropertySet> set = ComPtr<IPropertySet>::QueryFrom(object);
    if (!set) return XML_E_BADOBJECT;
    *properties = set.Detach();
    return S_OK;
  }
};

// Kind decides which name objects this reader accepts.
template <class Kind>
class ServiceConnectionFileReader final : public ComObject<IServiceConnectionFileReader> {
 public:
  HRESULT ReadConnectionFile(BSTR path, IUnknown** name, BSTR* url) override {
    if (!name || !url) return E_POINTER;
    *name = nullptr;
    *url = nullptr;
    ComPtr<IUnknown> object;
    HRESULT hr = ReadObjectFile(path, object);
    if (FAILED(hr)) return hr;
    ComPtr<Kind> kind = ComPtr<Kind>::QueryFrom(object);
    // A WMTS file given to the WMS reader ends here with S_OK and both results null, so callers
    // must test the name and not only the HRESULT.
    if (!kind) return S_OK;
    ComPtr<IPropertySet> properties;
    Variant value;
    // A name without a property set, or a set without a URL, is no error: value stays empty and
    // the URL comes back as empty text.
    if (SUCCEEDED(kind->get_ConnectionProperties(&properties)) && properties)
      properties->GetProperty(BString(u"URL"), &value);
    // The URL is made before the name is handed over, so a failure here returns no name.
    if (FAILED(hr = OutText(value.vt == VT_BSTR && value.bstrVal ? value.bstrVal : u"", url))) return hr;
    *name = kind.template As<IUnknown>().Detach();
    return S_OK;
  }
};

using WMSConnectionName = ConnectionName<IWMSConnectionName>;
using WMTSConnectionName = ConnectionName<IWMTSConnectionName>;
using WMSConnectionFileReader = ServiceConnectionFileReader<IWMSConnectionName>;
using WMTSConnectionFileReader = ServiceConnectionFileReader<IWMTSConnectionName>;

}  // namespace

// The two names are separate instantiations of one template, each under its own class ID and
// ProgID.
QZ_REGISTER_CLASS(WMSConnectionName, CLSID_WMSConnectionName, u"kovoCarto.WMSConnectionName");
QZ_REGISTER_CLASS(WMTSConnectionName, CLSID_WMTSConnectionName, u"kovoCarto.WMTSConnectionName");
QZ_REGISTER_CLASS(ServerConnectionFileReader, CLSID_ServerConnectionFileReader,
                  u"kovoCarto.ServerConnectionFileReader");
QZ_REGISTER_CLASS(WMSConnectionFileReader, CLSID_WMSConnectionFileReader, u"kovoCarto.WMSConnectionFileReader");
QZ_REGISTER_CLASS(WMTSConnectionFileReader, CLSID_WMTSConnectionFileReader, u"kovoCarto.WMTSConnectionFileReader");
