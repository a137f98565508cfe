#pragma once
// The loopback HTTP(S) server of tests/helpers/http_server as a separate process: started at a
// free port (plain, or TLS with a new self-signed certificate written to certPath), stopped by its
// process id when the object goes; it ends by itself after 60 seconds.
#include <sys/types.h>

#include <string>

namespace tessiktest {

class HelperHttpServer {
 public:
  explicit HelperHttpServer(bool tls, const std::string& certPath = "");
  ~HelperHttpServer();
  HelperHttpServer(const HelperHttpServer&) = delete;
  HelperHttpServer& operator=(const HelperHttpServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path, bool tls = false) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tessiktest
