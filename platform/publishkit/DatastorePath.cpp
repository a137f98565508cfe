#include "platform/publishkit/DatastorePath.h"

#include <vector>

FSDatastoreObjectPath::FSDatastoreObjectPath(const FileSystemPath& registration, const String& pathInStore,
                                             const String& element)
    : registration_(registration), pathInStore_(pathInStore), element_(element) {}

String FSDatastoreObjectPath::GetExpandedPath() const {
  if (registration_.IsEmpty()) return String();
  std::vector<std::u16string_view> parts;
  for (const String* text : {&pathInStore_, &element_}) {
    std::u16string_view rest = text->view();
    while (!rest.empty()) {
      size_t cut = rest.find(u'/');
      std::u16string_view part = rest.substr(0, cut);
      rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
      if (part.empty() || part == u".") continue;
      if (part == u"..") {
        if (parts.empty()) return String();  // above the registration folder
        parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
  }
  FileSystemPath path = registration_;
  for (std::u16string_view part : parts) path.Append(String(part));
  return path.GetPath();
}
