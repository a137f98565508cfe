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

// Starts a helper without waiting; Wait collects it like RunHelper.
class StartedHelper {
 public:
  StartedHelper(const std::string& name, const std::vector<std::string>& args, const std::vector<std::string>& env);
  ~StartedHelper();
  StartedHelper(const StartedHelper&) = delete;
  StartedHelper& operator=(const StartedHelper&) = delete;
  HelperResult Wait(std::chrono::seconds limit = std::chrono::seconds(120));

 private:
  int pid_ = -1;
  int out_ = -1;
};

}  // namespace tessiktest
