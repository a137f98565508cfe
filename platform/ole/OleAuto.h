#pragma once
// BSTR with the original layout: a 32-bit byte count (twice the code units) right before the
// text, then the UTF-16 text and a 16-bit terminator. The BSTR points at the text.
#include "platform/Export.h"
#include "platform/win/WinTypes.h"

PLATFORM_API BSTR SysAllocString(const OLECHAR* text);
PLATFORM_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
PLATFORM_API BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength);
PLATFORM_API INT SysReAllocString(BSTR* target, const OLECHAR* text);
PLATFORM_API INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
PLATFORM_API void SysFreeString(BSTR text);
PLATFORM_API UINT SysStringLen(BSTR text);
PLATFORM_API UINT SysStringByteLen(BSTR text);
