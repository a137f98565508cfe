// Works on one status folder's Status.gdb from another process, for the tests that run several at
// once. Each mode prints "ready", waits for a line on standard input (so the test can release all
// helpers together), acts, and prints the HRESULT in hex ("0x00000000").
//   status_gdb init <status folder> <create 0|1>   InitializeStatusTables(create)
//   status_gdb scales <status folder>               InitializeStatusTables(false), UpdateCacheScales
//   status_gdb hold <status folder>                 InitializeStatusTables(false), then holds the
//                                                   geodatabase open until a second line comes
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "tessik/StatusTables.h"

namespace {
void Print(HRESULT hr) {
  std::printf("0x%08x\n", static_cast<unsigned>(hr));
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: status_gdb init|scales|hold <status folder> [create]\n");
    return 2;
  }
  const std::string mode = argv[1];
  CacheUtils::StatusTables tables(String::FromUtf8(argv[2]));
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  HRESULT hr = E_INVALIDARG;
  if (mode == "init") {
    hr = tables.InitializeStatusTables(argc > 3 && std::strcmp(argv[3], "1") == 0);
  } else if (mode == "scales") {
    hr = tables.InitializeStatusTables(false);
    if (SUCCEEDED(hr)) hr = tables.UpdateCacheScales();
  } else if (mode == "hold") {
    hr = tables.InitializeStatusTables(false);
    Print(hr);
    std::getline(std::cin, line);
    return SUCCEEDED(hr) ? 0 : 1;
  }
  Print(hr);
  return SUCCEEDED(hr) ? 0 : 1;
}
