// Bundle I/O against the usual alternatives, side by side in one run.
//
// 16384 real tiles (256 x 256 PNG and JPEG of varied content, encoded here with libpng and
// libjpeg) are written
//   - into one inline bundle through CacheUtils::TilesTable (Create, InsertTile, Close; the close
//     syncs the bundle to disk),
//   - into an SQLite table (zoom, column, row, blob) in WAL mode, one transaction, synchronous=FULL
//     (the commit syncs the log to disk),
//   - as one file per tile in row folders (then one syncfs for all of them),
//   - as one raw sequential file of the same bytes (write per tile, then fsync),
// and then read back in one random order (bundle: QueryTile; SQLite: a prepared SELECT by key;
// files: open, read, close), all warm in the page cache; each read figure is the best of three passes.
// Then, for both bundle kinds on 1024 tiles, the syncs (of files and of folders) that Create,
// Close after puts, Close after overwrites and Flush (compaction) make.
//
// Against the physical limit on the same bytes:
//   - random reads at 1, 2, 4, 8 and 15 threads (each with its own open bundle, every checksum
//     checked) beside pread of the same tiles from the raw file and from their places in the
//     bundle file (each thread its own descriptor), the passes taking turns within each of 40
//     repetitions of a quarter of the tiles, medians, opens and closes outside the clock;
//   - Flush of a bundle of each kind with every second tile deleted beside a raw copy of the live
//     tiles (a pread and a write each, one fsync) that replaces an old file of all the tiles by
//     rename (then a folder fsync), the best of three.
//
// and the CRC-32C alone in each form on in-cache buffers of the tiles' sizes.
//
//   bench_bundle_io [--tiles N] [--dir PATH] [--reps N] [--only sweep|compaction|crc]
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>
#include <png.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <atomic>
#include <barrier>

#include "bench/BenchBuild.h"
#include "platform/com/ComPtr.h"
#include "platform/model/stream/Stream.h"
#include "platform/storekit/VFileNG.h"
#include "tessik/CacheNaming.h"
#include "tessik/TilesTable.h"

// Every sync the library makes goes through these (the program's own definitions come first).
std::atomic<int> g_fileSyncs{0}, g_folderSyncs{0};

namespace {
void CountSync(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) ++g_folderSyncs;
  else ++g_fileSyncs;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  CountSync(fd);
  return real(fd);
}
extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  CountSync(fd);
  return real(fd);
}

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// --- tile generation -------------------------------------------------------------------------

// A map-like picture: a gradient ground, a few roads and areas, and some texture.
std::vector<uint8_t> Picture(uint32_t seed, int channels, bool forPng) {
  std::mt19937 rng(seed);
  const int n = 256;
  std::vector<uint8_t> px(static_cast<size_t>(n) * n * channels);
  const int r0 = rng() % 200, g0 = rng() % 200, b0 = rng() % 200;
  const double fx = (rng() % 100) / 400.0, fy = (rng() % 100) / 400.0;
  // Texture of grass, shade or scan: a little for PNG (which it grows fast), more for JPEG.
  const int noise = forPng ? 2 + static_cast<int>(rng() % 3) : 4 + static_cast<int>(rng() % 10);
  struct Disc {
    int x, y, r, c[3];
  };
  std::vector<Disc> discs(3 + rng() % 10);
  for (auto& d : discs) d = {int(rng() % n), int(rng() % n), int(8 + rng() % 50), {int(rng() % 256), int(rng() % 256), int(rng() % 256)}};
  const int roads = 1 + rng() % 5;
  std::vector<std::pair<double, double>> lines(roads);
  for (auto& l : lines) l = {(rng() % 1000) / 500.0 - 1.0, double(rng() % n)};
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      int c[3] = {int(r0 + x * fx), int(g0 + y * fy), int(b0 + (x + y) * (fx + fy) / 2)};
      bool textured = !forPng;
      for (const auto& d : discs)
        if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) < d.r * d.r) {
          for (int k = 0; k < 3; ++k) c[k] = d.c[k];
          textured = true;
        }
      for (const auto& l : lines)
        if (std::abs(y - (l.first * x + l.second)) < 2.5)
          c[0] = c[1] = c[2] = 250;
      const int t = textured ? int(rng() % (2 * noise + 1)) - noise : 0;
      uint8_t* p = &px[(static_cast<size_t>(y) * n + x) * channels];
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::clamp(c[k] + t, 0, 255));
      if (channels == 4) p[3] = 255;
    }
  }
  return px;
}

