/*
 * Prints a JSON object to UTF-8 text in memory, then creates, writes and commits a file
 * replacement, recording which of these steps failed.
 */
#include "platform/servekit/JSONFile.h"

#include <string>

#include "platform/basekit/File.h"

namespace MapServiceHelpers {

HRESULT WriteJSONFile(IJSONObject* json, const OLECHAR* path, JSONFileStep* failed) {
  JSONFileStep ignored;
  JSONFileStep& step = failed ? *failed : ignored;
  step = JSONFileStep::kNone;
  // Argument errors leave the step at kNone, so the HRESULT alone reports them.
  if (!json || !path || !*path) return E_POINTER;
  std::string text;
  HRESULT hr = json::ToUtf8(json, &text);
  if (FAILED(hr)) {
    step = JSONFileStep::kText;
    return hr;
  }
  FileReplacement replacement(path);
  if (FAILED(hr = replacement.Create())) {
    step = JSONFileStep::kOpen;
    return hr;
  }
  if (FAILED(hr = replacement.Write(text.data(), text.size()))) {
    step = JSONFileStep::kWrite;
    return hr;
  }
  if (FAILED(hr = replacement.Commit())) step = JSONFileStep::kReplace;
  return hr;
}

}  // namespace MapServiceHelpers
