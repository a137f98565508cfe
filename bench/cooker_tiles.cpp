// Exploded tile writes and the cooker's lock files, against the same work done plainly, in one run.
//
//   tiles:  PutTileData of real PNG and JPEG tiles (5-40 KB) with their four attributes (a hidden
//           file, attributes, sync, rename, folder sync), over a 16 x 16 block of tiles, against
//           (a) the same bytes written one file per tile (open, write, close), and
//           (b) the same bytes written durably (hidden file, fsync, rename, folder fsync).
//   locks:  AcquireSupertileLock + ReleaseSupertileLock (exploded, beside a tile; and compact), and
//           CreateUpdateLock + RemoveUpdateLock by a single writer, against the platform's bare
//           CreateFileW(CREATE_NEW) + CloseHandle + DeleteFileW.
//
//   bench_cooker_tiles [--seconds S] [--dir PATH]      (default 1 s per figure, $TMPDIR or /tmp)
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchBuild.h"
#include "platform/encodekit/JpgIO.h"
#include "platform/encodekit/PngIO.h"
#include "platform/ole/SafeArray.h"
#include "platform/win/FileApi.h"
#include "platform/win/Utf.h"
#include "tests/cooker/support/HostCooker.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchCooker : public cookertest::HostCooker {
 public:
  using BasicMapCooker::AcquireSupertileLock;
  using BasicMapCooker::CreateUpdateLock;
  using BasicMapCooker::ReleaseSupertileLock;
  using BasicMapCooker::RemoveUpdateLock;
  void Exploded(const std::string& cache) {
    put_Path(Utf8ToUtf16(cache).c_str());
    CreateDirectoryW(Utf8ToUtf16(cache).c_str(), nullptr);
    m_storageFormat = kovoMapCacheStorageModeExploded;
    AddLayer(u"", static_cast<ILayer*>(nullptr));
    m_currentLayerFolder = FindLayerCacheName(static_cast<ILayer*>(nullptr));
  }
  void Storage(kovoMapCacheStorageFormat format) { m_storageFormat = format; }
};

// Runs `op(i)` until `seconds` have passed; operations per second, or -1 when one failed.
double Rate(double seconds, const std::function<bool(long)>& op) {
  long n = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    for (int k = 0; k < 16; ++k, ++n) {
      if (!op(n)) return -1;
    }
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return n / elapsed;
}

// A 256-pixel map-like tile: soft gradients with a little grain, so PNG and JPEG land at the
// sizes of real tiles.
std::string Tile(ImageIO& coder, unsigned seed, int grain) {
  QzBitmap bitmap;
  bitmap.Create(256, 256, 32);
  std::mt19937 random(seed);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const int n = static_cast<int>(random() % grain);
      const uint32_t r = (x + n) & 0xF0, g = (y + n) & 0xF8, b = ((x ^ y) + n) & 0xE0;
      bitmap.GetPixels()[y * 256 + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  coder.SetSurface(&bitmap);
  std::string out;
  ImageIOStringSink sink(&out);
  coder.Save(&sink);
  return out;
}

SAFEARRAY* ArrayOf(const std::string& bytes) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  SafeArrayAccessData(a, &data);
  std::memcpy(data, bytes.data(), bytes.size());
  SafeArrayUnaccessData(a);
  return a;
}

std::string TilePath(const std::string& layer, long i, const char* ext) {
  char name[64];
  std::snprintf(name, sizeof name, "/L00/R%08lx/C%08lx.%s", (i / 16) % 16, i % 16, ext);
  return layer + name;
}

bool PlainWrite(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && ok;
}