Bytes EncodePng(const std::vector<uint8_t>& px) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t len) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + len);
      },
      nullptr);
  png_set_IHDR(png, info, 256, 256, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < 256; ++y) png_write_row(png, const_cast<png_bytep>(&px[static_cast<size_t>(y) * 256 * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes EncodeJpeg(const std::vector<uint8_t>& px, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = 256;
  c.image_height = 256;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < 256) {
    JSAMPROW row = const_cast<JSAMPROW>(&px[static_cast<size_t>(c.next_scanline) * 256 * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(mem, mem + size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

std::vector<Bytes> MakeTiles(int count) {
  std::vector<Bytes> tiles(static_cast<size_t>(count));
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int i = static_cast<int>(t); i < count; i += static_cast<int>(threads)) {
        const auto px = Picture(static_cast<uint32_t>(i) * 7919u + 17, 3, i % 2 == 0);
        tiles[static_cast<size_t>(i)] = (i % 2) ? EncodeJpeg(px, 50 + i % 40) : EncodePng(px);
      }
    });
  for (auto& th : pool) th.join();
  return tiles;
}

// --- the four stores ---------------------------------------------------------------------------

// Reads are short and the machine may be busy: the best of three passes over the same order.
template <class F>
double BestOf(F pass) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    pass();
    best = std::min(best, Seconds(t0, Clock::now()));
  }
  return best;
}

struct Result {
  double write = 0, read = 0;
  int syncs = 0;  // the bundle's, while it was written
};

// Syncs of files and folders made while a step runs.
struct Syncs {
  int files = 0, folders = 0;
};
template <class F>
Syncs CountSyncs(F step) {
  const int f0 = g_fileSyncs, d0 = g_folderSyncs;
  step();
  return {g_fileSyncs - f0, g_folderSyncs - d0};
}

std::vector<ComPtr<IMemoryBlobStream>> StreamsOf(const std::vector<Bytes>& tiles) {
  std::vector<ComPtr<IMemoryBlobStream>> streams(tiles.size());
  for (size_t i = 0; i < tiles.size(); ++i)
    CreateMemoryStreamOnMemory(const_cast<uint8_t*>(tiles[i].data()), static_cast<ULONG>(tiles[i].size()), false,
                               &streams[i]);
  return streams;
}

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
  }
}

