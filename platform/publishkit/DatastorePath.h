#pragma once
// PublishKit's path of an object in a file system data store. Its fields are known by kind and
// position (their meanings are PublishKit's); copies are member-wise.
#include <cstdint>

#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/String.h"

struct FSDatastoreObjectPath {
  uint8_t m_value1 = 0;
  FileSystemPath m_path1;
  String m_text1;
  String m_text2;
  FileSystemPath m_path2;
};
