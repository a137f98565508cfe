/*
 * Forks the server program and takes its port from the first number it prints into a pipe; port_
 * is 0 when none comes.
 */
#include "support/HelperHttpServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace tessiktest {

HelperHttpServer::HelperHttpServer(bool tls, const std::string& certPath) {
  int out[2];
  if (pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    std::string helper = TESSIK_TEST_BIN_DIR "/helpers/http_server";
    execl(helper.c_str(), helper.c_str(), tls ? "tls" : "plain", certPath.c_str(), nullptr);
    // Leaves without running the exit handlers copied from the test process.
    _exit(127);
  }
  // With this end open, fscanf would never see the end of a child that printed nothing.
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  if (fscanf(f, "%d", &port_) != 1) port_ = 0;
  fclose(f);
}

HelperHttpServer::~HelperHttpServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string HelperHttpServer::Url(const std::string& path, bool tls) const {
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace tessiktest