// The syncs of one bundle's life, each kind: Create, Close after puts, Close after overwrites, Flush.
void PrintSyncs(const std::string& dir, const std::vector<Bytes>& tiles) {
  const size_t count = std::min<size_t>(tiles.size(), 1024);
  const auto streams = StreamsOf(tiles);
  for (bool inlineKind : {true, false}) {
    const std::string sub = dir + (inlineKind ? "/syncs-inline" : "/syncs-legacy");
    std::filesystem::create_directories(sub);
    const String folder = String::FromUtf8(sub);
    auto table = [&] {
      CacheUtils::TilesTable t;
      t.SetInlineBundles(inlineKind);
      t.SetBoundingBox(0, 0, 127, 127);
      return t;
    };
    auto put = [&](CacheUtils::TilesTable& t, size_t from) {
      for (size_t i = 0; i < count; ++i)
        Require(t.InsertTile(static_cast<LONG>(i / 128), static_cast<LONG>(i % 128), streams[(i + from) % count].Get()) ==
                    S_OK,
                "insert");
    };
    CacheUtils::TilesTable a = table();
    const Syncs create = CountSyncs([&] { Require(a.Create(folder.c_str(), nullptr, 0, 127, 0, 127, 128) == S_OK, "create"); });
    put(a, 0);
    const Syncs closeNew = CountSyncs([&] { Require(a.Close() == S_OK, "close"); });
    CacheUtils::TilesTable b = table();
    Require(b.Open(folder.c_str(), 0, 0, false, false) == S_OK, "open");
    put(b, 1);
    const Syncs closeOver = CountSyncs([&] { Require(b.Close() == S_OK, "close"); });
    CacheUtils::TilesTable c = table();
    Require(c.Open(folder.c_str(), 0, 0, false, false) == S_OK, "open");
    const Syncs flush = CountSyncs([&] { Require(c.Flush() == S_OK, "flush"); });
    c.Close();
    std::printf("%s bundle syncs (files + folders), %zu tiles: Create %d + %d, Close after puts %d + %d, "
                "Close after overwrites %d + %d, Flush %d + %d\n",
                inlineKind ? "inline" : "legacy", count, create.files, create.folders, closeNew.files, closeNew.folders,
                closeOver.files, closeOver.folders, flush.files, flush.folders);
  }
}

Result Bundle(const std::string& dir, const std::vector<Bytes>& tiles, const std::vector<int>& order) {
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(tiles.size()))));
  const String folder = String::FromUtf8(dir);
  const auto streams = StreamsOf(tiles);
  Result r;
  auto t0 = Clock::now();
  const int syncs0 = g_fileSyncs + g_folderSyncs;
  {
    CacheUtils::TilesTable table;
    table.SetInlineBundles(true);
    table.SetBoundingBox(0, 0, side - 1, side - 1);
    if (table.Create(folder.c_str(), nullptr, 0, side - 1, 0, side - 1, side) != S_OK) {
      std::fprintf(stderr, "bundle create failed\n");
      std::exit(1);
    }
    for (size_t i = 0; i < tiles.size(); ++i)
      if (table.InsertTile(static_cast<LONG>(i) / side, static_cast<LONG>(i) % side, streams[i].Get()) != S_OK) {
        std::fprintf(stderr, "bundle insert failed\n");
        std::exit(1);
      }
    table.Close();
  }
  r.write = Seconds(t0, Clock::now());
  r.syncs = g_fileSyncs + g_folderSyncs - syncs0;

  CacheUtils::TilesTable table;
  table.SetInlineBundles(true);
  table.SetBoundingBox(0, 0, side - 1, side - 1);
  table.Open(folder.c_str(), 0, 0, true, false);
  ComPtr<IMemoryBlobStream> out;
  CreateMemoryStream(64 * 1024, &out);
  size_t bytes = 0;
  r.read = BestOf([&] {
    for (int i : order) {
      CacheUtils::ResetStream(out.Get());  // as callers hand in their stream
      if (table.QueryTile(i / side, i % side, out.Get()) != S_OK) {
        std::fprintf(stderr, "bundle read failed\n");
        std::exit(1);
      }
      ULONG size = 0;
      out->get_Size(&size);
      bytes += size;
    }
  });
  table.Close();
  if (bytes == 0) std::exit(1);
  return r;
}

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

