#pragma once
// Runs a program of tests/helpers/ to its end with extra environment variables and collects its
// standard output. The wait is bounded: a helper still running after the time limit is killed
// (by its process id) and reported as failed.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace tessiktest {

struct HelperResult {
  int exitCode = -1;  // -1: killed, or could not be started
  std::string output;
};

// `name` is the helper's file name below the helpers folder; `env` entries are "NAME=value".
HelperResult RunHelper(const std::string& name, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {},
                       std::chrono::seconds limit = std::chrono::seconds(120));

// Starts a helper without waiting; Wait collects it like RunHelper. With `withInput` the helper
// reads what Send writes (its standard input ends with CloseInput); otherwise it inherits the
// test's. A helper still running when the object goes is killed (SIGKILL) before its input ends.
class StartedHelper {
 public:
  StartedHelper(const std::string& name, const std::vector<std::string>& args, const std::vector<std::string>& env,
                bool withInput = false);
  ~StartedHelper();
  StartedHelper(const StartedHelper&) = delete;
  StartedHelper& operator=(const StartedHelper&) = delete;

  // Writes text to the helper's standard input; false when it is closed or the helper is gone.
  bool Send(const std::string& text);
  void CloseInput();
  // The next line of the helper's output without its line end; empty (and false) when none came
  // within the limit or the output ended.
  bool ReadLine(std::string* line, std::chrono::seconds limit = std::chrono::seconds(60));
  // The output not yet read by ReadLine, up to the helper's end.
  HelperResult Wait(std::chrono::seconds limit = std::chrono::seconds(120));

 private:
  int pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  std::string pending_;  // output read but not yet handed out
};

}  // namespace tessiktest
