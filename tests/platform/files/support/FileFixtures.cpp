/*
 * Gives the file tests plain text access, a short form of CreateFileW and a second process that
 * can hold files open. Commands go to the helper one per line through in_, and answers return
 * through out_ into buffered_. Send pairs a command with its answer, while Write and ReadLine used
 * apart let several helpers work at once. A positive pid_ means a helper still has to be reaped.
 */
#include "FileFixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/win/Utf.h"

extern char** environ;

namespace filetest {

std::u16string W(const std::string& s) { return Utf8ToUtf16(s); }

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

// Uses a plain stream, not the platform's open, so tests can read a file that is held without
// sharing.
std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "<missing>";
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Looks at the name itself without following links, so a dangling link exists.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
         !ec;
}

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileW(W(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

Holder::Holder() {
  signal(SIGPIPE, SIG_IGN);  // a helper that died must fail the test, not end it
  int toChild[2], fromChild[2];
  // Close-on-exec keeps these ends out of helpers started later; the copies made on 0 and 1 below
  // stay open in the child.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  const std::string exe = std::string(TESSIK_TEST_BIN_DIR) + "/helpers/file_holder";
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  const int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  // Without this close, reading out_ would not see the end of the pipe when the helper dies.
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + exe + ": " + std::strerror(rc));
  }
}

Holder::~Holder() {
  if (pid_ > 0) {
    const char quit[] = "quit\n";
    if (write(in_, quit, sizeof quit - 1) < 0) {
    }
    // A helper that hangs must not hang the test run.
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(10000);
    }
    // Reached after up to 200 waits of 10 ms, about two seconds.
    if (pid_ > 0) Kill();
  }
  close(in_);
  close(out_);
}

// One read may bring several lines or part of one; the rest stays in buffered_ for the next call.
std::string Holder::ReadLine() {
  for (;;) {
    const size_t nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) return "<no answer>";
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return "<closed>";
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

void Holder::Write(const std::string& command) {
  const std::string line = command + "\n";
  // The queued line makes the next ReadLine report the failure instead of waiting for an answer.
  if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) buffered_ += "<closed>\n";
}

std::string Holder::Send(const std::string& command) {
  Write(command);
  return ReadLine();
}

void Holder::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace filetest
