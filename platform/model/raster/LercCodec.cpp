#include "platform/model/raster/LercCodec.h"

#include <Lerc_c_api.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/model/raster/PixelBlock.h"
#include "platform/ole/Variant.h"
#include "platform/pixelkit/BitMask.h"

namespace {

using raster::PixelBlock;

// liblerc's data type numbers and info array positions (its documented C interface).
enum LercType : int { kChar = 0, kUChar, kShort, kUShort, kInt, kUInt, kFloat, kDouble, kNoType = -1 };
enum InfoIndex : int {
  kInfoVersion = 0, kInfoDataType, kInfoDim, kInfoCols, kInfoRows, kInfoBands, kInfoValidPixels, kInfoBlobSize,
  kInfoMasks, kInfoDepth, kInfoUsesNoData, kInfoCount
};
constexpr lerc_status kLercOk = 0;
constexpr lerc_status kLercWrongParam = 2;
constexpr lerc_status kLercBufferTooSmall = 3;

LercType LercTypeOf(rstPixelType type) {
  switch (type) {
    case PT_CHAR: return kChar;
    case PT_UCHAR: return kUChar;
    case PT_SHORT: return kShort;
    case PT_USHORT: return kUShort;
    case PT_LONG: return kInt;
    case PT_ULONG: return kUInt;
    case PT_FLOAT: return kFloat;
    case PT_DOUBLE: return kDouble;
    default: return kNoType;  // bit-packed and unknown types
  }
}

// The codec's block: ours, with its size, one band and a type LERC has.
HRESULT CheckBlock(IPixelBlock* block, PixelBlock** out, LercType* type) {
  if (!block) return E_POINTER;
  auto* b = dynamic_cast<PixelBlock*>(block);
  if (!b) return E_INVALIDARG;
  if (!b->Initialised()) return E_UNEXPECTED;
  *type = LercTypeOf(b->Type());
  if (b->Bands() != 1 || *type == kNoType) return E_INVALIDARG;
  *out = b;
  return S_OK;
}

bool AllValid(const uint8_t* bits, size_t n) {
  for (size_t i = 0; i < (n >> 3); ++i) {
    if (bits[i] != 0xFF) return false;
  }
  const unsigned rest = n & 7;
  return rest == 0 || (bits[n >> 3] & (0xFF00u >> rest)) == ((0xFF00u >> rest) & 0xFFu);
}

// liblerc 4.0 checks the data of lossless float and double blobs with assertions that end the
// process on damage a mended checksum lets through. Such a blob is decoded in a child process
// into shared memory, so a damaged one fails that child only. Other blobs never reach that code.
bool TakesTheLosslessFloatPath(unsigned type, double maxError) {
  return (type == kFloat || type == kDouble) && !(maxError > 0);
}

// Bounds the wait for the child; a decode takes milliseconds.
int ChildTimeoutMs(size_t samples) { return 10000 + static_cast<int>(std::min<size_t>(samples / 1000, 600000)); }

// lerc_decode in a child; the result reaches `samples` and `valid` (may be null) only on success.
// E_FAIL when the decode fails or the child dies, E_OUTOFMEMORY when no child can be had.
HRESULT DecodeInChild(const unsigned char* blob, unsigned size, unsigned char* valid, int cols, int rows,
                          unsigned type, void* samples, size_t sampleBytes) {
  const size_t n = static_cast<size_t>(cols) * static_cast<size_t>(rows);
  const size_t shared = sampleBytes + (valid ? n : 0);
  void* area = mmap(nullptr, shared, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return E_OUTOFMEMORY;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    munmap(area, shared);
    return E_OUTOFMEMORY;
  }
  auto* sharedSamples = static_cast<unsigned char*>(area);
  unsigned char* sharedValid = valid ? sharedSamples + sampleBytes : nullptr;
  const pid_t pid = fork();
  if (pid == 0) {
    // The child only decodes, reports one byte and leaves without running any exit handler; an
    // assertion's text stays out of the host's error output.
    close(pipeFds[0]);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDERR_FILENO);
    const lerc_status st = lerc_decode(blob, size, valid ? 1 : 0, sharedValid, 1, cols, rows, 1, type, sharedSamples);
    const unsigned char ok = st == kLercOk ? 1 : 0;
    if (write(pipeFds[1], &ok, 1) != 1) _exit(2);
    _exit(0);
  }
  close(pipeFds[1]);
  HRESULT result = pid > 0 ? E_FAIL : E_OUTOFMEMORY;
  if (pid > 0) {
    // The byte says how the decode went; end of file without it, that the child died.
    pollfd fd{pipeFds[0], POLLIN, 0};
    unsigned char ok = 0;
    int ready;
    do {
      ready = poll(&fd, 1, ChildTimeoutMs(n));
    } while (ready < 0 && errno == EINTR);
    ssize_t got = -1;
    if (ready > 0) {
      do {
        got = read(pipeFds[0], &ok, 1);
      } while (got < 0 && errno == EINTR);
    } else {
      kill(pid, SIGKILL);
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (got == 1 && ok == 1) {
      std::memcpy(samples, sharedSamples, sampleBytes);
      if (valid) std::memcpy(valid, sharedValid, n);
      result = S_OK;
    }
  }
  close(pipeFds[0]);
  munmap(area, shared);
  return result;
}

// The encoder writes into a buffer of its thread, kept between calls up to 1 MiB (as bitmaps keep
// their blocks), so encoding a tile neither zeroes nor maps fresh memory; the blob is copied out.
constexpr size_t kKeptEncodeBuffer = size_t{1} << 20;
std::vector<unsigned char>& EncodeBuffer() {
  thread_local std::vector<unsigned char> buffer;
  return buffer;
}
void ReleaseEncodeBuffer() {
  std::vector<unsigned char>& buffer = EncodeBuffer();
  if (buffer.capacity() > kKeptEncodeBuffer) std::vector<unsigned char>().swap(buffer);
}

class LercCodec final : public ComObject<ILercCodec> {
 public:
  HRESULT Decode(SAFEARRAY* blob, IPixelBlock* block) override {
    if (!blob) return E_POINTER;
    PixelBlock* b = nullptr;
    LercType type = kNoType;
    HRESULT hr = CheckBlock(block, &b, &type);
    if (FAILED(hr)) return hr;
    VARTYPE vt = 0;
    if (FAILED(SafeArrayGetVartype(blob, &vt)) || vt != VT_UI1 || SafeArrayGetDim(blob) != 1) return E_INVALIDARG;
    const auto* bytes = static_cast<const unsigned char*>(blob->pvData);
    const ULONG size = blob->rgsabound[0].cElements;
    try {
      unsigned int info[kInfoCount] = {};
      double range[3] = {};
      if (size == 0 || lerc_getBlobInfo(bytes, size, info, range, kInfoCount, 3) != kLercOk) return E_FAIL;
      if (info[kInfoBlobSize] == 0 || info[kInfoBlobSize] > size) return E_FAIL;
      if (info[kInfoBands] != 1 || info[kInfoDim] != 1 || info[kInfoDepth] != 1 || info[kInfoMasks] > 1 ||
          info[kInfoCols] != static_cast<unsigned>(b->Width()) || info[kInfoRows] != static_cast<unsigned>(b->Height()) ||
          info[kInfoDataType] != static_cast<unsigned>(type)) {
        return E_INVALIDARG;
      }
      const size_t n = b->SampleCount();
      // A blob whose header counts every sample valid carries no mask to read.
      const bool allValid = info[kInfoValidPixels] == n;
      std::unique_ptr<uint8_t[]> valid(allValid ? nullptr : new uint8_t[n]);
      if (TakesTheLosslessFloatPath(type, range[2])) {
        hr = DecodeInChild(bytes, info[kInfoBlobSize], valid.get(), b->Width(), b->Height(),
                           static_cast<unsigned>(type), b->Samples(0), n * static_cast<size_t>(b->SampleBytes()));
      } else {
        hr = lerc_decode(bytes, info[kInfoBlobSize], allValid ? 0 : 1, valid.get(), 1, b->Width(), b->Height(), 1,
                         static_cast<unsigned>(type), b->Samples(0)) == kLercOk
                 ? S_OK
                 : E_FAIL;
      }
      if (FAILED(hr)) {
        b->Reset();
        return hr;
      }
      if (allValid) {
        std::fill(b->Bits(), b->Bits() + b->BitBytes(), uint8_t{0xFF});
      } else {
        pixelkit::PackBits(valid.get(), 0, n, b->Bits());
      }
      return S_OK;
    } catch (const std::bad_alloc&) {
      b->Reset();
      return E_OUTOFMEMORY;
    } catch (...) {
      b->Reset();
      return E_FAIL;
    }
  }

