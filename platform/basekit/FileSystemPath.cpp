/*
 * Splits and edits a path purely as text; only the existence checks at the end go to File. The
 * splitting rests on two indices, where the name starts and where its extension starts, worked out
 * anew on each call so that an edit leaves nothing stale. Edits change the path in place and
 * return the object for chaining.
 */
#include "platform/basekit/FileSystemPath.h"

#include "platform/basekit/File.h"

// Leading separators of the element are dropped before joining: "/a/" with "//b" gives "/a/b", and
// an empty path with "//b" gives "/b".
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

size_t FileSystemPath::NameStart() const {
  const size_t slash = path_.str().rfind(kSeparator);
  return slash == std::u16string::npos ? 0 : slash + 1;
}

size_t FileSystemPath::ExtensionStart() const {
  const std::u16string& p = path_.str();
  const size_t name = NameStart();
  const size_t dot = p.rfind(u'.');
  // A dot before the name belongs to a folder: in "/a.b/c" the dot is at 2 and the name at 5, so
  // the length is returned and there is no extension to cut.
  if (dot == std::u16string::npos || dot <= name) return p.size();
  return dot;
}

String FileSystemPath::GetPath(bool withTrailingSeparator) const {
  const std::u16string& p = path_.str();
  const size_t name = NameStart();
  if (name == 0) return String();
  if (withTrailingSeparator) return String(p.substr(0, name));
  // Repeated separators go together: "/a//b" has its name at 4, and end falls from 3 to 2, giving
  // "/a".
  size_t end = name - 1;
  while (end > 0 && p[end - 1] == kSeparator) --end;
  return end == 0 ? String(u"/") : String(p.substr(0, end));
}

String FileSystemPath::GetFileName() const { return String(path_.str().substr(NameStart())); }

String FileSystemPath::GetBaseName() const {
  const size_t name = NameStart();
  return String(path_.str().substr(name, ExtensionStart() - name));
}

String FileSystemPath::GetExtension() const { return String(path_.str().substr(ExtensionStart())); }

FileSystemPath& FileSystemPath::SetExtension(const OLECHAR* extension) {
  std::u16string& p = path_.str();
  p.erase(ExtensionStart());
  std::u16string_view e(extension ? extension : u"");
  if (e.empty()) return *this;
  if (e.front() != u'.') p.push_back(u'.');
  p.append(e);
  return *this;
}

FileSystemPath& FileSystemPath::SetBaseName(const OLECHAR* baseName) {
  std::u16string& p = path_.str();
  const size_t name = NameStart();
  p.replace(name, ExtensionStart() - name, baseName ? baseName : u"");
  return *this;
}

FileSystemPath& FileSystemPath::SetFileName(const OLECHAR* fileName) {
  std::u16string& p = path_.str();
  p.replace(NameStart(), std::u16string::npos, fileName ? fileName : u"");
  return *this;
}

// Trailing separators go first, or "/a/b/" would lose only its empty name and become "/a/b". A
// relative single name leaves an empty path.
FileSystemPath& FileSystemPath::RemoveFileName() {
  std::u16string& p = path_.str();
  while (p.size() > 1 && p.back() == kSeparator) p.pop_back();
  path_ = GetPath(false);
  return *this;
}

bool FileSystemPath::Exists() const { return File::Exists(path_.c_str()); }
bool FileSystemPath::FileExists() const { return File::IsFile(path_.c_str()); }
bool FileSystemPath::DirectoryExists() const { return File::IsDirectory(path_.c_str()); }
