// JSON files written through a temporary file and a rename.
#include "platform/servekit/JSONFile.h"

#include <algorithm>
#include <string>

#include "platform/win/FileApi.h"
#include "platform/win/LastError.h"

namespace MapServiceHelpers {

namespace {
HRESULT LastErrorResult() {
  DWORD e = GetLastError();
  return e ? HRESULT_FROM_WIN32(e) : E_FAIL;
}
}  // namespace

HRESULT WriteJSONFile(IJSONObject* json, const OLECHAR* path) {
  if (!json || !path || !*path) return E_POINTER;
  std::string text;
  HRESULT hr = json::ToUtf8(json, &text);
  if (FAILED(hr)) return hr;

  std::u16string target(path);
  size_t slash = target.rfind(u'/');
  std::u16string folder = slash == std::u16string::npos ? u"." : (slash == 0 ? u"/" : target.substr(0, slash));
  OLECHAR temp[MAX_PATH + 1] = {};
  if (GetTempFileNameW(folder.c_str(), u"jsn", 0, temp) == 0) return LastErrorResult();

  HANDLE h = CreateFileW(temp, GENERIC_WRITE, FILE_SHARE_NONE, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    hr = LastErrorResult();
    DeleteFileW(temp);
    return hr;
  }
  size_t done = 0;
  while (done < text.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, text.data() + done, chunk, &written, nullptr) || written == 0) {
      hr = LastErrorResult();
      break;
    }
    done += written;
  }
  if (SUCCEEDED(hr) && !FlushFileBuffers(h)) hr = LastErrorResult();
  CloseHandle(h);
  if (SUCCEEDED(hr) && !MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING)) hr = LastErrorResult();
  if (FAILED(hr)) DeleteFileW(temp);
  return hr;
}

}  // namespace MapServiceHelpers
