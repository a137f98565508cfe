// Works on one status folder's Status.gdb from another process, for the tests that run several at
// once. Each mode prints "ready", waits for a line on standard input (so the test can release all
// helpers together), acts, and prints the HRESULT in hex ("0x00000000").
//   status_gdb init <status folder> <create 0|1>   InitializeStatusTables(create)
//   status_gdb scales <status folder>               InitializeStatusTables(false), UpdateCacheScales
//   status_gdb hold <status folder>                 InitializeStatusTables(false), then holds the
//                                                   geodatabase open until a second line comes
//   status_gdb rows <status folder> <scale> <n> <worker> [plain]
//                                                   n times: UpdateJobStatus of job "job" (+3 tiles,
//                                                   +1 failed, +2 done), UpdateCacheStatus (+5 tiles,
//                                                   +7 bytes) and UpdateTaskStatus of bundle "B" on
//                                                   that scale; "plain" runs them without
//                                                   transactions; the first failure is printed
//   status_gdb task <status folder> <scale> <bundle> InsertTaskStatus of job "job" with a worker id
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "platform/model/geodatabase/Geodatabase.h"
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
  } else if (mode == "rows" && argc >= 6) {
    const double scale = std::strtod(argv[3], nullptr);
    const int n = std::atoi(argv[4]);
    BString worker(String::FromUtf8(argv[5]).c_str());
    std::unique_ptr<geodatabase::ScopedTransactionsOff> off;
    if (argc > 6 && std::strcmp(argv[6], "plain") == 0) off = std::make_unique<geodatabase::ScopedTransactionsOff>();
    hr = tables.InitializeStatusTables(false);
    for (int i = 0; i < n && SUCCEEDED(hr); ++i) {
      hr = tables.UpdateJobStatus(u"job", scale, 3, u"PROCESSING", i, 1, 2, false);
      if (SUCCEEDED(hr)) hr = tables.UpdateCacheStatus(scale, 5, u"Running", 7.0, true);
      if (SUCCEEDED(hr))
        hr = tables.UpdateTaskStatus(scale, i, nullptr, u"Running", u"", u"job", u"B", u"Full", worker, false);
    }
  } else if (mode == "task" && argc >= 5) {
    ComPtr<IPointCollection> square;
    CreateObject(kPolygonClass, &square);
    const WKSPoint p[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    square->AddWKSPoints(5, p);
    BString worker(u"worker");
    hr = tables.InitializeStatusTables(false);
    if (SUCCEEDED(hr))
      hr = tables.InsertTaskStatus(std::strtod(argv[3], nullptr), 1, square.As<IGeometry>().Get(), u"Running", u"",
                                   u"job", String::FromUtf8(argv[4]).c_str(), worker);
  } else if (mode == "hold") {
    hr = tables.InitializeStatusTables(false);
    Print(hr);
    std::getline(std::cin, line);
    return SUCCEEDED(hr) ? 0 : 1;
  }
  Print(hr);
  return SUCCEEDED(hr) ? 0 : 1;
}
