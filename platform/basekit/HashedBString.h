#pragma once
// A BSTR with its 64-bit hash computed once: a key that orders fast (by hash first, then by
// text) for maps keyed by long texts such as request URLs. The hash is the first field, as the
// records exchanged with other modules lay it out.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/basekit/String.h"

class HashedBString {
 public:
  HashedBString() = default;
  // Copies the text and hashes it (BString::GetHash); a null text has hash 0.
  explicit HashedBString(const BString& text) : text_(text) { hash_ = text_.Get() ? NonZero(text_.GetHash()) : 0; }
  explicit HashedBString(const OLECHAR* text) : HashedBString(BString(text)) {}
  HashedBString(const HashedBString&) = default;
  HashedBString& operator=(const HashedBString&) = default;
  HashedBString(HashedBString&& o) noexcept : hash_(o.hash_), text_(std::move(o.text_)) {}
  HashedBString& operator=(HashedBString&& o) noexcept {
    if (text_.Get() != o.text_.Get()) {
      hash_ = o.hash_;
      text_ = std::move(o.text_);
      o.text_.Free();
    }
    return *this;
  }
  ~HashedBString() = default;

  operator const BString&() const { return text_; }
  explicit operator bool() const { return hash_ != 0; }
  uint64_t GetHash() const { return hash_; }
  const BString& GetString() const { return text_; }

  friend bool operator==(const HashedBString& a, const HashedBString& b) {
    return a.hash_ == b.hash_ && CompareTexts(a, b) == 0;
  }
  friend bool operator!=(const HashedBString& a, const HashedBString& b) { return !(a == b); }
  friend bool operator<(const HashedBString& a, const HashedBString& b) { return Order(a, b) < 0; }
  friend bool operator<=(const HashedBString& a, const HashedBString& b) { return Order(a, b) <= 0; }
  friend bool operator>(const HashedBString& a, const HashedBString& b) { return Order(a, b) > 0; }
  friend bool operator>=(const HashedBString& a, const HashedBString& b) { return Order(a, b) >= 0; }

 private:
  // A text's hash is never 0, which stands for "no text".
  static uint64_t NonZero(uint64_t h) { return h == 0 ? 1 : h; }
  static int Order(const HashedBString& a, const HashedBString& b) {
    if (a.hash_ != b.hash_) return a.hash_ < b.hash_ ? -1 : 1;
    return CompareTexts(a, b);
  }
  // The same BSTR is equal without a look; a null text orders before any other.
  static int CompareTexts(const HashedBString& a, const HashedBString& b) {
    BSTR x = a.text_.Get(), y = b.text_.Get();
    if (x == y) return 0;
    if (!x) return -1;
    if (!y) return 1;
    // Equal hashes nearly always mean equal texts: a vectorised check settles those at once.
    const UINT bytes = SysStringByteLen(x);
    if (bytes == SysStringByteLen(y) && std::memcmp(x, y, bytes) == 0) return 0;
    return a.text_.view().compare(b.text_.view());
  }

  uint64_t hash_ = 0;
  BString text_;
};
