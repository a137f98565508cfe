#pragma once
// Whether this process is a server, as its host declares it. Server-only services (the server
// environment and its log, Environment.h in platform/model/environment/) exist only while the
// declaration holds; a plain process (a desktop tool, a test) has none.
#include <optional>

#include "platform/Export.h"
#include "platform/basekit/String.h"

namespace platform {

struct ServerProcessSettings {
  // Source text of the messages written through the server log (the service's name); "server"
  // when empty.
  String serviceName;
  // Scratch folder of the server's jobs, as configured: absolute, or relative to `rootDirectory`.
  String scratchDirectory;
  // Folder that relative server paths are resolved against; the current folder when empty.
  String rootDirectory;
};

// Declares the process a server with these settings (replacing an earlier declaration).
PLATFORM_API void DeclareServerProcess(const ServerProcessSettings& settings);
// Back to a plain process.
PLATFORM_API void EndServerProcess();
// The settings while the process is declared a server, else nothing.
PLATFORM_API std::optional<ServerProcessSettings> GetServerProcess();

// Declares a server for a scope (tests), restoring what was declared before.
class PLATFORM_API ScopedServerProcess {
 public:
  explicit ScopedServerProcess(const ServerProcessSettings& settings = {});
  ~ScopedServerProcess();
  ScopedServerProcess(const ScopedServerProcess&) = delete;
  ScopedServerProcess& operator=(const ScopedServerProcess&) = delete;

 private:
  std::optional<ServerProcessSettings> previous_;
};

}  // namespace platform
