#pragma once
// Shared pieces of the file tests (in a tessiktest::TempFolder): short file helpers, and a second
// process (tests/helpers/file_holder) that holds files and answers on a pipe.
#include <sys/types.h>

#include <string>

#include "platform/win/FileApi.h"
#include "support/TempFolder.h"

namespace filetest {

std::u16string W(const std::string& s);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);  // "<missing>" when there is no such file
bool Exists(const std::string& path);

// Shorthand for CreateFileW on a UTF-8 path.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition);

// The helper process. Send() writes one command and returns the first line of the answer.
class Holder {
 public:
  Holder();
  ~Holder();  // quits it, or kills it when it does not answer
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  std::string Send(const std::string& command);
  void Write(const std::string& command);  // without waiting for the answer
  std::string ReadLine();
  void Kill();  // SIGKILL, and waits for it
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;   // its standard input
  int out_ = -1;  // its standard output
  std::string buffered_;
};

}  // namespace filetest
