#pragma once
// PublishKit's path of an object in a file system data store. Its fields are known by kind and
// position; copies are member-wise. Those the expansion reads: m_path1 the registration folder,
// m_text1 the object's path in the store below it, m_text2 an optional further element.
//
// The path in the store is read below the registration folder whatever its leading separators;
// one whose ".." components climb above the registration folder has no expansion (empty), so an
// answer of a server can never point the caller outside the folder it registered. "\" is an
// ordinary character of a Linux name, never a separator.
#include <cstdint>

#include "platform/Export.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/String.h"

struct FSDatastoreObjectPath {
  FSDatastoreObjectPath() = default;
  FSDatastoreObjectPath(const FileSystemPath& registration, const String& pathInStore, const String& element)
      : m_path1(registration), m_text1(pathInStore), m_text2(element) {}

  // registration/path in store[/element] with "." and ".." resolved; empty when the path leaves
  // the registration folder, or the registration folder is empty.
  PLATFORM_API String GetExpandedPath() const;

  uint8_t m_value1 = 0;
  FileSystemPath m_path1;
  String m_text1;
  String m_text2;
  FileSystemPath m_path2;
};
