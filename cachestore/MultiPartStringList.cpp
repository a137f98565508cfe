/*
 * Copies, assigns and destroys a plain value made of a number, a text and its parts, member by
 * member.
 */
#include "tessik/MultiPartStringList.h"

MultiPartStringList::MultiPartStringList(const MultiPartStringList& other)
    : number(other.number), text(other.text), parts(other.parts) {}

MultiPartStringList& MultiPartStringList::operator=(const MultiPartStringList& other) {
  number = other.number;
  text = other.text;
  parts = other.parts;
  return *this;
}

MultiPartStringList::~MultiPartStringList() = default;
