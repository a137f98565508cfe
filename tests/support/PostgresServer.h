#pragma once
// A throwaway PostgreSQL server for the tests of one program: made by initdb in a fresh folder
// below /tmp, run by postgres on a Unix socket in that folder (no TCP port), with one password
// login ("tessik", a random password). Started at the first Get, stopped by its process id when
// the program ends (and killed with it if the program dies). Run as root, the server runs as the
// "postgres" user the Debian package makes (else "nobody"), since PostgreSQL refuses root.
//
//   tessiktest::PostgresServer& pg = tessiktest::PostgresServer::Get();
//   ASSERT_TRUE(pg.Ok()) << pg.Error();
//   std::string zdw = pg.WriteConnectionFile(dir, "status.zdw");   // a fresh schema each call
#include <string>

#include "support/TempFolder.h"

namespace tessiktest {

class PostgresServer {
 public:
  static PostgresServer& Get();

  bool Ok() const { return pid_ > 0; }
  // Why the server did not start (the initdb or server log included).
  const std::string& Error() const { return error_; }

  const std::string& SocketFolder() const { return folder_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }

  // A connection file (and an owner-only password file beside it) for a schema no other call
  // names; extra lines are appended as they stand. Returns the connection file's path.
  std::string WriteConnectionFile(const TempFolder& dir, const std::string& name, const std::string& extra = "") const;

  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

 private:
  PostgresServer();
  bool Start();
  void Stop();

  std::string folder_, user_ = "tessik", password_, error_;
  int pid_ = -1;
};

}  // namespace tessiktest
