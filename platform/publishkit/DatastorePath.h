#pragma once
// PublishKit's path of an object inside a folder registered in a server's data store: the
// registration folder, the object's path in the store below it and an optional further element.
//
// The path in the store is read below the registration folder whatever its leading separators;
// one whose ".." components climb above the registration folder has no expansion (empty), so an
// answer of a server can never point the caller outside the folder it registered. "\" is an
// ordinary character of a Linux name, never a separator.
#include "platform/Export.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/String.h"

class PLATFORM_API FSDatastoreObjectPath {
 public:
  FSDatastoreObjectPath(const FileSystemPath& registration, const String& pathInStore, const String& element);

  // registration/path in store[/element] with "." and ".." resolved; empty when the path leaves
  // the registration folder, or the registration folder is empty.
  String GetExpandedPath() const;

 private:
  FileSystemPath registration_;
  String pathInStore_;
  String element_;
};
