// Messages to the map server's log, through the server environment's log extension.
#include "platform/model/environment/Environment.h"
#include "tessik/MapUtilities.h"

void AddMessageToGavrinServerLog(LONG type, LONG code, const OLECHAR* message) {
  ComPtr<IServerEnvironment> server;
  if (ServerEnvHelpers::GetServerEnvironment(&server) != S_OK) return;
  ComPtr<IServerLog> log;
  if (FAILED(server->get_Log(&log)) || !log) return;
  log->AddMessage(type, code, message);
}
