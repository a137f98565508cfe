#pragma once
// BaseKit's path composition. Elements are joined with '/', the Linux separator, where the
// original platform put '\'; a '\' inside an element is kept as an ordinary character.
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

  const String& GetPath() const { return path_; }
  operator const OLECHAR*() const { return path_.c_str(); }
  const OLECHAR* c_str() const { return path_.c_str(); }
  std::string ToUtf8() const { return path_.ToUtf8(); }

 private:
  String path_;
};
