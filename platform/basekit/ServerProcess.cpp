/*
 * Keeps one optional settings value for the whole process, guarded by one mutex. Declaring and
 * ending both store through Put, and readers get a copy, so a later change never alters what they
 * hold.
 */
#include "platform/basekit/ServerProcess.h"

#include <mutex>

namespace platform {
namespace {
std::mutex& Lock() {
  static std::mutex m;
  return m;
}
// The reference may be used only while Lock() is held.
std::optional<ServerProcessSettings>& Declared() {
  static std::optional<ServerProcessSettings> d;
  return d;
}
void Put(std::optional<ServerProcessSettings> settings) {
  std::lock_guard<std::mutex> g(Lock());
  Declared() = std::move(settings);
}
}  // namespace

void DeclareServerProcess(const ServerProcessSettings& settings) { Put(settings); }
void EndServerProcess() { Put(std::nullopt); }
std::optional<ServerProcessSettings> GetServerProcess() {
  std::lock_guard<std::mutex> g(Lock());
  return Declared();
}

ScopedServerProcess::ScopedServerProcess(const ServerProcessSettings& settings) : previous_(GetServerProcess()) {
  DeclareServerProcess(settings);
}
// Nested scopes must end in reverse order.
ScopedServerProcess::~ScopedServerProcess() { Put(previous_); }

}  // namespace platform
