#include "tessik/PerformanceLogger.h"

#include <charconv>
#include <mutex>

#include "platform/basekit/RegistryKey.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/basekit/String.h"
#include "platform/win/FileApi.h"
#include "platform/win/Process.h"
#include "platform/win/Time.h"

namespace JQDLogger {

namespace {

constexpr char kHeader[] = "Date\tTime\tProcessID\tThreadID\tName\tTimer\tDisposition\tAction\tExtraInfo\n";
// Write-outs go to the file in pieces of whole lines of about this size, one append each.
constexpr size_t kWriteChunk = 1 << 20;

void WriteAll(HANDLE file, const std::string& bytes) {
  // One append per call: with O_APPEND the kernel places each whole write at the end, so lines
  // of other processes land between two writes, never inside one.
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void AppendTwoDigits(std::string& out, unsigned v) {
  out += static_cast<char>('0' + (v / 10) % 10);
  out += static_cast<char>('0' + v % 10);
}

void AppendNumber(std::string& out, long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The nine columns, formatted like "%s\t%s\t%d\t%d\t%s\t%0.3f\t%s\t%s\t%s\n" with the date as
// MM/DD/YY and the time as HH:MM:SS (local), texts as data, never as a format.
std::string FormatLine(double ms, const OLECHAR* name, const OLECHAR* disposition, const OLECHAR* action,
                       const OLECHAR* extraInfo) {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  std::string line;
  line.reserve(96);
  AppendTwoDigits(line, t.wMonth);
  line += '/';
  AppendTwoDigits(line, t.wDay);
  line += '/';
  AppendTwoDigits(line, t.wYear % 100);
  line += '\t';
  AppendTwoDigits(line, t.wHour);
  line += ':';
  AppendTwoDigits(line, t.wMinute);
  line += ':';
  AppendTwoDigits(line, t.wSecond);
  line += '\t';
  AppendNumber(line, static_cast<int32_t>(GetCurrentProcessId()));
  line += '\t';
  AppendNumber(line, static_cast<int32_t>(GetCurrentThreadId()));
  line += '\t';
  AppendLogEscaped(line, name ? name : u"");
  line += '\t';
  char buf[64];
  // to_chars ignores the process locale: the point is always ".".
  auto r = std::to_chars(buf, buf + sizeof buf, ms, std::chars_format::fixed, 3);
  line.append(buf, r.ptr);
  line += '\t';
  AppendLogEscaped(line, disposition ? disposition : u"");
  line += '\t';
  AppendLogEscaped(line, action ? action : u"");
  line += '\t';
  AppendLogEscaped(line, extraInfo ? extraInfo : u"");
  line += '\n';
  return line;
}

}  // namespace

std::atomic<bool> PerformanceLogger::st_live{false};

PerformanceLogger::PerformanceLogger() : active_(&bufferA_) {
  RegistryKey key(HKEY_CURRENT_USER, u"Software\\KOVO\\Display");
  String path;
  // The value is read into 1024 characters: a longer path leaves the log off.
  if (key.GetString(u"JQDPerfLogFile", &path) && !path.IsEmpty() && path.GetLength() < 1024) {
    // Appends only (O_APPEND), closed on exec, shared with every other writer of the file.
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      file_ = h;
      WriteAll(file_, kHeader);
      pool_.resize(kInitialTimers);
      held_.assign(kInitialTimers, false);
      freeIds_.reserve(kInitialTimers);
      for (ULONG id = 0; id < kInitialTimers; ++id) freeIds_.push_back(id);
    }
  }
  st_live.store(true, std::memory_order_release);
}

PerformanceLogger::~PerformanceLogger() {
  if (file_) DumpLogImpl();
  st_live.store(false, std::memory_order_release);
  QzAutoLock writeOut(writeOutLock_);
  if (file_) CloseHandle(file_);
  file_ = nullptr;
}

bool PerformanceLogger::IsActive() { return st_live.load(std::memory_order_acquire) && st_instance.file_ != nullptr; }

ULONG PerformanceLogger::StartMeasurement() { return IsActive() ? st_instance.StartMeasurementImpl() : kNoTimer; }

double PerformanceLogger::DiscardTimer(ULONG id) { return IsActive() ? st_instance.DiscardTimerImpl(id) : 0.0; }

void PerformanceLogger::Log(ULONG id, const OLECHAR* name, const OLECHAR* disposition, const OLECHAR* action,
                            const OLECHAR* extraInfo, bool release) {
  if (IsActive()) st_instance.LogImpl(id, name, disposition, action, extraInfo, release);
}

void PerformanceLogger::Flush() {
  if (IsActive()) st_instance.DumpLogImpl();
}

ULONG PerformanceLogger::LogSize() {
  return st_live.load(std::memory_order_acquire) ? st_instance.lineCount_.load(std::memory_order_relaxed) : 0;
}

ULONG PerformanceLogger::StartMeasurementImpl() {
  QzAutoLock lock(timerLock_);
  ULONG id;
  try {
    if (!freeIds_.empty()) {
      id = freeIds_.back();
      freeIds_.pop_back();
    } else {
      id = static_cast<ULONG>(pool_.size());
      if (id == kNoTimer) return kNoTimer;
      pool_.emplace_back();
      held_.push_back(false);
    }
  } catch (const std::bad_alloc&) {
    return kNoTimer;
  }
  held_[id] = true;
  pool_[id].StartMeasurement();
  return id;
}

double PerformanceLogger::ReadTimer(ULONG id, bool release) {
  QzAutoLock lock(timerLock_);
  if (id >= pool_.size() || !held_[id]) return 0.0;
  const double ms = pool_[id].GetMilliseconds();
  if (release) {
    held_[id] = false;
    freeIds_.push_back(id);  // room for every id was reserved when it was handed out
  }
  return ms;
}

double PerformanceLogger::DiscardTimerImpl(ULONG id) { return ReadTimer(id, true); }

void PerformanceLogger::LogImpl(ULONG id, const OLECHAR* name, const OLECHAR* disposition, const OLECHAR* action,
                                const OLECHAR* extraInfo, bool release) {
  const double ms = id == kNoTimer ? 0.0 : ReadTimer(id, release);
  bool writeOut = false;
  try {
    std::string line = FormatLine(ms, name, disposition, action, extraInfo);
    QzAutoLock lock(bufferLock_);
    active_->push_back(std::move(line));
    lineCount_.store(static_cast<ULONG>(active_->size()), std::memory_order_relaxed);
    writeOut = active_->size() > kWriteOutThreshold;
  } catch (const std::bad_alloc&) {
    return;  // the line is lost; the count stays
  }
  // Outside the buffer lock: the write-out takes its own lock first.
  if (writeOut) DumpLogImpl();
}

void PerformanceLogger::DumpLogImpl() {
  QzAutoLock writeOut(writeOutLock_);
  std::vector<std::string>* old;
  {
    QzAutoLock lock(bufferLock_);
    lineCount_.store(0, std::memory_order_relaxed);
    old = active_;
    activeIndex_ ^= 1u;
    active_ = activeIndex_ ? &bufferB_ : &bufferA_;
  }
  if (file_ && !old->empty()) {
    std::string chunk;
    chunk.reserve(kWriteChunk + 256);
    for (const std::string& line : *old) {
      chunk += line;
      if (chunk.size() >= kWriteChunk) {
        WriteAll(file_, chunk);
        chunk.clear();
      }
    }
    if (!chunk.empty()) WriteAll(file_, chunk);
  }
  old->clear();  // keeps its capacity for the next turn
}

}  // namespace JQDLogger
