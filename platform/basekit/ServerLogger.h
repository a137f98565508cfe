#pragma once
// BaseKit's server log: a logger object is made for each message; every message goes to one
// process-wide sink (by default the file named by the settings, else stderr).
#include <memory>
#include <mutex>
#include <vector>

#include "platform/basekit/String.h"

struct ServerLogRecord {
  LONG level = 0;   // 1 failure, 2 warning, 100 trace
  String source;    // the operation, e.g. "CacheUtils::TilesTable::Flush"
  LONG code = 0;
  String text;
  double elapsed = -1;  // seconds, when given
};

class PLATFORM_API ServerLogSink {
 public:
  virtual ~ServerLogSink() = default;
  virtual void Write(const ServerLogRecord& record) = 0;
};

// Appends `text` as UTF-8 with tabs, line breaks and other control characters written as \t, \n,
// \r or \xNN, so that a logged text can never forge a column or a line (every log of the
// platform writes its texts through this).
PLATFORM_API void AppendLogEscaped(std::string& out, std::u16string_view text);

class PLATFORM_API ServerLogger {
 public:
  ServerLogger() = default;
  void LogMessage(LONG level, const OLECHAR* source, LONG code, const OLECHAR* text);
  void LogMessage(LONG level, const OLECHAR* source, LONG code, const OLECHAR* text, double elapsed);
};

namespace platform {
// Installs the process-wide sink (null restores the default); returns the previous one.
PLATFORM_API std::shared_ptr<ServerLogSink> SetServerLogSink(std::shared_ptr<ServerLogSink> sink);

// Test sink that keeps every record; installs itself while alive.
class PLATFORM_API ScopedLogCapture : public ServerLogSink {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture() override;
  void Write(const ServerLogRecord& record) override;
  std::vector<ServerLogRecord> Records() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ServerLogRecord> records_;
  std::shared_ptr<ServerLogSink> previous_;
};
}  // namespace platform
