// Drives the performance log in a process of its own (the log decides once, at load, whether it
// is on). Prints what it saw on stdout, one "key value" per line.
//
//   perf_logger ids | threshold <log file> | texts | off | stress <threads> <lines> <tag>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tessik/PerformanceLogger.h"

using JQDLogger::PerformanceLogger;

namespace {

// Runs one scripted sequence of logger calls per process, chosen by the first argument, and prints
// the ids, times and buffer sizes that come back. Calls within a mode build on each other: which
// timers are held when a later call asks for one depends on the earlier ones, so their order
// matters. LinesIn counts what has reached the log file, to set against what is still buffered. An
// unknown mode or a missing argument exits with 2, after the "active" line is already out.
size_t LinesIn(const char* path) {
  std::ifstream in(path);
  size_t n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  std::printf("active %d\n", PerformanceLogger::IsActive() ? 1 : 0);
  if (mode == "ids") {
    const ULONG a = PerformanceLogger::StartMeasurement();
    const ULONG b = PerformanceLogger::StartMeasurement();
    std::printf("first %u\nsecond %u\n", a, b);
    // The elapsed time differs from run to run, so only its sign is printed.
    std::printf("discard %.1f\n", PerformanceLogger::DiscardTimer(b) >= 0 ? 1.0 : -1.0);
    std::printf("again %u\n", PerformanceLogger::StartMeasurement());
    // 1024 timers exist; two are held. Take the rest, then one more.
    for (int i = 0; i < 1022; ++i) PerformanceLogger::StartMeasurement();
    // The first id, the "again" id and the 1022 from the loop make 1024 held, so this call asks
    // for the 1025th.
    std::printf("grown %u\n", PerformanceLogger::StartMeasurement());
    // Ids never handed out, or released twice, are ignored.
    std::printf("unknown %.3f\n", PerformanceLogger::DiscardTimer(5000));
    PerformanceLogger::DiscardTimer(7);
    std::printf("twice %.3f\n", PerformanceLogger::DiscardTimer(7));
    std::printf("reuse %u\n", PerformanceLogger::StartMeasurement());
    std::printf("size %u\n", PerformanceLogger::LogSize());
  } else if (mode == "threshold" && argc > 2) {
    for (ULONG i = 0; i < PerformanceLogger::kWriteOutThreshold; ++i)
      PerformanceLogger::Log(PerformanceLogger::kNoTimer, u"n", u"d", u"a", u"e", false);
    std::printf("buffered %u\nfile %zu\n", PerformanceLogger::LogSize(), LinesIn(argv[2]));
    // One line past the threshold; the two pairs of counts show what this single call moves from
    // buffer to file.
    PerformanceLogger::Log(PerformanceLogger::kNoTimer, u"n", u"d", u"a", u"e", false);
    std::printf("buffered %u\nfile %zu\n", PerformanceLogger::LogSize(), LinesIn(argv[2]));
  } else if (mode == "texts") {
    const ULONG t = PerformanceLogger::StartMeasurement();
    PerformanceLogger::Log(PerformanceLogger::kNoTimer, nullptr, nullptr, nullptr, nullptr, false);
    // Percent signs, a tab and a line break would change the output if a text were used as a
    // format or written unescaped.
    PerformanceLogger::Log(t, u"100%", u"%s%n%d", u"%", u"tab\there\nline", true);
    PerformanceLogger::Log(t, u"released", u"", u"", u"", false);
    std::printf("size %u\n", PerformanceLogger::LogSize());
    PerformanceLogger::Flush();
    std::printf("size %u\n", PerformanceLogger::LogSize());
  } else if (mode == "off") {
    std::printf("start %u\n", PerformanceLogger::StartMeasurement());
    std::printf("discard %.3f\n", PerformanceLogger::DiscardTimer(1023));
    PerformanceLogger::Log(1023, u"n", u"d", u"a", u"e", true);
    PerformanceLogger::Flush();
    std::printf("size %u\n", PerformanceLogger::LogSize());
  } else if (mode == "stress" && argc > 4) {
    const int threads = std::atoi(argv[2]);
    const int lines = std::atoi(argv[3]);
    // Widens byte by byte, which is right only for an ASCII tag.
    const std::u16string tag(argv[4], argv[4] + std::char_traits<char>::length(argv[4]));
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) {
      // w is captured by value because the loop changes it while threads run; the rest can be
      // references since the joins come before they go out of scope.
      workers.emplace_back([&, w] {
        const std::u16string name = tag + u"-" + std::u16string(1, char16_t(u'a' + w));
        for (int i = 0; i < lines; ++i) {
          // Holds only the last digit: i = 37 gives "#7", while extra carries the full "37".
          const std::u16string seq = std::u16string(u"#") + std::u16string(1, u'0' + i % 10);
          const ULONG t = PerformanceLogger::StartMeasurement();
          std::string n = std::to_string(i);
          std::u16string extra(n.begin(), n.end());
          PerformanceLogger::Log(t, name.c_str(), u"OK", seq.c_str(), extra.c_str(), true);
          // Flushes at i = 0, 997, 1994 and so on, so that flushing overlaps with logging in the
          // other threads.
          if (i % 997 == 0) PerformanceLogger::Flush();
        }
      });
    }
    for (auto& w : workers) w.join();
    // The rest is written at unload.
  } else {
    return 2;
  }
  std::fflush(stdout);
  return 0;
}