bool DurableWrite(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok && rename(temp.c_str(), path.c_str()) == 0;
  const int folder = open(path.substr(0, path.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = ok && folder >= 0 && fsync(folder) == 0;
  if (folder >= 0) close(folder);
  return ok;
}

// A rate, and the time of one of its operations as a multiple of the baseline's.
void Row(const char* what, double rate, double baseline) {
  std::printf("%-58s %10.0f /s   time ratio %.2f\n", what, rate, baseline / rate);
}

}  // namespace

int main(int argc, char** argv) {
  PrintBuild();
  double seconds = 1.0;
  const char* tmp = getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    if (!std::strcmp(argv[i], "--dir")) base = argv[i + 1];
  }
  std::string tmpl = base + "/bench_cooker_tiles-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  std::printf("folder: %s\n", base.c_str());

  PngIO png(0, 128);
  JpgIO jpg(75, false, false);
  struct Kind {
    const char* name;
    const char* format;
    const char* ext;
    std::string bytes;
  } kinds[] = {{"PNG", "PNG24", "png", Tile(png, 1, 6)}, {"JPEG", "JPEG", "jpg", Tile(jpg, 2, 24)}};
  bool failed = false;
  for (Kind& k : kinds) {
    auto cooker = MakeMapCooker<BenchCooker>();
    const std::string cache = dir + "/" + k.name;
    cooker->Exploded(cache);
    cooker->put_Format(Utf8ToUtf16(k.format).c_str());
    const std::string layer = cache + "/_alllayers";
    SAFEARRAY* data = ArrayOf(k.bytes);
    mkdir((layer + "/L00").c_str(), 0755);
    for (int r = 0; r < 16; ++r) {
      char row[32];
      std::snprintf(row, sizeof row, "/L00/R%08x", r);
      mkdir((layer + row).c_str(), 0755);
    }
    const double put = Rate(seconds, [&](long i) {
      return cooker->PutTileData(nullptr, 0, (i / 16) % 16, i % 16, &data, 0, kovoTileStateNormal, nullptr) == S_OK;
    });
    SafeArrayDestroy(data);
    const double plain = Rate(seconds, [&](long i) { return PlainWrite(TilePath(layer, i, k.ext), k.bytes); });
    const double durable = Rate(seconds, [&](long i) { return DurableWrite(TilePath(layer, i, k.ext), k.bytes); });
    failed = failed || put < 0 || plain < 0 || durable < 0;
    std::printf("%s tile, %zu bytes\n", k.name, k.bytes.size());
    Row("  plain write, one file per tile (baseline a)", plain, plain);
    Row("  durable write, one file per tile (baseline b)", durable, plain);
    Row("  PutTileData with attributes, against (a)", put, plain);
    Row("  PutTileData with attributes, against (b)", put, durable);
  }

  // Locks.
  auto cooker = MakeMapCooker<BenchCooker>();
  cooker->Exploded(dir + "/locks");
  const std::string layer = dir + "/locks/_alllayers";
  mkdir((layer + "/L03").c_str(), 0755);
  mkdir((layer + "/L03/R00000000").c_str(), 0755);
  PlainWrite(layer + "/L03/R00000000/C00000001.png", "tile");  // a tile keeps the row folder
  const double exploded = Rate(seconds, [&](long) {
    return cooker->AcquireSupertileLock(0, 0, 3, false) && cooker->ReleaseSupertileLock();
  });
  cooker->Storage(kovoMapCacheStorageModeCompactV2);
  const double compact = Rate(seconds, [&](long) {
    return cooker->AcquireSupertileLock(0, 0, 3, false) && cooker->ReleaseSupertileLock();
  });
  const double update = Rate(seconds, [&](long) {
    HANDLE h = nullptr;
    return cooker->CreateUpdateLock(&h) == S_OK && cooker->RemoveUpdateLock(h) == S_OK;
  });
  const std::u16string bare = Utf8ToUtf16(layer + "/L03/bare.lock");
  const double bareRate = Rate(seconds, [&](long) {
    HANDLE h = CreateFileW(bare.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, nullptr, CREATE_NEW, 0, nullptr);
    return h != INVALID_HANDLE_VALUE && CloseHandle(h) && DeleteFileW(bare.c_str());
  });
  failed = failed || exploded < 0 || compact < 0 || update < 0 || bareRate < 0;
  std::printf("lock take-and-release pairs\n");
  Row("  bare CreateFileW(CREATE_NEW) + CloseHandle + DeleteFileW", bareRate, bareRate);
  Row("  supertile lock, exploded", exploded, bareRate);
  Row("  supertile lock, compact", compact, bareRate);
  Row("  update lock, one writer", update, bareRate);

  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (failed) {
    std::fprintf(stderr, "an operation failed\n");
    return 1;
  }
  return 0;
}
