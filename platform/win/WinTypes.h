#pragma once
// The fixed-width types of the original platform. Its "long" is 32-bit, so LONG is int32_t
// here even though Linux's long is 64-bit; exported signatures use these names.
#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using INT = int32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using BOOL = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using LONG64 = int64_t;
using ULONG64 = uint64_t;
using HRESULT = int32_t;
using SCODE = int32_t;
using VARIANT_BOOL = int16_t;
using DATE = double;  // OLE Automation date: days since 30 December 1899
using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using BSTR = OLECHAR*;
using HANDLE = void*;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
using HMODULE = void*;
using HINSTANCE = void*;

// 64-bit file offsets and sizes; brace initialisation sets QuadPart.
union LARGE_INTEGER {
  LONGLONG QuadPart;
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
};
union ULARGE_INTEGER {
  ULONGLONG QuadPart;
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
};

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr LONG kMaxLong = 0x7fffffff;
