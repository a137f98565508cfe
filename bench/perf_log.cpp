// Performance log lines per second from 1 and 8 threads, against the same lines formatted with
// snprintf (local date and time, process and thread ids, three decimals) and appended to a vector
// under one mutex, written to a file of its own in batches of 20000 like the log. The log is
// switched on at load, so the program starts itself again with a settings file that names the
// log file (in a temporary folder, removed at the end).
// Arguments: lines per thread (default 200000).
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchBuild.h"
#include "bench/BenchSupport.h"
#include "tessik/PerformanceLogger.h"

using JQDLogger::PerformanceLogger;

namespace {

class Baseline {
 public:
  explicit Baseline(const std::string& path) : file_(std::fopen(path.c_str(), "a")) {}
  ~Baseline() {
    Dump();
    if (file_) std::fclose(file_);
  }
  void Log(double ms, const char* name, const char* disposition, const char* action, const char* extra) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[16], time[16], line[512];
    std::strftime(date, sizeof date, "%m/%d/%y", &tm);
    std::strftime(time, sizeof time, "%H:%M:%S", &tm);
    std::snprintf(line, sizeof line, "%s\t%s\t%d\t%d\t%s\t%0.3f\t%s\t%s\t%s\n", date, time, static_cast<int>(getpid()),
                  static_cast<int>(syscall(SYS_gettid)), name, ms, disposition, action, extra);
    bool dump = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(line);
      dump = lines_.size() > 20000;
    }
    if (dump) Dump();
  }
  void Dump() {
    std::lock_guard<std::mutex> write(writeMutex_);
    std::vector<std::string> old;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      old.swap(lines_);
    }
    for (const std::string& l : old) std::fwrite(l.data(), 1, l.size(), file_);
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
  std::mutex mutex_, writeMutex_;
  std::vector<std::string> lines_;
};

double Run(int threads, int lines, const std::function<void(int)>& logOne) {
  return benchsupport::Seconds([&] {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        for (int i = 0; i < lines; ++i) logOne(i);
      });
    for (auto& w : workers) w.join();
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 200000;
  const char* folder = std::getenv("TESSIK_BENCH_PERFLOG_DIR");
  if (!folder) {
    char tmpl[] = "/tmp/tessik-perflog-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string ini = dir + "/settings.ini";
    std::FILE* f = std::fopen(ini.c_str(), "w");
    std::fprintf(f, "[HKEY_CURRENT_USER\\Software\\KOVO\\Display]\nJQDPerfLogFile = %s/log.txt\n", dir.c_str());
    std::fclose(f);
    setenv("TESSIK_SETTINGS_FILE", ini.c_str(), 1);
    setenv("TESSIK_BENCH_PERFLOG_DIR", dir.c_str(), 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string count = std::to_string(lines);
    std::string cmd = "'" + self + "' " + count;
    const int rc = std::system(cmd.c_str());
    std::filesystem::remove_all(dir);
    return rc == 0 ? 0 : 1;
  }
  PrintBuild();
  if (!PerformanceLogger::IsActive()) {
    std::printf("the performance log did not start\n");
    return 1;
  }
  Baseline baseline(std::string(folder) + "/baseline.txt");
  std::printf("%-8s %14s %14s %7s\n", "threads", "Log lines/s", "baseline/s", "ratio");
  for (int threads : {1, 8}) {
    const double ours = Run(threads, lines, [](int i) {
      const ULONG t = PerformanceLogger::StartMeasurement();
      PerformanceLogger::Log(t, u"ExportTile", u"OK", u"Render", i & 1 ? u"level 12" : nullptr, true);
    });
    PerformanceLogger::Flush();
    const double base = Run(threads, lines, [&](int i) {
      benchsupport::Seconds([] {});  // stands for the timer read the log makes
      baseline.Log(0.0125, "ExportTile", "OK", "Render", i & 1 ? "level 12" : "");
    });
    baseline.Dump();
    const double total = double(threads) * lines;
    std::printf("%-8d %14.0f %14.0f %6.2fx\n", threads, total / ours, total / base, ours / base);
  }
  return 0;
}