Result Sqlite(const std::string& dir, const std::vector<Bytes>& tiles, const std::vector<int>& order) {
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(tiles.size()))));
  const std::string path = dir + "/tiles.sqlite";
  Result r;
  auto t0 = Clock::now();
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db, "open");
  Check(sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB,"
                     " PRIMARY KEY (zoom_level, tile_column, tile_row));",
                     nullptr, nullptr, nullptr),
        db, "schema");
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* ins = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (10, ?, ?, ?)", -1, &ins, nullptr), db, "prepare");
  for (size_t i = 0; i < tiles.size(); ++i) {
    sqlite3_bind_int(ins, 1, static_cast<int>(i) % side);
    sqlite3_bind_int(ins, 2, static_cast<int>(i) / side);
    sqlite3_bind_blob(ins, 3, tiles[i].data(), static_cast<int>(tiles[i].size()), SQLITE_STATIC);
    Check(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  r.write = Seconds(t0, Clock::now());

  sqlite3_stmt* sel = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT tile_data FROM tiles WHERE zoom_level=10 AND tile_column=? AND tile_row=?", -1,
                           &sel, nullptr),
        db, "prepare");
  size_t bytes = 0;
  Bytes buffer;
  r.read = BestOf([&] {
    for (int i : order) {
      sqlite3_bind_int(sel, 1, i % side);
      sqlite3_bind_int(sel, 2, i / side);
      if (sqlite3_step(sel) != SQLITE_ROW) std::exit(1);
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(sel, 0));
      buffer.assign(p, p + sqlite3_column_bytes(sel, 0));  // the caller gets its own copy, as from a bundle
      bytes += buffer.size();
      sqlite3_reset(sel);
    }
  });
  sqlite3_finalize(sel);
  sqlite3_close(db);
  if (bytes == 0) std::exit(1);
  return r;
}

Result Files(const std::string& dir, const std::vector<Bytes>& tiles, const std::vector<int>& order) {
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(tiles.size()))));
  auto name = [&](int i) {
    char b[64];
    std::snprintf(b, sizeof b, "/R%08x/C%08x.png", i / side, i % side);
    return dir + "/files" + b;
  };
  Result r;
  auto t0 = Clock::now();
  std::filesystem::create_directories(dir + "/files");
  for (int row = 0; row * side < static_cast<int>(tiles.size()); ++row) {
    char b[32];
    std::snprintf(b, sizeof b, "/files/R%08x", row);
    mkdir((dir + b).c_str(), 0755);
  }
  for (size_t i = 0; i < tiles.size(); ++i) {
    FILE* f = std::fopen(name(static_cast<int>(i)).c_str(), "wb");
    if (!f || std::fwrite(tiles[i].data(), 1, tiles[i].size(), f) != tiles[i].size()) std::exit(1);
    std::fclose(f);
  }
  {
    const int fd = open(dir.c_str(), O_RDONLY);
    syncfs(fd);
    close(fd);
  }
  r.write = Seconds(t0, Clock::now());
  Bytes buffer(1 << 20);
  size_t bytes = 0;
  r.read = BestOf([&] {
    for (int i : order) {
      FILE* f = std::fopen(name(i).c_str(), "rb");
      if (!f) std::exit(1);
      bytes += std::fread(buffer.data(), 1, buffer.size(), f);
      std::fclose(f);
    }
  });
  if (bytes == 0) std::exit(1);
  return r;
}

double RawWrite(const std::string& dir, const std::vector<Bytes>& tiles) {
  const std::string path = dir + "/raw.bin";
  const auto t0 = Clock::now();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) std::exit(1);
  for (const auto& t : tiles)
    if (write(fd, t.data(), t.size()) != static_cast<ssize_t>(t.size())) std::exit(1);
  fsync(fd);
  close(fd);
  return Seconds(t0, Clock::now());
}


// --- against the physical limit ---------------------------------------------------------------

int Side(size_t count) { return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count)))); }

