#pragma once
// A number, a text and an ordered list of texts, handed between modules by value. The library
// only copies and destroys it; the fields are public for the modules that fill and read it.
#include <vector>

#include "platform/basekit/String.h"
#include "tessik/Export.h"

class TESSIK_API MultiPartStringList {
 public:
  MultiPartStringList() = default;
  MultiPartStringList(const MultiPartStringList& other);
  MultiPartStringList& operator=(const MultiPartStringList& other);
  virtual ~MultiPartStringList();

  int32_t number = 0;
  String text;
  std::vector<String> parts;
};
