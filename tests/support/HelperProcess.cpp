/*
 * Starts a helper program with pipes on its output and, if asked, its input, and exchanges text
 * with it under time limits. ReadLine and Wait share pending_, so output read past one line is
 * handed out by the next call. The process id is the state that decides cleanup: it is positive
 * only while there is a child to reap.
 */
#include "support/HelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace tessiktest {

StartedHelper::StartedHelper(const std::string& name, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, bool withInput) {
  const std::string exe = std::string(TESSIK_TEST_BIN_DIR) + "/helpers/" + name;
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::string key(*e, eq ? eq - *e : std::strlen(*e));
    bool replaced = false;
    // The '=' is part of the comparison: for the key PATH an added "PATH=/x" matches in its first
    // 5 characters, "PATHX=1" does not.
    for (const std::string& add : env) replaced |= add.compare(0, key.size() + 1, key + "=") == 0;
    if (!replaced) envStrings.emplace_back(*e);
  }
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  // Pointers are taken only after the last insert, because growing the vector would move the
  // strings.
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{exe};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  // Close-on-exec keeps the pipe ends out of helpers; a helper holding the write end of its own
  // input would never see it end. The copies made by dup2 lack the flag and stay open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  int inFds[2] = {-1, -1};
  if (withInput && pipe2(inFds, O_CLOEXEC) != 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  if (withInput) posix_spawn_file_actions_adddup2(&actions, inFds[0], 0);
  pid_t pid = -1;
  // When the start fails pid_ stays -1: ReadLine then meets the end of the output and Wait returns
  // exit code -1 at once.
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  out_ = pipeFds[0];
  if (withInput) {
    close(inFds[0]);
    in_ = inFds[1];
    // A helper that ended makes a write fail (EPIPE) rather than end the test.
    signal(SIGPIPE, SIG_IGN);
  }
}

StartedHelper::~StartedHelper() {
  // Killed before its input ends: a helper that saw the end first could exit cleanly and tidy up
  // what a test of a killed holder expects it to leave behind.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseInput();
  if (out_ >= 0) close(out_);
}

bool StartedHelper::Send(const std::string& text) {
  size_t done = 0;
  // A pipe may take only part of the text, so writing goes on from done.
  while (in_ >= 0 && done < text.size()) {
    const ssize_t n = write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return in_ >= 0;
}

void StartedHelper::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

bool StartedHelper::ReadLine(std::string* line, std::chrono::seconds limit) {
  line->clear();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  for (;;) {
    // One read can bring several lines: "a\nb\nc" gives "a", then "b", and "c" stays pending until
    // its line end comes or Wait collects it.
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (out_ < 0 || left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
  }
}

// Leaves the input open, so a helper that reads to its end needs CloseInput first or runs into the
// limit.
HelperResult StartedHelper::Wait(std::chrono::seconds limit) {
  HelperResult result;
  result.output.swap(pending_);
  if (pid_ <= 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) break;  // the helper closed its output: it has ended or is ending
    result.output.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  // The output can close shortly before the process can be reaped, so its end is polled every 10
  // ms up to the same deadline.
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Once reaped, the id may be given to another process; clearing it keeps the destructor from
      // killing that one.
      pid_ = -1;
      result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return result;
    }
    usleep(10000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return result;
}

HelperResult RunHelper(const std::string& name, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, std::chrono::seconds limit) {
  StartedHelper helper(name, args, env);
  return helper.Wait(limit);
}

}  // namespace tessiktest
