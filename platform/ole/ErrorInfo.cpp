/*
 * Builds error objects and passes them from a failing call to its caller through a thread-local
 * slot. One object implements both interfaces over the same fields, so what is written through
 * ICreateErrorInfo is read back through IErrorInfo. SetThreadErrorInfo runs the whole path:
 * create, fill, switch interface, store. GetErrorInfo has to run on the storing thread, since
 * another thread sees its own slot.
 */
#include "platform/ole/ErrorInfo.h"

#include <string>

#include "platform/com/ObjectHelpers.h"

namespace {
class ErrorObject final : public ComObject<IErrorInfo, ICreateErrorInfo> {
 public:
  HRESULT GetGUID(GUID* guid) override { return OutValue(guid_, guid); }
  HRESULT GetSource(BSTR* source) override { return OutText(source_, source); }
  HRESULT GetDescription(BSTR* description) override { return OutText(description_, description); }
  HRESULT GetHelpFile(BSTR* helpFile) override { return OutText(helpFile_, helpFile); }
  HRESULT GetHelpContext(DWORD* helpContext) override { return OutValue(helpContext_, helpContext); }
  HRESULT SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR source) override { return Keep(source, source_); }
  HRESULT SetDescription(LPOLESTR description) override { return Keep(description, description_); }
  HRESULT SetHelpFile(LPOLESTR helpFile) override { return Keep(helpFile, helpFile_); }
  HRESULT SetHelpContext(DWORD helpContext) override {
    helpContext_ = helpContext;
    return S_OK;
  }

 private:
  // Copies the text, so the caller may free its buffer afterwards; null is stored as an empty
  // string.
  static HRESULT Keep(const OLECHAR* text, std::u16string& into) {
    into = text ? text : u"";
    return S_OK;
  }

  GUID guid_ = GUID_NULL;
  std::u16string source_, description_, helpFile_;
  DWORD helpContext_ = 0;
};

// One slot per thread; the reference it holds is released when the thread ends.
thread_local ComPtr<IErrorInfo> t_errorInfo;
}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  return OutNew(MakeComObject<ErrorObject, ICreateErrorInfo>(), out);
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  t_errorInfo = info;
  return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  // S_FALSE passes SUCCEEDED, so callers must compare with S_OK or test the pointer. Otherwise
  // Detach moves the slot's reference to the caller, who must release it.
  if (!t_errorInfo) return S_FALSE;
  *out = t_errorInfo.Detach();
  return S_OK;
}

namespace platform {
void SetThreadErrorInfo(const OLECHAR* source, const OLECHAR* description) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(&create)) || !create) return;
  // The setters take non-const pointers, so they get writable copies.
  std::u16string s = source ? source : u"", d = description ? description : u"";
  create->SetSource(s.data());
  create->SetDescription(d.data());
  ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
  SetErrorInfo(0, info.Get());
}
}  // namespace platform
