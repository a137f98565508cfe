#pragma once
// New UUIDs (random, version 4, from libuuid) and the RPC/OLE calls that make and print them.
// A UUID's text is its GUID's: UuidToStringW gives the 36 lower-case characters, StringFromGUID2
// the braced upper-case form.
#include <cstddef>

#include "platform/Export.h"
#include "platform/com/Guid.h"
#include "platform/win/WinError.h"

using UUID = GUID;
using RPC_STATUS = LONG;
using RPC_WSTR = OLECHAR*;
constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_INVALID_STRING_UUID = 1705;

PLATFORM_API RPC_STATUS UuidCreate(UUID* uuid);
// *text gets a new string the caller frees with RpcStringFreeW.
PLATFORM_API RPC_STATUS UuidToStringW(const UUID* uuid, RPC_WSTR* text);
PLATFORM_API RPC_STATUS UuidFromStringW(const OLECHAR* text, UUID* uuid);
PLATFORM_API RPC_STATUS RpcStringFreeW(RPC_WSTR* text);

PLATFORM_API HRESULT CoCreateGuid(GUID* guid);
// Writes "{...}" and its terminator into `text` (39 characters); returns that count, 0 when it does
// not fit.
PLATFORM_API int StringFromGUID2(REFGUID guid, LPOLESTR text, int chars);
// *text gets a new "{...}" string the caller frees with CoTaskMemFree.
PLATFORM_API HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
PLATFORM_API HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
PLATFORM_API HRESULT IIDFromString(LPCOLESTR text, IID* iid);
PLATFORM_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);

PLATFORM_API void* CoTaskMemAlloc(size_t bytes);
PLATFORM_API void CoTaskMemFree(void* block);