// Wall time of `threads` threads reading together: each runs body(t, ready, read), which opens
// what it reads from, calls ready(), reads, calls read() and closes; the time runs from when all
// are ready to when all have read, so opening and closing stay out of it.
template <class F>
double Together(int threads, F body) {
  std::barrier start(threads + 1), done(threads + 1);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] { body(t, [&] { start.arrive_and_wait(); }, [&] { done.arrive_and_wait(); }); });
  start.arrive_and_wait();
  const auto t0 = Clock::now();
  done.arrive_and_wait();
  const double s = Seconds(t0, Clock::now());
  for (auto& th : pool) th.join();
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}
double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// Each thread reads the tiles in the shared random order from its own starting point. A
// repetition times three passes back to back over the same tiles, their order turning from one repetition to the next
// so that a change in the machine's load falls on each alike: pread of the raw file (the baseline),
// pread of the same bytes where they lie in the bundle file (what the file itself costs), and
// QueryTile. Each figure is the median of its passes; the spread is that of the ratio within a
// repetition.
void ThreadSweep(const std::string& dir, const std::vector<Bytes>& tiles, const std::vector<int>& order, int reps) {
  const int side = Side(tiles.size());
  const String folder = String::FromUtf8(dir);
  std::vector<uint64_t> offsets(tiles.size());
  for (size_t i = 1; i < tiles.size(); ++i) offsets[i] = offsets[i - 1] + tiles[i - 1].size();
  const std::string raw = dir + "/raw.bin";
  const String bundlePath = folder + u"/" + CacheUtils::GetBlocksFileName(0, 0);
  std::vector<uint64_t> places(tiles.size());
  {
    VFileNGInline file(bundlePath.c_str());
    Require(file.Open(0), "open bundle file");
    for (size_t i = 0; i < tiles.size(); ++i) {
      const VFileNGEntry* e = file.GetOIDIndex()->Find(static_cast<LONG>(i) + 1);
      Require(e && e->length == tiles[i].size(), "bundle entry");
      places[i] = e->offset + VFileNGBase::kFrameHeaderSize;
    }
    file.Close();
  }
  const std::string bundleFile = bundlePath.ToUtf8();
  // A repetition reads a quarter of the tiles, the next quarter the next time: more, shorter
  // repetitions, so a disturbance spoils fewer of them.
  constexpr size_t kQuarters = 4;
  const size_t n = order.size(), per = std::max<size_t>(1, n / kQuarters);
  size_t from = 0;  // the repetition's first read
  auto at = [&](int t, int threads, size_t k) { return order[(from + k + n * static_cast<size_t>(t) / threads) % n]; };
  auto preads = [&](const std::string& path, const std::vector<uint64_t>& where, int threads) {
    return Together(threads, [&](int t, auto ready, auto read) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      Require(fd >= 0, "open for pread");
      Bytes buffer(1 << 20);
      ready();
      for (size_t k = 0; k < per; ++k) {
        const auto i = static_cast<size_t>(at(t, threads, k));
        Require(pread(fd, buffer.data(), tiles[i].size(), static_cast<off_t>(where[i])) ==
                    static_cast<ssize_t>(tiles[i].size()),
                "pread");
      }
      read();
      close(fd);
    });
  };
  auto queries = [&](int threads) {
    return Together(threads, [&](int t, auto ready, auto read) {
      CacheUtils::TilesTable table;
      table.SetInlineBundles(true);
      table.SetBoundingBox(0, 0, side - 1, side - 1);
      Require(table.Open(folder.c_str(), 0, 0, true, false) == S_OK, "open bundle");
      ComPtr<IMemoryBlobStream> out;
      CreateMemoryStream(64 * 1024, &out);
      ready();
      for (size_t k = 0; k < per; ++k) {
        const int i = at(t, threads, k);
        CacheUtils::ResetStream(out.Get());
        Require(table.QueryTile(i / side, i % side, out.Get()) == S_OK, "bundle read");
      }
      read();
      table.Close();
    });
  };
  std::printf("random reads, %zu a thread per repetition (a quarter of the tiles, in turn), medians of %d repetitions:\n",
              per, reps);
  std::printf("  %-8s %12s %12s %12s %8s %14s %12s\n", "threads", "pread MB/s", "in bundle", "QueryTile", "ratio",
              "spread", "vs in bundle");
  for (int threads : {1, 2, 4, 8, 15}) {
    std::vector<double> raws, inBundle, queried, ratios;  // MB/s
    for (int rep = 0; rep < reps; ++rep) {
      from = per * (static_cast<size_t>(rep) % kQuarters);
      double mb = 0;
      for (int t = 0; t < threads; ++t)
        for (size_t k = 0; k < per; ++k) mb += static_cast<double>(tiles[static_cast<size_t>(at(t, threads, k))].size()) / 1e6;
      double s[3];
      for (int k = 0; k < 3; ++k) {
        const int pass = (rep + k) % 3;
        s[pass] = pass == 0 ? preads(raw, offsets, threads) : pass == 1 ? preads(bundleFile, places, threads) : queries(threads);
      }
      raws.push_back(mb / s[0]);
      inBundle.push_back(mb / s[1]);
      queried.push_back(mb / s[2]);
      ratios.push_back(s[0] / s[2]);
    }
    std::printf("  %-8d %12.1f %12.1f %12.1f %8.2f %6.2f..%-6.2f %12.2f   (target >= 0.9)\n", threads, Median(raws),
                Median(inBundle), Median(queried), Median(queried) / Median(raws), Quantile(ratios, 0.25),
                Quantile(ratios, 0.75), Median(queried) / Median(inBundle));
  }
}

