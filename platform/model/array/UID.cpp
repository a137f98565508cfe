/*
 * Holds a GUID and a sub-type as a COM object that can be filled and read as text or as a raw
 * GUID. Both interfaces work on the same three fields, and set_ tells whether an id has been given
 * yet. MakeUID creates one through the class registry and fills it through IUIDGuid; GuidOfUID
 * reads the id back through the same interface.
 */
#include "platform/com/ObjectHelpers.h"
#include "platform/model/array/UID.h"

#include "platform/basekit/String.h"

namespace {

class UID final : public ComObject<IUID, IUIDGuid> {
 public:
  HRESULT get_Value(VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    if (!set_) return S_OK;
    HRESULT hr = OutText(GuidToBracedString(id_), &value->bstrVal);
    // The type is set only once the string exists, so a failure leaves the VARIANT empty.
    if (SUCCEEDED(hr)) value->vt = VT_BSTR;
    return hr;
  }
  HRESULT put_Value(VARIANT value) override {
    if (value.vt != VT_BSTR || !value.bstrVal) return E_INVALIDARG;
    const std::u16string text(value.bstrVal, SysStringLen(value.bstrVal));
    // Parsed into a local, so text that is neither an id nor a ProgID leaves the old value; the
    // sub-type is kept either way.
    GUID id{};
    if (!GuidFromString(text, &id) && FAILED(com::CLSIDFromProgID(text.c_str(), &id))) return E_INVALIDARG;
    id_ = id;
    set_ = true;
    return S_OK;
  }
  HRESULT get_SubType(LONG* subType) override { return OutValue(subType_, subType); }
  HRESULT put_SubType(LONG subType) override { return PutValue(subType_, subType); }
  HRESULT Compare(IUID* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    if (!other) return E_INVALIDARG;
    GUID id{};
    LONG sub = 0;
    ComPtr<IUIDGuid> g = ComPtr<IUIDGuid>::QueryFrom(other);
    // A UID without an id equals nothing, not even itself; that is still S_OK with VARIANT_FALSE.
    if (g && SUCCEEDED(g->GetGuid(&id, &sub)) && set_ && id == id_ && sub == subType_) *equal = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT SetGuid(REFGUID id, LONG subType) override {
    id_ = id;
    subType_ = subType;
    set_ = true;
    return S_OK;
  }
  HRESULT GetGuid(GUID* id, LONG* subType) override {
    if (!set_) return E_FAIL;
    if (id) *id = id_;
    if (subType) *subType = subType_;
    return S_OK;
  }

 private:
  GUID id_{};
  LONG subType_ = 0;
  bool set_ = false;
};

}  // namespace

QZ_REGISTER_CLASS(UID, kUIDClass, u"kovoSystem.UID");

ComPtr<IUID> MakeUID(REFGUID id, LONG subType) {
  ComPtr<IUIDGuid> uid;
  if (FAILED(CreateObject(kUIDClass, &uid)) || !uid || FAILED(uid->SetGuid(id, subType))) return nullptr;
  return uid.As<IUID>();
}

bool GuidOfUID(IUID* uid, GUID* id) {
  ComPtr<IUIDGuid> g = ComPtr<IUIDGuid>::QueryFrom(uid);
  return g && SUCCEEDED(g->GetGuid(id, nullptr));
}
