// Held-lock files and opens through the Windows file layer, against the plain system calls, in
// one run.
//
//   lock cycle:  CreateFileW(CREATE_NEW, read+write, no sharing), a DeleteFileW by someone else
//                that must fail with 32 (the held-lock test), CloseHandle, DeleteFileW.
//   plain cycle: open(O_CREAT|O_EXCL), unlink, close: what the same files cost without any
//                sharing rules (and without the held-lock test, which plain Linux cannot make).
//   open:        CreateFileW(OPEN_EXISTING, read, read sharing) + CloseHandle of an existing file,
//                against open(2) + close(2) of the same file.
//
//   bench_file_locks [--seconds S] [--dir PATH]      (default 0.5 s per figure, $TMPDIR or /tmp)
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "bench/BenchBuild.h"
#include "platform/win/FileApi.h"
#include "platform/win/LastError.h"
#include "platform/win/Utf.h"
#include "platform/win/WinError.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs `op` in batches until `seconds` have passed; returns operations per second, or -1 when
// an operation failed.
double Rate(double seconds, const std::function<bool()>& op) {
  long n = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    for (int i = 0; i < 64; ++i) {
      if (!op()) return -1;
    }
    n += 64;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return n / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  PrintBuild();
  double seconds = 0.5;
  const char* tmp = getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    if (!std::strcmp(argv[i], "--dir")) base = argv[i + 1];
  }
  std::string tmpl = base + "/bench_file_locks-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  const std::string lockPath = dir + "/R0000C0000.bundle.lock";
  const std::u16string lockW = Utf8ToUtf16(lockPath);
  const std::string filePath = dir + "/conf.xml";
  const std::u16string fileW = Utf8ToUtf16(filePath);
  {
    const int fd = open(filePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, "<x/>", 4) != 4) return 1;
    close(fd);
  }

  const double lockRate = Rate(seconds, [&] {
    HANDLE h = CreateFileW(lockW.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (DeleteFileW(lockW.c_str()) || GetLastError() != ERROR_SHARING_VIOLATION) return false;
    return CloseHandle(h) && DeleteFileW(lockW.c_str());
  });
  const double plainLockRate = Rate(seconds, [&] {
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool ok = unlink(lockPath.c_str()) == 0;
    close(fd);
    return ok;
  });
  const double openRate = Rate(seconds, [&] {
    HANDLE h = CreateFileW(fileW.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    return h != INVALID_HANDLE_VALUE && CloseHandle(h);
  });
  const double plainOpenRate = Rate(seconds, [&] {
    const int fd = open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
  });
  unlink(filePath.c_str());
  unlink(lockPath.c_str());
  rmdir(dir.c_str());
  if (lockRate < 0 || plainLockRate < 0 || openRate < 0 || plainOpenRate < 0) {
    std::fprintf(stderr, "an operation failed (last error %u)\n", GetLastError());
    return 1;
  }
  std::printf("folder: %s\n", base.c_str());
  std::printf("%-44s %12.0f /s\n", "lock create + held test + release", lockRate);
  std::printf("%-44s %12.0f /s\n", "plain open(O_EXCL) + unlink + close", plainLockRate);
  std::printf("%-44s %12.2f\n", "ratio lock cycle / plain cycle", lockRate / plainLockRate);
  std::printf("%-44s %12.0f /s\n", "CreateFileW(OPEN_EXISTING) + CloseHandle", openRate);
  std::printf("%-44s %12.0f /s\n", "open(2) + close(2)", plainOpenRate);
  std::printf("%-44s %12.2f\n", "ratio layer open / plain open", openRate / plainOpenRate);
  return 0;
}
