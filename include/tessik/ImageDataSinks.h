#pragma once
// Byte sinks of the image coders: over a caller's memory block, and over a memory blob stream.
#include "platform/encodekit/ImageIODataAccess.h"
#include "platform/model/stream/Stream.h"
#include "tessik/Export.h"

// Reads from or writes into a block the caller owns. Capacity 0 sets no bound; the caller then
// keeps writes within the block and reads no further than was written.
class TESSIK_API InMemoryIODataAccess final : public ImageIODataAccess {
 public:
  InMemoryIODataAccess(BYTE* buffer, ULONG capacity) : buffer_(buffer), capacity_(capacity) {}
  ~InMemoryIODataAccess() override = default;

  bool Write(const void* bytes, ULONG length) override;
  bool Read(void* destination, ULONG length) override;
  bool Flush() override { return true; }
  // The bytes left to read: the written length (the capacity while nothing is written) minus the
  // read position.
  bool GetSize(ULONG* size) override;
  // Moves both positions to an absolute offset, cut to a set capacity.
  bool Seek(ULONG offset) override;

  ULONG GetReadPosition() const { return readPos_; }
  ULONG GetWritePosition() const { return writePos_; }

 private:
  BYTE* buffer_;
  ULONG capacity_;
  ULONG readPos_ = 0;
  ULONG writePos_ = 0;
};

// Reads from or writes into a memory blob stream, which it empties when it is made. It holds no
// reference: the caller keeps the stream alive while the sink exists.
class TESSIK_API StreamIODataAccess final : public ImageIODataAccess {
 public:
  explicit StreamIODataAccess(IMemoryBlobStream* stream);
  ~StreamIODataAccess() override = default;

  bool Write(const void* bytes, ULONG length) override;
  bool Read(void* destination, ULONG length) override;
  bool Flush() override { return true; }
  // The whole stream's size, wherever it stands.
  bool GetSize(ULONG* size) override;
  // Moves forward by `offset` from where the stream stands.
  bool Seek(ULONG offset) override;

 private:
  IMemoryBlobStream* stream_;
};
