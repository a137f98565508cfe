// Messages to the map server's log, through the server environment's log extension.
#include "platform/basekit/Variant.h"
#include "platform/model/environment/Environment.h"
#include "platform/ole/Uuid.h"
#include "tessik/MapUtilities.h"

void AddMessageToGavrinServerLog(LONG type, LONG code, const OLECHAR* message) {
  ComPtr<IEnvironmentManager> manager;
  if (FAILED(CreateObject(kEnvironmentManagerClass, &manager)) || !manager) return;
  LPOLESTR text = nullptr;
  if (FAILED(StringFromIID(kServerEnvironmentUID, &text))) return;
  Variant value(static_cast<const OLECHAR*>(text));
  CoTaskMemFree(text);
  ComPtr<IUID> uid;
  if (FAILED(CreateObject(kUIDClass, &uid)) || !uid || FAILED(uid->put_Value(value))) return;
  ComPtr<IUnknown> extension;
  if (FAILED(manager->GetEnvironment(uid, &extension)) || !extension) return;
  ComPtr<IServerEnvironment> server = ComPtr<IServerEnvironment>::QueryFrom(extension);
  ComPtr<IServerLog> log;
  if (!server || FAILED(server->get_Log(&log)) || !log) return;
  log->AddMessage(type, code, message);
}
