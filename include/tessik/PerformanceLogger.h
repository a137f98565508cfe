#pragma once
// The process-wide performance log. A host takes a pooled timer, does some work and appends one
// tab-separated line per measurement to the file that the REG_SZ value "JQDPerfLogFile" under
// HKEY_CURRENT_USER "Software\KOVO\Display" names (read once, when the library loads; no value, or
// a file that cannot be opened, leaves the log off for the life of the library):
//
//   Date  Time  ProcessID  ThreadID  Name  Timer  Disposition  Action  ExtraInfo
//   12/19/26  13:20:05  52  7  ExportTile  12.500  OK  Render
//
//   ULONG t = JQDLogger::PerformanceLogger::StartMeasurement();
//   ... work ...
//   JQDLogger::PerformanceLogger::Log(t, u"ExportTile", u"OK", u"Render", nullptr, true);
//
// Every function is safe on any thread. Lines are kept in memory and written in batches: when a
// Log brings the buffer above 20000 lines, on Flush and at unload. Batches reach the file in
// whole lines through one append each, so processes that share a file never interleave inside a
// line. Texts are written with control characters escaped (\t, \n, \r, \xNN): a line always has
// nine columns.
#include <atomic>
#include <string>
#include <vector>

#include "platform/basekit/Sync.h"
#include "platform/basekit/Timer.h"
#include "platform/win/WinTypes.h"
#include "tessik/Export.h"

namespace JQDLogger {

class TESSIK_API PerformanceLogger {
 public:
  static constexpr ULONG kNoTimer = 0xFFFFFFFFu;
  static constexpr ULONG kInitialTimers = 1024;
  static constexpr ULONG kWriteOutThreshold = 20000;

  static bool IsActive();
  // A timer id, started now; kNoTimer while the log is off. Released ids are handed out again
  // first (last released, first out).
  static ULONG StartMeasurement();
  // Milliseconds since the timer started; the timer goes back to the pool. 0.0 when the log is
  // off, and for an id that is not handed out (never, or already released): such an id is ignored.
  static double DiscardTimer(ULONG id);
  // Appends one line with the timer's milliseconds (0.000 for kNoTimer or an id not handed out);
  // null texts are empty columns. With `release` the timer goes back to the pool.
  static void Log(ULONG id, const OLECHAR* name, const OLECHAR* disposition, const OLECHAR* action,
                  const OLECHAR* extraInfo, bool release);
  // Writes the buffered lines now.
  static void Flush();
  // Lines buffered since the last write-out.
  static ULONG LogSize();

 private:
  PerformanceLogger();
  ~PerformanceLogger();
  PerformanceLogger(const PerformanceLogger&) = delete;
  PerformanceLogger& operator=(const PerformanceLogger&) = delete;

  ULONG StartMeasurementImpl();
  double DiscardTimerImpl(ULONG id);
  void LogImpl(ULONG id, const OLECHAR* name, const OLECHAR* disposition, const OLECHAR* action,
               const OLECHAR* extraInfo, bool release);
  void DumpLogImpl();
  // Reads a held timer and, with `release`, frees it; 0.0 and nothing else for other ids.
  double ReadTimer(ULONG id, bool release);

  HANDLE file_ = nullptr;  // null: the log is off
  std::vector<std::string>* active_;
  std::vector<std::string> bufferA_;
  std::vector<std::string> bufferB_;
  ULONG activeIndex_ = 0;
  std::atomic<ULONG> lineCount_{0};
  std::vector<HiResTimer> pool_;
  std::vector<ULONG> freeIds_;
  std::vector<bool> held_;  // per pool id: handed out and not yet released
  QzCriticalSection bufferLock_;
  QzCriticalSection timerLock_;
  // Held for a whole write-out and always taken before the buffer lock, never while holding it:
  // two write-outs never overlap, so a buffer is never made active while it is being written.
  QzCriticalSection writeOutLock_;

  static PerformanceLogger st_instance;
  // False before st_instance is built and from the start of its teardown: calls then act as on a
  // log that is off (static destructors of a host may still call in).
  static std::atomic<bool> st_live;

};

}  // namespace JQDLogger