  HRESULT Encode(IPixelBlock* block, double maxError, SAFEARRAY** blob) override {
    if (!blob) return E_POINTER;
    *blob = nullptr;
    PixelBlock* b = nullptr;
    LercType type = kNoType;
    HRESULT hr = CheckBlock(block, &b, &type);
    if (FAILED(hr)) return hr;
    if (!std::isfinite(maxError) || maxError < 0) return E_INVALIDARG;
    const size_t n = b->SampleCount();
    SAFEARRAY* out = nullptr;
    try {
      const bool allValid = AllValid(b->Bits(), n);
      std::unique_ptr<uint8_t[]> valid(allValid ? nullptr : new uint8_t[n]);
      if (!allValid) pixelkit::UnpackBits(b->Bits(), 0, n, valid.get());
      const int masks = allValid ? 0 : 1;
      // Room for the raw samples, the mask and the headers of every 8 × 8 block: LERC stores a block
      // raw when packing would not make it smaller, so one call nearly always suffices.
      const size_t room = n * static_cast<size_t>(b->SampleBytes()) + n / 2 + 4096;
      std::vector<unsigned char>& buffer = EncodeBuffer();
      unsigned int written = 0;
      lerc_status st = kLercBufferTooSmall;
      if (room <= 0xFFFFFFFFu) {
        if (buffer.size() < room) buffer.resize(room);
        st = lerc_encode(b->Samples(0), static_cast<unsigned>(type), 1, b->Width(), b->Height(), 1, masks, valid.get(),
                         maxError, buffer.data(), static_cast<unsigned>(room), &written);
      }
      if (st == kLercBufferTooSmall) {
        unsigned int need = 0;
        st = lerc_computeCompressedSize(b->Samples(0), static_cast<unsigned>(type), 1, b->Width(), b->Height(), 1,
                                        masks, valid.get(), maxError, &need);
        if (st == kLercOk) {
          if (buffer.size() < need) buffer.resize(need);
          st = lerc_encode(b->Samples(0), static_cast<unsigned>(type), 1, b->Width(), b->Height(), 1, masks,
                           valid.get(), maxError, buffer.data(), need, &written);
        }
      }
      if (st == kLercOk && (out = SafeArrayCreateVector(VT_UI1, 0, written))) {
        std::memcpy(out->pvData, buffer.data(), written);
      }
      ReleaseEncodeBuffer();
      if (st != kLercOk) return st == kLercWrongParam ? E_INVALIDARG : E_FAIL;
      if (!out) return E_OUTOFMEMORY;
      *blob = out;
      return S_OK;
    } catch (const std::bad_alloc&) {
      SafeArrayDestroy(out);
      return E_OUTOFMEMORY;
    } catch (...) {
      SafeArrayDestroy(out);
      return E_FAIL;
    }
  }
};

}  // namespace

QZ_REGISTER_CLASS(LercCodec, CLSID_LercCodec, u"kovoRaster.LercCodec");
