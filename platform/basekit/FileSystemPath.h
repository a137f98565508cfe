#pragma once
// BaseKit's path composition. Elements are joined with '/', the Linux separator, where the
// original platform put '\'; a '\' inside an element is kept as an ordinary character.
//
// Pieces of "/data/cache/conf.xml":
//   GetPath()            "/data/cache/conf.xml"   the whole text
//   GetPath(true)        "/data/cache/"           the folder part, with its trailing separator
//   GetPath(false)       "/data/cache"            the folder part without it ("/" stays "/")
//   GetDirectoryName()   "/data/cache/"           the folder part as a path
//   GetFileName()        "conf.xml"
//   GetBaseName()        "conf"                   the name without its extension
//   GetExtension()       ".xml"                   with its dot; empty when the name has none
// A name's extension begins at its last '.', unless that is the name's first character
// (".hidden" has none). A path ending in '/' has an empty file name.
#include "platform/basekit/String.h"

class PLATFORM_API FileSystemPath {
 public:
  FileSystemPath() = default;
  FileSystemPath(const OLECHAR* path) : path_(path) {}
  FileSystemPath(const String& path) : path_(path) {}

  static constexpr OLECHAR kSeparator = u'/';

  // Appends one element with exactly one separator between it and what is there.
  FileSystemPath& Append(const OLECHAR* element);
  FileSystemPath& Append(const String& element) { return Append(element.c_str()); }
  FileSystemPath& AppendFile(const OLECHAR* name) { return Append(name); }
  FileSystemPath& AppendFile(const String& name) { return Append(name.c_str()); }

  const String& GetPath() const { return path_; }
  String GetPath(bool withTrailingSeparator) const;
  FileSystemPath GetDirectoryName() const { return FileSystemPath(GetPath(true)); }
  String GetFileName() const;
  String GetBaseName() const;
  String GetExtension() const;

  // Replaces the extension (or adds one); the leading '.' is optional, "" removes it.
  FileSystemPath& SetExtension(const OLECHAR* extension);
  // Replaces the name before the extension; the extension stays.
  FileSystemPath& SetBaseName(const OLECHAR* baseName);
  // Replaces the whole file name.
  FileSystemPath& SetFileName(const OLECHAR* fileName);
  // Drops the last element (and a trailing separator); "/a/b" becomes "/a", "/a" becomes "/".
  FileSystemPath& RemoveFileName();

  bool IsEmpty() const { return path_.IsEmpty(); }
  bool IsAbsolute() const { return !path_.IsEmpty() && path_[0] == kSeparator; }
  // Anything at the path (File::Exists).
  bool Exists() const;
  bool FileExists() const;
  bool DirectoryExists() const;

  operator const OLECHAR*() const { return path_.c_str(); }
  const OLECHAR* c_str() const { return path_.c_str(); }
  std::string ToUtf8() const { return path_.ToUtf8(); }
  friend bool operator==(const FileSystemPath& a, const FileSystemPath& b) { return a.path_ == b.path_; }

 private:
  size_t NameStart() const;  // index after the last separator
  size_t ExtensionStart() const;  // index of the extension's '.', or the length

  String path_;
};
