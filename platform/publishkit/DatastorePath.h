#pragma once
// PublishKit's path of an object inside a folder registered in a server's data store: the
// registration folder, the object's path in the store below it and an optional further element.
// The fields stand in the order the records exchanged with other modules lay them out; copies
// are member-wise.
//
// The path in the store is read below the registration folder whatever its leading separators;
// one whose ".." components climb above the registration folder has no expansion (empty), so an
// answer of a server can never point the caller outside the folder it registered. "\" is an
// ordinary character of a Linux name, never a separator.
#include <cstdint>

#include "platform/Export.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/String.h"

struct PLATFORM_API FSDatastoreObjectPath {
  FSDatastoreObjectPath() = default;
  FSDatastoreObjectPath(const FileSystemPath& registration, const String& pathInStore, const String& element);

  // registration/path in store[/element] with "." and ".." resolved; empty when the path leaves
  // the registration folder, or the registration folder is empty.
  String GetExpandedPath() const;

  uint8_t m_value1 = 0;
  FileSystemPath m_path1;  // the registration folder
  String m_text1;          // the path in the store
  String m_text2;          // the further element
  FileSystemPath m_path2;
};
