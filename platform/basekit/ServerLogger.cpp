// The server log. The default sink appends to the file named by the REG_SZ value "ServerLogFile"
// under HKEY_CURRENT_USER "Software\KOVO\Tessik" (read when the default sink is first needed, and
// again after SetServerLogSink(nullptr)); without it, or when the file cannot be opened, stderr.
// One line per message:
//
//   2026-12-19 13:20:05.123<TAB>level<TAB>source<TAB>code<TAB>text[<TAB>elapsed seconds]
//
// Local time; tabs, line breaks and other control characters inside the source and the text are
// written as \t, \n, \r or \xNN so that a message can never forge a second line.
#include "platform/basekit/ServerLogger.h"

#include <cstdio>

#include "platform/win/FileApi.h"
#include "platform/basekit/RegistryKey.h"
#include "platform/win/Time.h"

void AppendLogEscaped(std::string& out, std::u16string_view text) {
  for (char c : Utf16ToUtf8(text)) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
}

namespace {

// One line per record, written whole, to the log file (appended through the file API, so lines of
// several processes never overwrite each other) or to stderr.
class FileSink final : public ServerLogSink {
 public:
  explicit FileSink(HANDLE file) : file_(file) {}
  ~FileSink() override {
    if (file_) CloseHandle(file_);
  }
  void Write(const ServerLogRecord& r) override {
    std::string line = FormatLine(r);
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) {
      DWORD written = 0;
      WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } else {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
  }

  static std::string FormatLine(const ServerLogRecord& r) {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char head[96];
    std::snprintf(head, sizeof head, "%04u-%02u-%02u %02u:%02u:%02u.%03u\t%d\t", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds, r.level);
    std::string line = head;
    AppendLogEscaped(line, r.source.view());
    char code[24];
    std::snprintf(code, sizeof code, "\t%d\t", r.code);
    line += code;
    AppendLogEscaped(line, r.text.view());
    if (r.elapsed >= 0) {
      // The elapsed time is a number the library made, printed with a plain "%.3f" in the C locale
      // through String::Format so no process locale turns its point into a comma.
      line += '\t';
      line += String::Format(u"%.3f", r.elapsed).ToUtf8();
    }
    line += '\n';
    return line;
  }

 private:
  std::mutex mutex_;
  HANDLE file_;  // null: stderr
};

struct SinkState {
  std::mutex mutex;
  std::shared_ptr<ServerLogSink> installed;
  std::shared_ptr<ServerLogSink> fallback;  // the default, made on first need
};

SinkState& State() {
  static SinkState* s = new SinkState;  // messages may be logged during static destruction
  return *s;
}

std::shared_ptr<ServerLogSink> MakeDefaultSink() {
  RegistryKey key(HKEY_CURRENT_USER, u"Software\\KOVO\\Tessik");
  String path;
  if (key.GetString(u"ServerLogFile", &path) && !path.IsEmpty()) {
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return std::make_shared<FileSink>(h);
  }
  return std::make_shared<FileSink>(nullptr);
}

std::shared_ptr<ServerLogSink> CurrentSink() {
  SinkState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.installed) return s.installed;
  if (!s.fallback) s.fallback = MakeDefaultSink();
  return s.fallback;
}

void Emit(LONG level, const OLECHAR* source, LONG code, const OLECHAR* text, double elapsed) {
  ServerLogRecord r;
  r.level = level;
  r.source = String(source);
  r.code = code;
  r.text = String(text);
  r.elapsed = elapsed;
  try {
    CurrentSink()->Write(r);
  } catch (...) {
    // Logging never takes an operation down.
  }
}

}  // namespace

void ServerLogger::LogMessage(LONG level, const OLECHAR* source, LONG code, const OLECHAR* text) {
  Emit(level, source, code, text, -1);
}

void ServerLogger::LogMessage(LONG level, const OLECHAR* source, LONG code, const OLECHAR* text, double elapsed) {
  Emit(level, source, code, text, elapsed);
}

namespace platform {
std::shared_ptr<ServerLogSink> SetServerLogSink(std::shared_ptr<ServerLogSink> sink) {
  SinkState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::shared_ptr<ServerLogSink> old = std::move(s.installed);
  if (!sink) s.fallback.reset();  // the default is made again, from the current settings
  s.installed = std::move(sink);
  return old;
}

ScopedLogCapture::ScopedLogCapture() {
  previous_ = SetServerLogSink(std::shared_ptr<ServerLogSink>(this, [](ServerLogSink*) {}));
}

ScopedLogCapture::~ScopedLogCapture() { SetServerLogSink(std::move(previous_)); }

void ScopedLogCapture::Write(const ServerLogRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back(record);
}

std::vector<ServerLogRecord> ScopedLogCapture::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}
}  // namespace platform