// The record check alone, each form the processor runs, on buffers that stay in the cache (as a
// record just read does): GB/s at the smallest, the mean and the largest tile size.
void CrcFigures(const std::vector<Bytes>& tiles) {
  size_t total = 0, smallest = SIZE_MAX, largest = 0;
  for (const auto& t : tiles) {
    total += t.size();
    smallest = std::min(smallest, t.size());
    largest = std::max(largest, t.size());
  }
  const size_t sizes[] = {smallest, total / tiles.size(), largest};
  Bytes buffer(largest + 64);
  std::mt19937 rng(7);
  for (auto& b : buffer) b = static_cast<uint8_t>(rng());
  const std::pair<storekit::Crc32cForm, const char*> forms[] = {
      {storekit::Crc32cForm::kFolded, "folded"}, {storekit::Crc32cForm::kLanes, "lanes"}, {storekit::Crc32cForm::kTable, "table"}};
  std::printf("CRC-32C alone, in-cache buffers, GB/s (median of 9):\n  %-8s", "form");
  for (size_t n : sizes) std::printf(" %9.1f KB", n / 1024.0);
  std::printf("\n");
  for (const auto& [form, name] : forms) {
    if (!storekit::Crc32cFormAvailable(form)) continue;
    std::printf("  %-8s", name);
    for (size_t n : sizes) {
      // About 64 MB a sample; the start one byte off alignment, as most records are.
      const size_t calls = std::max<size_t>(1, (64u << 20) / n);
      std::vector<double> samples;
      uint32_t sink = 0;
      for (int rep = 0; rep < 9; ++rep) {
        const auto t0 = Clock::now();
        for (size_t c = 0; c < calls; ++c) sink ^= storekit::Crc32cBy(form, sink, buffer.data() + 1, n);
        samples.push_back(Seconds(t0, Clock::now()));
      }
      std::sort(samples.begin(), samples.end());
      std::printf(" %12.1f", static_cast<double>(n) * calls / samples[samples.size() / 2] / 1e9);
      if (sink == 0x12345678u) std::printf("*");  // keeps the calls
    }
    std::printf("\n");
  }
}

// A bundle of all the tiles, every second one then deleted and committed.
void MakeHalfDeleted(const std::string& sub, bool inlineKind, const std::vector<Bytes>& tiles,
                     const std::vector<ComPtr<IMemoryBlobStream>>& streams) {
  std::filesystem::remove_all(sub);
  std::filesystem::create_directories(sub);
  const int side = Side(tiles.size());
  const String folder = String::FromUtf8(sub);
  CacheUtils::TilesTable t;
  t.SetInlineBundles(inlineKind);
  t.SetBoundingBox(0, 0, side - 1, side - 1);
  Require(t.Create(folder.c_str(), nullptr, 0, side - 1, 0, side - 1, side) == S_OK, "create");
  for (size_t i = 0; i < tiles.size(); ++i)
    Require(t.InsertTile(static_cast<LONG>(i) / side, static_cast<LONG>(i) % side, streams[i].Get()) == S_OK, "insert");
  for (size_t i = 1; i < tiles.size(); i += 2)
    Require(t.Delete(nullptr, nullptr, static_cast<LONG>(i) / side, static_cast<LONG>(i) % side) == S_OK, "delete");
  Require(t.Close() == S_OK, "close");
}

