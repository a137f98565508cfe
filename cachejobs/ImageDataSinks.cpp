/*
 * Moves image bytes through one set of calls, Write, Read, GetSize and Seek, over either a memory
 * buffer or a COM stream. The memory kind keeps separate read and write positions, which Seek
 * moves together. The stream kind forwards to its stream and reduces each HRESULT to a bool,
 * failing when it has no stream.
 */
#include "tessik/ImageDataSinks.h"

#include <cstring>

bool InMemoryIODataAccess::Write(const void* bytes, ULONG length) {
  // The sum is taken in 64 bits so it cannot wrap past the check; a write that does not fit is
  // refused whole.
  if (capacity_ != 0 && static_cast<uint64_t>(writePos_) + length > capacity_) return false;
  if (length == 0) return true;
  if (!bytes || !buffer_) return false;
  std::memcpy(buffer_ + writePos_, bytes, length);
  writePos_ += length;
  return true;
}

bool InMemoryIODataAccess::Read(void* destination, ULONG length) {
  if (!destination) return false;
  // A read past the end is shortened: with capacity 100 and position 90, asking for 20 copies 10.
  if (capacity_ != 0 && static_cast<uint64_t>(readPos_) + length > capacity_) {
    if (readPos_ >= capacity_) return false;
    length = capacity_ - readPos_;
  }
  if (length == 0) return true;
  if (!buffer_) return false;
  std::memcpy(destination, buffer_ + readPos_, length);
  readPos_ += length;
  return true;
}

bool InMemoryIODataAccess::GetSize(ULONG* size) {
  if (!size) return false;
  ULONG length = writePos_ != 0 ? writePos_ : capacity_;
  if (length == 0) {
    *size = 0;
    return false;
  }
  *size = readPos_ < length ? length - readPos_ : 0;
  return true;
}

bool InMemoryIODataAccess::Seek(ULONG offset) {
  if (capacity_ != 0 && offset > capacity_) offset = capacity_;
  readPos_ = writePos_ = offset;
  return true;
}

StreamIODataAccess::StreamIODataAccess(IMemoryBlobStream* stream) : stream_(stream) {
  // An attached stream loses its earlier content here.
  if (!stream_) return;
  stream_->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  stream_->SetSize(ULARGE_INTEGER{0});
}

bool StreamIODataAccess::Write(const void* bytes, ULONG length) {
  if (!stream_) return false;
  ULONG written = 0;
  return SUCCEEDED(stream_->Write(bytes, length, &written));
}

bool StreamIODataAccess::Read(void* destination, ULONG length) {
  if (!stream_) return false;
  return SUCCEEDED(stream_->Read(destination, length, nullptr));
}

bool StreamIODataAccess::GetSize(ULONG* size) {
  if (!stream_ || !size) return false;
  return SUCCEEDED(stream_->get_Size(size));
}

bool StreamIODataAccess::Seek(ULONG offset) {
  if (!stream_) return false;
  return SUCCEEDED(stream_->Seek(LARGE_INTEGER{static_cast<LONGLONG>(offset)}, STREAM_SEEK_CUR, nullptr));
}
