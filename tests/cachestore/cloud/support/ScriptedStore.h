/*
 * Plays a cloud store for tests that need exact control over its answers. Each operation but
 * get_CurrentFolder starts with Call, which counts it and may make it fail before files or current
 * is used; Abs then turns a given path into an absolute one, starting from current. Folders are
 * not stored: one exists as far as a key in files lies below it. Tests fill the public maps, let
 * the code under test run, and then read files, calls and current. There is no lock, so a store
 * belongs to one thread at a time.
 */
#pragma once
// A store that answers only ICloudStorage (so the helper takes its fallbacks), keeps its files in
// memory, counts its calls, fails calls on request and can give hostile listings.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/model/cloud/CloudPaths.h"
#include "platform/model/cloud/CloudStorage.h"
#include "platform/ole/ErrorInfo.h"
#include "support/CloudStores.h"

namespace cloudtest {

class ScriptedStore final : public ComObject<ICloudStorage> {
 public:
  std::map<std::string, std::string> files;  // absolute path -> content
  // A positive count goes down with each failed call. A negative one stays, so -1 fails until the
  // test changes it.
  std::map<std::string, int> failures;       // operation -> calls still to fail
  std::map<std::string, int> calls;          // operation -> calls made
  std::map<std::string, std::vector<std::string>> listings;  // absolute folder -> forced listing
  std::set<std::string> refusedFolders;      // ChangeFolder into these fails
  HRESULT failure = E_FAIL;
  std::string errorDescription;  // left as error information by failing calls when set
  std::string current = "/";

  HRESULT get_CurrentFolder(BSTR* folder) override {
    *folder = SysAllocString(U16(current).c_str());
    return S_OK;
  }
  HRESULT HasFile(BSTR path, VARIANT_BOOL* exists) override {
    *exists = VARIANT_FALSE;
    if (HRESULT hr = Call("HasFile"); FAILED(hr)) return hr;
    *exists = files.count(Abs(path)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT HasFolder(BSTR path, VARIANT_BOOL* exists) override {
    *exists = VARIANT_FALSE;
    if (HRESULT hr = Call("HasFolder"); FAILED(hr)) return hr;
    // The added slash keeps /a/sub from matching /a/sub2.
    std::string prefix = Abs(path) + "/";
    for (auto& [k, v] : files)
      if (k.rfind(prefix, 0) == 0) *exists = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT RemoveFile(BSTR path) override {
    if (HRESULT hr = Call("RemoveFile"); FAILED(hr)) return hr;
    files.erase(Abs(path));
    return S_OK;
  }
  // A path that resolves and is not refused is entered even with no file below it. A failure
  // leaves current unchanged.
  HRESULT ChangeFolder(BSTR path) override {
    if (HRESULT hr = Call("ChangeFolder"); FAILED(hr)) return hr;
    std::string p = Abs(path);
    if (p.empty() || refusedFolders.count(p)) return E_INVALIDARG;
    current = p;
    return S_OK;
  }
  HRESULT Upload(BSTR localPath, BSTR cloudPath, BSTR) override {
    if (HRESULT hr = Call("Upload"); FAILED(hr)) return hr;
    files[Abs(cloudPath)] = ReadFile(U8(std::u16string(localPath, SysStringLen(localPath))));
    return S_OK;
  }
  HRESULT Download(BSTR cloudPath, BSTR localPath, BSTR) override {
    if (HRESULT hr = Call("Download"); FAILED(hr)) return hr;
    auto it = files.find(Abs(cloudPath));
    if (it == files.end()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    WriteFile(U8(std::u16string(localPath, SysStringLen(localPath))), it->second);
    return S_OK;
  }
  HRESULT ListFolder(BSTR path, SAFEARRAY** names) override {
    *names = nullptr;
    if (HRESULT hr = Call("ListFolder"); FAILED(hr)) return hr;
    std::string folder = Abs(path);
    std::vector<std::string> out;
    if (auto forced = listings.find(folder); forced != listings.end()) {
      out = forced->second;
    } else {
      std::set<std::string> seen;
      std::string prefix = folder == "/" ? "/" : folder + "/";
      for (auto& [k, v] : files) {
        if (k.rfind(prefix, 0) != 0) continue;
        std::string rest = k.substr(prefix.size());
        size_t slash = rest.find('/');
        // Cuts to the first level: below /c/one the key /c/one/sub/b.txt leaves sub/b.txt and is
        // listed as sub/, with the slash marking a folder. The set keeps one entry for many files.
        seen.insert(slash == std::string::npos ? rest : rest.substr(0, slash + 1));
      }
      out.assign(seen.begin(), seen.end());
    }
    // Nothing to list is S_OK with a null array, not an empty one.
    if (out.empty()) return S_OK;
    *names = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(out.size()));
    for (LONG i = 0; i < static_cast<LONG>(out.size()); ++i) {
      BSTR b = SysAllocStringLen(U16(out[i]).data(), static_cast<UINT>(U16(out[i]).size()));
      SafeArrayPutElement(*names, &i, b);
      // The array holds its own copy of the string, so this one has to be freed.
      SysFreeString(b);
    }
    return S_OK;
  }

  void Put(const std::string& path, const std::string& content) { files[path] = content; }

 private:
  // A null or unresolvable path gives an empty text, which ChangeFolder turns into E_INVALIDARG.
  std::string Abs(BSTR path) {
    std::string out;
    if (!path || FAILED(cloud::ResolvePath8(current, U8(std::u16string(path, SysStringLen(path))), &out))) return "";
    return out;
  }
  HRESULT Call(const std::string& op) {
    ++calls[op];
    auto it = failures.find(op);
    if (it == failures.end() || it->second == 0) return S_OK;
    if (it->second > 0) --it->second;
    if (!errorDescription.empty()) platform::SetThreadErrorInfo(u"scripted store", U16(errorDescription).c_str());
    return failure;
  }
};

}  // namespace cloudtest