// The live tiles copied from the raw file into a new one, synced, moved over an old file of all
// the tiles, the folder synced: what any compaction has to do at the least.
double RawCompaction(const std::string& dir, const std::vector<Bytes>& tiles) {
  const std::string from = dir + "/raw.bin", old = dir + "/raw-old.bin", temp = dir + "/raw-new.bin";
  std::filesystem::remove(old);
  std::filesystem::copy_file(from, old);
  std::vector<uint64_t> offsets(tiles.size());
  for (size_t i = 1; i < tiles.size(); ++i) offsets[i] = offsets[i - 1] + tiles[i - 1].size();
  sync();
  const auto t0 = Clock::now();
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Require(in >= 0 && out >= 0, "open raw copy");
  Bytes buffer(1 << 20);
  for (size_t i = 0; i < tiles.size(); i += 2) {
    const size_t size = tiles[i].size();
    if (buffer.size() < size) buffer.resize(size);
    Require(pread(in, buffer.data(), size, static_cast<off_t>(offsets[i])) == static_cast<ssize_t>(size), "pread");
    Require(write(out, buffer.data(), size) == static_cast<ssize_t>(size), "write");
  }
  Require(fsync(out) == 0, "fsync");
  close(out);
  close(in);
  Require(rename(temp.c_str(), old.c_str()) == 0, "rename");
  const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Require(folder >= 0 && fsync(folder) == 0, "folder fsync");
  close(folder);
  return Seconds(t0, Clock::now());
}

double BundleCompaction(const std::string& dir, bool inlineKind, const std::vector<Bytes>& tiles,
                        const std::vector<ComPtr<IMemoryBlobStream>>& streams) {
  const std::string sub = dir + (inlineKind ? "/compact-inline" : "/compact-legacy");
  MakeHalfDeleted(sub, inlineKind, tiles, streams);
  const int side = Side(tiles.size());
  const String folder = String::FromUtf8(sub);
  CacheUtils::TilesTable t;
  t.SetInlineBundles(inlineKind);
  t.SetBoundingBox(0, 0, side - 1, side - 1);
  Require(t.Open(folder.c_str(), 0, 0, false, false) == S_OK, "open");
  sync();
  const auto t0 = Clock::now();
  Require(t.Flush() == S_OK, "flush");
  const double s = Seconds(t0, Clock::now());
  t.Close();
  // The compacted bundle holds every live tile.
  CacheUtils::TilesTable check;
  check.SetInlineBundles(inlineKind);
  check.SetBoundingBox(0, 0, side - 1, side - 1);
  Require(check.Open(folder.c_str(), 0, 0, true, false) == S_OK, "reopen");
  double bytes = 0;
  Require(check.GetValidTileCount(&bytes) == (tiles.size() + 1) / 2, "compacted tile count");
  check.Close();
  std::filesystem::remove_all(sub);
  return s;
}

void CompactionFigures(const std::string& dir, const std::vector<Bytes>& tiles) {
  const auto streams = StreamsOf(tiles);
  double live = 0;
  for (size_t i = 0; i < tiles.size(); i += 2) live += static_cast<double>(tiles[i].size());
  std::printf("compaction of %zu tiles with every second one deleted (%.1f MB live), best of 3:\n", tiles.size(),
              live / 1e6);
  for (bool inlineKind : {true, false}) {
    double raw = 1e30, bundle = 1e30;
    for (int rep = 0; rep < 3; ++rep) {
      raw = std::min(raw, RawCompaction(dir, tiles));
      bundle = std::min(bundle, BundleCompaction(dir, inlineKind, tiles, streams));
    }
    std::printf("  %s Flush %7.1f MB/s, raw copy and replace %7.1f MB/s: %.2fx (target >= 0.8)\n",
                inlineKind ? "inline" : "legacy", live / 1e6 / bundle, live / 1e6 / raw, raw / bundle);
  }
  std::filesystem::remove(dir + "/raw-old.bin");
}

}  // namespace

