#pragma once
// EncodeKit's byte sink and source: coders read encoded images from it (Load) and write them into
// it (Save). Every operation answers true on success; the base class answers false throughout.
#include <string>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

class PLATFORM_API ImageIODataAccess {
 public:
  virtual ~ImageIODataAccess() = default;
  virtual bool Write(const void* bytes, ULONG length) {
    (void)bytes;
    (void)length;
    return false;
  }
  // A read may copy fewer bytes than asked at the end of the data and still answer true; coders
  // learn from GetSize how many bytes are there.
  virtual bool Read(void* destination, ULONG length) {
    (void)destination;
    (void)length;
    return false;
  }
  virtual bool Flush() { return false; }
  virtual bool GetSize(ULONG* size) {
    if (size) *size = 0;
    return false;
  }
  virtual bool Seek(ULONG offset) {
    (void)offset;
    return false;
  }
};

// A sink that appends what a coder saves to a byte string.
class ImageIOStringSink final : public ImageIODataAccess {
 public:
  explicit ImageIOStringSink(std::string* out) : out_(out) {}
  bool Write(const void* bytes, ULONG length) override {
    out_->append(static_cast<const char*>(bytes), length);
    return true;
  }
  bool Flush() override { return true; }

 private:
  std::string* out_;
};
