/*
 * Gives out the server environment of a process declared a server, and holds the helpers that
 * reach it through the registered manager. A request for the scratch folder asks the manager for
 * the environment by UID, reads the configured folder and resolves it through that same
 * environment. Each environment holds its own settings, so a later declaration shows only in
 * environments requested after it.
 */
#include "platform/com/ObjectHelpers.h"
#include "platform/model/environment/Environment.h"

#include <unistd.h>

#include <string>

#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/basekit/ServerProcess.h"

namespace {

// Without a declared service name messages are logged under "server", so the source is never
// empty.
String SourceOf(const platform::ServerProcessSettings& s) {
  return s.serviceName.IsEmpty() ? String(u"server") : s.serviceName;
}

class ServerLog final : public ComObject<IServerLog> {
 public:
  explicit ServerLog(String source) : source_(std::move(source)) {}
  HRESULT AddMessage(LONG type, LONG code, const OLECHAR* message) override {
    ServerLogger().LogMessage(type, source_, code, message ? message : u"");
    return S_OK;
  }

 private:
  String source_;
};

// Made for one request, from the declaration that held then.
class ServerEnvironment final : public ComObject<IServerEnvironment> {
 public:
  explicit ServerEnvironment(platform::ServerProcessSettings settings) : settings_(std::move(settings)) {}

  HRESULT get_Log(IServerLog** log) override {
    // The log holds its own source text and no pointer to this environment, so it can outlive it.
    return OutNew(MakeComObject<ServerLog, IServerLog>(SourceOf(settings_)), log);
  }
  HRESULT get_ScratchDirectory(BSTR* text) override { return OutText(settings_.scratchDirectory.view(), text); }
  HRESULT ResolvePath(const OLECHAR* text, BSTR* path) override {
    if (!path) return E_POINTER;
    *path = nullptr;
    if (!text || !*text) return E_INVALIDARG;
    FileSystemPath p(text);
    if (!p.IsAbsolute()) {
      String root = settings_.rootDirectory;
      if (root.IsEmpty()) {
        std::string cwd(4096, '\0');
        if (!::getcwd(cwd.data(), cwd.size())) return E_FAIL;
        // The buffer stays 4096 characters long after getcwd, so c_str() is passed to end the text
        // at the terminator.
        root = String::FromUtf8(cwd.c_str());
      }
      // With root "/srv/app", the text "jobs/tmp" becomes "/srv/app/jobs/tmp".
      p = FileSystemPath(root);
      p.Append(text);
    }
    return OutText(p.GetPath().view(), path);
  }

 private:
  platform::ServerProcessSettings settings_;
};

class EnvironmentManager final : public ComObject<IEnvironmentManager> {
 public:
  HRESULT GetEnvironment(IUID* uid, IUnknown** environment) override {
    if (!environment) return E_POINTER;
    *environment = nullptr;
    if (!uid) return E_INVALIDARG;
    GUID id{};
    // A UID that cannot be read is treated like an unknown one: S_FALSE, with the result already
    // null.
    if (!GuidOfUID(uid, &id) || id != kServerEnvironmentUID) return S_FALSE;
    auto server = platform::GetServerProcess();
    if (!server) return S_FALSE;
    auto env = MakeComObject<ServerEnvironment, IServerEnvironment>(std::move(*server));
    if (!env) return E_OUTOFMEMORY;
    return env->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(environment));
  }
};

}  // namespace

QZ_REGISTER_SINGLETON(EnvironmentManager, kEnvironmentManagerClass, u"kovoSystem.EnvironmentManager");

namespace ServerEnvHelpers {

// Apart from a null argument, each failure on the way becomes S_FALSE, and the result is set only
// once the server interface is in hand. Detach passes that reference to the caller, who must
// release it.
HRESULT GetServerEnvironment(IServerEnvironment** environment) {
  if (!environment) return E_POINTER;
  *environment = nullptr;
  ComPtr<IEnvironmentManager> manager;
  if (FAILED(CreateObject(kEnvironmentManagerClass, &manager)) || !manager) return S_FALSE;
  ComPtr<IUID> uid = MakeUID(kServerEnvironmentUID);
  if (!uid) return S_FALSE;
  ComPtr<IUnknown> extension;
  if (FAILED(manager->GetEnvironment(uid, &extension)) || !extension) return S_FALSE;
  ComPtr<IServerEnvironment> server = ComPtr<IServerEnvironment>::QueryFrom(extension);
  if (!server) return S_FALSE;
  *environment = server.Detach();
  return S_OK;
}

String GetServerScratchFolder() {
  ComPtr<IServerEnvironment> server;
  // The test is against S_OK because S_FALSE passes a FAILED check yet leaves server null, and it
  // is dereferenced next.
  if (GetServerEnvironment(&server) != S_OK) return String();
  BString configured;
  if (FAILED(server->get_ScratchDirectory(&configured)) || configured.Length() == 0) return String();
  BString resolved;
  if (FAILED(server->ResolvePath(configured, &resolved))) return String();
  return resolved.ToString();
}

}  // namespace ServerEnvHelpers