int main(int argc, char** argv) {
  PrintBuild();
  int count = 16384;
  int reps = 40;      // of the thread sweep
  std::string only;  // "sweep", "compaction" or "crc": that part alone
  std::string base = std::filesystem::temp_directory_path().string();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--tiles") == 0) count = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--dir") == 0) base = argv[i + 1];
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    if (std::strcmp(argv[i], "--reps") == 0) reps = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string dir = base + "/tessik-bench-bundle-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);

  const auto g0 = Clock::now();
  const auto tiles = MakeTiles(count);
  size_t total = 0, smallest = SIZE_MAX, largest = 0;
  for (const auto& t : tiles) {
    total += t.size();
    smallest = std::min(smallest, t.size());
    largest = std::max(largest, t.size());
  }
  std::vector<int> order(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(42));
  std::printf("%d tiles (PNG and JPEG, 256x256), %.1f MB, %.1f KB mean, %.1f..%.1f KB; made in %.1f s\n", count,
              total / 1e6, total / 1024.0 / count, smallest / 1024.0, largest / 1024.0, Seconds(g0, Clock::now()));
  for (int kind = 0; kind < 2; ++kind) {
    size_t lo = SIZE_MAX, hi = 0, sum = 0, n = 0;
    for (int i = kind; i < count; i += 2) {
      const size_t s = tiles[static_cast<size_t>(i)].size();
      lo = std::min(lo, s), hi = std::max(hi, s), sum += s, ++n;
    }
    if (n) std::printf("  %s: %zu tiles, %.1f KB mean, %.1f..%.1f KB\n", kind ? "JPEG" : "PNG", n, sum / 1024.0 / n, lo / 1024.0, hi / 1024.0);
  }

  if (only == "crc") {
    CrcFigures(tiles);
    std::filesystem::remove_all(dir);
    return 0;
  }
  // Each phase starts with nothing left to write back from the one before.
  sync();
  const double raw = RawWrite(dir, tiles);
  sync();
  const Result b = Bundle(dir, tiles, order);
  if (!only.empty()) {
    if (only == "sweep") ThreadSweep(dir, tiles, order, reps);
    if (only == "compaction") CompactionFigures(dir, tiles);
    std::filesystem::remove_all(dir);
    return 0;
  }
  sync();
  const Result s = Sqlite(dir, tiles, order);
  sync();
  const Result f = Files(dir, tiles, order);
  PrintSyncs(dir, tiles);
  ThreadSweep(dir, tiles, order, reps);
  CrcFigures(tiles);
  CompactionFigures(dir, tiles);
  std::filesystem::remove_all(dir);

  const double mb = total / 1e6;
  auto line = [&](const char* name, double w, double r) {
    if (r > 0)
      std::printf("%-22s write %8.1f MB/s %9.0f tiles/s   read %8.1f MB/s %9.0f tiles/s\n", name, mb / w, count / w,
                  mb / r, count / r);
    else
      std::printf("%-22s write %8.1f MB/s %9.0f tiles/s\n", name, mb / w, count / w);
  };
  line("bundle (TilesTable)", b.write, b.read);
  line("SQLite WAL", s.write, s.read);
  line("file per tile", f.write, f.read);
  line("raw sequential", raw, 0);
  std::printf("bundle / SQLite: write %.2fx (target >= 3), read %.2fx (target >= 2)\n", s.write / b.write,
              s.read / b.read);
  std::printf("bundle / file per tile: write %.2fx, read %.2fx\n", f.write / b.write, f.read / b.read);
  std::printf("bundle write time / raw sequential write time: %.2f (target <= 1.5); the bundle synced %d times, "
              "the raw file once\n",
              b.write / raw, b.syncs);
  return 0;
}
