#include "platform/model/server/ServerAdmin.h"

#include <mutex>

#include "platform/basekit/String.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/http/MessageConnection.h"
#include "platform/model/json/JSON.h"
#include "platform/net/HttpClient.h"
#include "platform/win/WinError.h"

namespace {

class DataSpaceItem final : public ComObject<IDiscoveryDataSpaceItem> {
 public:
  DataSpaceItem(String path, ComPtr<IJSONObject> info) : path_(std::move(path)), info_(std::move(info)) {}
  HRESULT get_Path(BSTR* path) override { return OutText(path_.view(), path); }
  HRESULT get_Info(IJSONObject** info) override {
    HRESULT hr = OutObject(info_, info);
    return FAILED(hr) ? hr : (info_ ? S_OK : S_FALSE);
  }

 private:
  String path_;
  ComPtr<IJSONObject> info_;
};

class DiscoveryAdmin final : public ComObject<IDiscoveryServerObjectAdmin, IDiscoveryAdminSetup> {
 public:
  HRESULT Init(const OLECHAR* adminUrl, IJSONRequest* request) override {
    if (!adminUrl || !*adminUrl) return E_INVALIDARG;
    if (!request) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    url_ = adminUrl;
    while (url_.EndsWith(u"/")) url_ = url_.Left(url_.GetLength() - 1);
    request_ = request;
    return S_OK;
  }

  HRESULT GetDataStoreItem(const OLECHAR* id, IDiscoveryDataSpaceItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (!id || !*id) return E_INVALIDARG;
    String base;
    ComPtr<IJSONRequest> request;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      base = url_;
      request = request_;
    }
    if (!request) return E_UNEXPECTED;
    ComPtr<IRequestParameters> parameters;
    HRESULT hr = CreateObject(kRequestParametersClass, &parameters);
    if (FAILED(hr)) return hr;
    parameters->SetParameter(u"f", u"json");
    // The id is one path segment whatever it holds.
    String url = base + u"/data/items/" + String::FromUtf8(net::UriEncode(String(id).ToUtf8(), false));
    ComPtr<IJSONObject> reply;
    hr = request->SendRequest(url, kovoRequestJSON, parameters.Get(), &reply);
    if (FAILED(hr)) return hr;
    BString path;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (!reply || FAILED(reply->TryGetValueAsString(u"path", &path, &found)) || !found)
      return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    ComPtr<IJSONObject> info;
    found = VARIANT_FALSE;
    reply->TryGetValueAsObject(u"info", &info, &found);
    return OutNew(MakeComObject<DataSpaceItem, IDiscoveryDataSpaceItem>(String(path.view()), found ? info : nullptr),
                  item);
  }

 private:
  std::mutex mutex_;
  String url_;
  ComPtr<IJSONRequest> request_;
};

}  // namespace

QZ_REGISTER_CLASS(DiscoveryAdmin, kDiscoveryServerObjectAdminClass, u"kovoServer.DiscoveryServerObjectAdmin");
