// A second process for the file sharing tests, driven line by line on its standard input:
//   open <path> <access> <share> <disposition>   access: r w rw -   share: any of r w d, or -
//                                                 disposition: new always existing openalways truncate
//   close                 closes the handle opened last
//   delete <path>         move <from> <to>        copy <from> <to> <failIfExists 0|1>
//   race <folder> <rounds> <tag>
//                         for each round k: the bundle lock protocol on <folder>/lock<k>
//                         (delete it when it exists, then create it new, held); prints one line
//                         per round: "won k", "lost k" or "deleted k" (it took away a file that
//                         existed), then "done"
//   quit
// Every other command answers "ok" or "err <last error>".
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/FileApi.h"
#include "platform/win/LastError.h"
#include "platform/win/Utf.h"

namespace {

std::u16string W(const std::string& s) { return Utf8ToUtf16(s); }

DWORD Access(const std::string& s) {
  DWORD a = 0;
  if (s.find('r') != std::string::npos) a |= GENERIC_READ;
  if (s.find('w') != std::string::npos) a |= GENERIC_WRITE;
  return a;
}

DWORD Share(const std::string& s) {
  DWORD a = 0;
  if (s.find('r') != std::string::npos) a |= FILE_SHARE_READ;
  if (s.find('w') != std::string::npos) a |= FILE_SHARE_WRITE;
  if (s.find('d') != std::string::npos) a |= FILE_SHARE_DELETE;
  return a;
}

DWORD Disposition(const std::string& s) {
  if (s == "new") return CREATE_NEW;
  if (s == "always") return CREATE_ALWAYS;
  if (s == "existing") return OPEN_EXISTING;
  if (s == "openalways") return OPEN_ALWAYS;
  if (s == "truncate") return TRUNCATE_EXISTING;
  return 0;
}

void Answer(bool ok) {
  if (ok) {
    std::cout << "ok" << std::endl;
  } else {
    std::cout << "err " << GetLastError() << std::endl;
  }
}

}  // namespace

int main() {
  std::vector<HANDLE> handles;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "open") {
      std::string path, access, share, disposition;
      in >> path >> access >> share >> disposition;
      HANDLE h = CreateFileW(W(path).c_str(), Access(access), Share(share), nullptr, Disposition(disposition),
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) handles.push_back(h);
      Answer(h != INVALID_HANDLE_VALUE);
    } else if (cmd == "close") {
      if (handles.empty()) {
        std::cout << "err 6" << std::endl;
        continue;
      }
      Answer(CloseHandle(handles.back()) != FALSE);
      handles.pop_back();
    } else if (cmd == "delete") {
      std::string path;
      in >> path;
      Answer(DeleteFileW(W(path).c_str()) != FALSE);
    } else if (cmd == "move") {
      std::string from, to;
      in >> from >> to;
      Answer(MoveFileW(W(from).c_str(), W(to).c_str()) != FALSE);
    } else if (cmd == "copy") {
      std::string from, to;
      int failIfExists = 0;
      in >> from >> to >> failIfExists;
      Answer(CopyFileW(W(from).c_str(), W(to).c_str(), failIfExists) != FALSE);
    } else if (cmd == "race") {
      std::string folder, tag;
      int rounds = 0;
      in >> folder >> rounds >> tag;
      for (int k = 0; k < rounds; ++k) {
        const std::u16string path = W(folder + "/lock" + std::to_string(k));
        bool deleted = false;
        if (PathFileExistsW(path.c_str()) && DeleteFileW(path.c_str())) deleted = true;
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
          DWORD written = 0;
          WriteFile(h, tag.data(), static_cast<DWORD>(tag.size()), &written, nullptr);
          handles.push_back(h);
        }
        std::cout << (deleted ? "deleted " : h != INVALID_HANDLE_VALUE ? "won " : "lost ") << k << "\n";
      }
      std::cout << "done" << std::endl;
    } else if (cmd == "quit") {
      break;
    } else {
      std::cout << "err 87" << std::endl;
    }
  }
  for (HANDLE h : handles) CloseHandle(h);
  return 0;
}
