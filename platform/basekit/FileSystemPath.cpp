#include "platform/basekit/FileSystemPath.h"

FileSystemPath& FileSystemPath::Append(const OLECHAR* element) {
  if (!element || !*element) return *this;
  std::u16string& p = path_.str();
  std::u16string_view e(element);
  while (!e.empty() && e.front() == kSeparator) e.remove_prefix(1);
  if (p.empty()) {
    // Keep an absolute element absolute.
    if (element[0] == kSeparator) p.push_back(kSeparator);
  } else if (p.back() != kSeparator) {
    p.push_back(kSeparator);
  }
  p.append(e);
  return *this;
}
