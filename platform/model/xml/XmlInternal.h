#pragma once
// Helpers shared by the XML objects (not exported).
#include <string>

#include "platform/win/WinError.h"
#include "platform/win/WinTypes.h"

namespace xml_detail {
HRESULT HresultFromErrno(int err);
std::string PathToUtf8(BSTR path);
HRESULT ReadWholeFile(BSTR path, std::string* bytes);
HRESULT WriteWholeFile(BSTR path, const std::string& bytes);
}  // namespace xml_detail
