/*
 * Resolves two slash-separated texts as one list of segments and appends them to a base folder.
 * The result is empty when the base is empty or the texts climb above it.
 */
#include "platform/publishkit/DatastorePath.h"

#include <vector>

String FSDatastoreObjectPath::GetExpandedPath() const {
  if (m_path1.IsEmpty()) return String();
  std::vector<std::u16string_view> parts;
  for (const String* text : {&m_text1, &m_text2}) {
    std::u16string_view rest = text->view();
    while (!rest.empty()) {
      size_t cut = rest.find(u'/');
      std::u16string_view part = rest.substr(0, cut);
      rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
      if (part.empty() || part == u".") continue;
      // The list spans both texts, so ".." in the second can drop a segment of the first: "a/b"
      // and "../c" give a, c.
      if (part == u"..") {
        if (parts.empty()) return String();  // above the registration folder
        parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
  }
  FileSystemPath path = m_path1;
  for (std::u16string_view part : parts) path.Append(String(part));
  return path.GetPath();
}
