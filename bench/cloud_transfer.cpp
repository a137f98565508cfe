// Cloud transfers beside the same bytes moved raw, on every store, in one run.
//
// A generated cache folder (about 100 MB in a few thousand bundle-sized files) goes up and down
// with UploadFolder / DownloadFolder (one file at a time, as the helper works) and with the
// transfer object at 8 threads. The baseline moves the same files with one process of curl fed
// every transfer (SAS URLs for Azure Blob, --aws-sigv4 for S3) at the same concurrency, and with
// cp for the local-folder store. Prints MB/s, files/s and the ratio of our time to the raw one.
//
//   bench_cloud_transfer [megabytes]     (the emulators are started by tests/emulators/emulator.sh)
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/CloudStores.h"
#include "tessik/CloudStorageHelper.h"

namespace fs = std::filesystem;
using cloudtest::Kind;

namespace {

// The one set of input files shared by every store and both sides of the comparison. `files` holds
// paths relative to `root`, so the same entry serves as local path, URL tail and download target,
// and `bytes` is the total that the MB/s figures divide.
struct Cache {
  std::string root;
  std::vector<std::string> files;  // relative paths
  uint64_t bytes = 0;
};

// The fixed seed makes runs with the same size argument use the same names, sizes and contents.
// Files are added until the target is reached, so the total can overshoot by less than one file
// (under 64 KB); 0 megabytes yields no files.
Cache Generate(const std::string& root, uint64_t megabytes) {
  Cache c;
  c.root = root;
  std::mt19937_64 rng(42);
  std::vector<char> block(1 << 20);
  for (char& b : block) b = static_cast<char>(rng());
  const uint64_t target = megabytes << 20;
  for (int i = 0; c.bytes < target; ++i) {
    char name[64];
    // The three parts are the digits of `i` in mixed radix, so names never repeat: i = 1000 gives
    // L00, row 61 * 128 = 0x1e80 and column 1 * 128 = 0x0080, hence L00/R1e80C0080.bundle.
    std::snprintf(name, sizeof name, "_alllayers/L%02d/R%04xC%04x.bundle", i % 8, (i / 8) % 64 * 128, i / 512 * 128);
    size_t size = 4096 + rng() % (60 << 10);
    fs::create_directories(fs::path(root + "/" + name).parent_path());
    // Each file is a random window of the shared block, and the offset stays below block size
    // minus file size so the read never runs past the end. The temporary stream closes at the end
    // of the statement.
    std::ofstream(root + "/" + name, std::ios::binary).write(block.data() + rng() % (block.size() - size), size);
    c.files.push_back(name);
    c.bytes += size;
  }
  return c;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Returns elapsed seconds, or -1 when the callable reports failure, so that a transfer that broke
// off early cannot pass for a fast one.
template <class F>
double Time(F&& f) {
  auto start = std::chrono::steady_clock::now();
  if (!f()) return -1;
  return Seconds(start);
}

bool Run(const std::string& command) {
  // Buffered text is written out first, so it appears before anything the child process prints.
  std::fflush(stdout);
  return std::system(command.c_str()) == 0;
}

// One curl process for every transfer of a direction.
bool RawCurl(Kind kind, const cloud::Connection& c, const Cache& cache, const std::string& prefix, bool upload,
             const std::string& downTo, int parallel, const std::string& sas) {
  // The list sits beside the cache folder, not inside it, so neither the uploads nor cp pick it
  // up. Each call overwrites it.
  std::string config = cache.root + ".curl";
  std::ofstream out(config);
  // Both emulators are addressed path-style on the loopback address; the Azure one expects the
  // account name ahead of the container.
  std::string base = "http://127.0.0.1:" + std::to_string(c.port) +
                     (kind == Kind::kAzure ? std::string("/") + cloudtest::kAzuriteAccount : std::string()) + "/" +
                     c.container + "/" + prefix + "/";
  for (const std::string& f : cache.files) {
    // curl pairs each url entry with an upload-file or output entry in the order given, so the two
    // lines for a file must stay together.
    out << "url = \"" << base << f << (kind == Kind::kAzure ? "?" + sas : "") << "\"\n";
    if (upload) {
      out << "upload-file = \"" << cache.root << "/" << f << "\"\n";
    } else {
      out << "output = \"" << downTo << "/" << f << "\"\n";
    }
  }
  // Closing flushes the list to disk before curl reads it.
  out.close();
  // Put Blob requires the blob type header. For S3, the unsigned payload marker spares curl from
  // hashing each body.
  std::string auth = kind == Kind::kAzure
                         ? "-H 'x-ms-blob-type: BlockBlob' -H 'x-ms-version: 2021-08-06'"
                         : "--aws-sigv4 aws:amz:us-east-1:s3 --user S3RVER:S3RVER -H 'x-amz-content-sha256: UNSIGNED-PAYLOAD'";
  // --fail turns HTTP error replies into a failing exit code, and --create-dirs builds the layer
  // folders below a download target that does not exist yet.
  std::string command = "curl -s -S --no-progress-meter --fail --create-dirs " + auth +
                        (parallel > 1 ? " --parallel --parallel-immediate --parallel-max " + std::to_string(parallel) : "") +
                        " -K " + config + " > /dev/null";
  return Run(command);
}

// Drops every record, so that writing log output does not count towards our times.
class NoLog : public ServerLogSink {
 public:
  void Write(const ServerLogRecord&) override {}
};

// Seconds for one direction; -1 stands for not measured or failed.
struct Figures {
  double ours = -1, raw = -1;
};

// Times that are not positive print as zero rates and a zero ratio. With 100 MB, 4 s for ours and
// 2 s for raw print as 25 and 50 MB/s and a ratio of 2.00, so above 1 means ours is slower.
void Print(const char* store, const char* what, const Figures& f, const Cache& cache) {
  auto rate = [&](double s) { return s > 0 ? static_cast<double>(cache.bytes) / (1 << 20) / s : 0.0; };
  auto files = [&](double s) { return s > 0 ? static_cast<double>(cache.files.size()) / s : 0.0; };
  std::printf("%-8s %-26s ours %7.1f MB/s %7.0f files/s   raw %7.1f MB/s %7.0f files/s   ratio %5.2f\n", store, what,
              rate(f.ours), files(f.ours), rate(f.raw), files(f.raw), f.raw > 0 && f.ours > 0 ? f.ours / f.raw : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  tessiktest::TempFolder work;
  std::string scripts = TESSIK_SOURCE_DIR "/tests/emulators/emulator.sh";
  std::string emulators = work / "emulators";
  // Must be set before the scripts run, because child processes inherit the environment as it is
  // when they start.
  setenv("TESSIK_EMULATOR_DIR", emulators.c_str(), 1);
  bool started = Run("bash " + scripts + " install") && Run("bash " + scripts + " start azurite " + emulators + "/azurite") &&
                 Run("bash " + scripts + " start s3rver " + emulators + "/s3rver");
  if (!started) std::fprintf(stderr, "the emulators did not start; only the local-folder store is measured\n");

  Cache cache = Generate(work / "cache", megabytes);
  std::printf("cache: %zu files, %.1f MB\n", cache.files.size(), static_cast<double>(cache.bytes) / (1 << 20));
  std::string sas = cloudtest::AzuriteSas();
  int round = 0;
  for (Kind kind : cloudtest::AllKinds()) {
    if (kind != Kind::kLocal && cloudtest::EmulatorPort(kind) <= 0) continue;
    cloud::Connection c = cloudtest::FreshConnection(kind);
    if (kind == Kind::kAzure) {
      c.credentialType = "sastoken";  // the same credential as the raw transfers
      c.secret = sas;
    }
    ComPtr<ICloudStorage2> store = cloudtest::Open(c);
    BString root;
    store->get_VSIRoot(&root);
    std::string vsi = cloudtest::U8(std::u16string(root.view()));
    const char* name = cloudtest::KindName(kind);
    // Every call names a new folder, so no download finds files left by an earlier one.
    auto fresh = [&] { return work / ("out" + std::to_string(++round)); };
    // The raw side writes below the same root prefix (or folder) as the store does.
    auto area = [&](const std::string& sub) { return (c.rootPrefix.empty() ? "" : c.rootPrefix + "/") + sub; };

    CacheUtils::CloudStorageHelper helper(store.Get());
    helper.PutSeparator(u"/");
    ServerLogger logger;
    String message;
    Figures folder, folderDown, bulk, bulkDown;
    // The returned sink is kept and put back once our four timed transfers are done.
    auto quiet = platform::SetServerLogSink(std::make_shared<NoLog>());
    folder.ours = Time([&] {
      return SUCCEEDED(helper.SetupCloudStorePath(u"/serial")) &&
             SUCCEEDED(helper.UploadFolder(String(cloudtest::U16(cache.root)), u"bench", logger, message, false, 0));
    });
    std::string down = fresh();
    String local(cloudtest::U16(down));
    // Only S_OK counts here, so a success code such as S_FALSE is recorded as a failure, unlike
    // the SUCCEEDED checks around it.
    folderDown.ours = Time([&] { return helper.DownloadFolder(u"/serial", local) == S_OK; });
    bulk.ours = Time([&] {
      return SUCCEEDED(CacheUtils::TransferFilesBetweenLocalAndBlob(cloudtest::U16(cache.root).c_str(),
                                                                    cloudtest::U16(vsi + "/bulk").c_str(), 8, nullptr));
    });
    down = fresh();
    // Argument order sets the direction. This reads back what the upload just above stored under
    // /bulk, so the two must run in this order.
    bulkDown.ours = Time([&] {
      return SUCCEEDED(CacheUtils::TransferFilesBetweenLocalAndBlob(cloudtest::U16(vsi + "/bulk").c_str(),
                                                                    cloudtest::U16(down).c_str(), 8, nullptr));
    });
    platform::SetServerLogSink(quiet);

    if (kind == Kind::kLocal) {
      std::string target = c.folder + "/raw";
      // One copy serves as baseline for both the serial and the 8-thread row. cp -r makes the
      // target itself the copy only while it does not exist; otherwise the cache would land one
      // folder deeper.
      folder.raw = bulk.raw = Time([&] { return Run("cp -r " + cache.root + " " + target); });
      std::string back = fresh();
      folderDown.raw = bulkDown.raw = Time([&] { return Run("cp -r " + target + " " + back); });
    } else {
      // The serial and parallel runs use separate prefixes, so the second upload does not
      // overwrite the first one's objects, and each download needs its own upload before it.
      folder.raw = Time([&] { return RawCurl(kind, c, cache, area("raw1"), true, "", 1, sas); });
      std::string back = fresh();
      folderDown.raw = Time([&] { return RawCurl(kind, c, cache, area("raw1"), false, back, 1, sas); });
      bulk.raw = Time([&] { return RawCurl(kind, c, cache, area("raw8"), true, "", 8, sas); });
      back = fresh();
      bulkDown.raw = Time([&] { return RawCurl(kind, c, cache, area("raw8"), false, back, 8, sas); });
    }
    Print(name, "UploadFolder (1 stream)", folder, cache);
    if (kind == Kind::kS3 && folderDown.ours < 0) {
      std::printf("%-8s %-26s n/a: s3rver's delimiter listing misses folders that hold only folders\n", name,
                  "DownloadFolder (1 stream)");
    } else {
      Print(name, "DownloadFolder (1 stream)", folderDown, cache);
    }
    Print(name, "transfer up (8 threads)", bulk, cache);
    Print(name, "transfer down (8 threads)", bulkDown, cache);
    std::fflush(stdout);
  }
  if (started) {
    Run("bash " + scripts + " stop " + emulators + "/azurite");
    Run("bash " + scripts + " stop " + emulators + "/s3rver");
  }
  return 0;
}
