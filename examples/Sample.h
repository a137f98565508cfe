#pragma once
// What the sample host's parts share.
#include <cstdio>
#include <string>

#include "platform/model/json/JSON.h"
#include "platform/win/WinError.h"

// True on success; otherwise says which step failed, with its HRESULT.
inline bool Check(HRESULT hr, const char* step) {
  if (SUCCEEDED(hr)) return true;
  std::fprintf(stderr, "%s failed: 0x%08x\n", step, static_cast<unsigned>(hr));
  return false;
}

// The compact text of a JSON object or array.
inline std::string JSONText(IUnknown* json) {
  std::string text;
  return SUCCEEDED(json::ToUtf8(json, &text)) ? text : "(no text)";
}
