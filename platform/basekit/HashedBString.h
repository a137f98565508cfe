#pragma once
// A BSTR with its hash worked out once, for keys that are compared and looked up often. The hash
// is the first field, as the records exchanged with other modules lay it out.
#include <cstdint>
#include <utility>

#include "platform/basekit/String.h"

class HashedBString {
 public:
  HashedBString() : hash_(BString().GetHash()) {}
  explicit HashedBString(const OLECHAR* text) : HashedBString(BString(text)) {}
  explicit HashedBString(BString text) : hash_(text.GetHash()), text_(std::move(text)) {}

  uint64_t GetHash() const { return hash_; }
  const BString& GetString() const { return text_; }
  // Texts of unequal hashes differ; equal hashes still compare the texts.
  friend bool operator==(const HashedBString& a, const HashedBString& b) {
    return a.hash_ == b.hash_ && a.text_.view() == b.text_.view();
  }

 private:
  uint64_t hash_;
  BString text_;
};
