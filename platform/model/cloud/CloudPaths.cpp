/*
 * Turns a path as callers write it into one absolute, normalised form. A single template serves
 * UTF-16 and UTF-8: it splits the text at "/" into a stack of views into its inputs, then joins
 * what is left. Joining a folder and a name is plain concatenation and resolves nothing.
 */
#include "platform/model/cloud/CloudPaths.h"

#include <vector>

#include "platform/basekit/Utf.h"

namespace cloud {
namespace {
template <class Char>
HRESULT Resolve(std::basic_string_view<Char> current, std::basic_string_view<Char> path,
                std::basic_string<Char>* out) {
  if (!out) return E_POINTER;
  if (path.empty() || path.find(Char(0)) != std::basic_string_view<Char>::npos ||
      current.find(Char(0)) != std::basic_string_view<Char>::npos)
    return E_INVALIDARG;
  std::vector<std::basic_string_view<Char>> parts;
  auto walk = [&parts](std::basic_string_view<Char> text) -> bool {
    size_t at = 0;
    while (at <= text.size()) {
      size_t end = text.find(Char('/'), at);
      if (end == std::basic_string_view<Char>::npos) end = text.size();
      std::basic_string_view<Char> part = text.substr(at, end - at);
      if (part.size() == 2 && part[0] == Char('.') && part[1] == Char('.')) {
        // Going above the root is an error, not a stop at "/".
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!part.empty() && !(part.size() == 1 && part[0] == Char('.'))) {
        parts.push_back(part);
      }
      at = end + 1;
    }
    return true;
  };
  // Both walks share one stack, so ".." in the path can remove parts of the current folder: "/a/b"
  // with "../c" leaves a, c and gives "/a/c".
  if (path[0] != Char('/') && !walk(current)) return E_INVALIDARG;
  if (!walk(path)) return E_INVALIDARG;
  std::basic_string<Char> result;
  for (auto part : parts) {
    result += Char('/');
    result += part;
  }
  if (result.empty()) result += Char('/');
  *out = std::move(result);
  return S_OK;
}
}  // namespace

HRESULT ResolvePath(std::u16string_view current, std::u16string_view path, std::u16string* out) {
  return Resolve<char16_t>(current, path, out);
}

HRESULT ResolvePath8(std::string_view current, std::string_view path, std::string* out) {
  return Resolve<char>(current, path, out);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == "/") return "/" + name;
  return folder + "/" + name;
}
}  // namespace cloud
