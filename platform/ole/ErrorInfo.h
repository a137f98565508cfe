#pragma once
// The thread's error information (SetErrorInfo / GetErrorInfo): one error object per thread that
// a failing call leaves for its caller, who takes it (the slot is cleared by the take). Texts put
// there reach users and logs, so callers never put a secret, a query string or a header in them.
#include "platform/Export.h"
#include "platform/com/ComObject.h"
#include "platform/ole/OleAuto.h"

QZ_INTERFACE(IErrorInfo, IUnknown, "{1CF2B120-547D-101B-8E65-08002B2BD119}")
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};

QZ_INTERFACE(ICreateErrorInfo, IUnknown, "{22F03340-547D-101B-8E65-08002B2BD119}")
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPOLESTR source) = 0;
  virtual HRESULT SetDescription(LPOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD helpContext) = 0;
};

// A new, empty error object; it answers IErrorInfo as well.
PLATFORM_API HRESULT CreateErrorInfo(ICreateErrorInfo** out);
// Replaces the calling thread's error object (null clears it). `reserved` must be 0.
PLATFORM_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands out the calling thread's error object and clears the slot; S_FALSE (and null) when there is none.
PLATFORM_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** out);

namespace platform {
// Leaves an error object with the given source and description on the calling thread.
PLATFORM_API void SetThreadErrorInfo(const OLECHAR* source, const OLECHAR* description);
}  // namespace platform
