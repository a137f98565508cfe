// Adds 1 to the Count of the row named "counter" of class Things, n times, each a read and a
// write in one transaction of the workspace, for the tests that run several at once. Prints
// "ready", waits for a line on standard input, counts, prints the HRESULT in hex. After each
// commit that succeeded it marks "ack <count so far>", through tessik_record_mark when the
// mutation recorder is preloaded (tests/cachestore/powerloss/). With a seed folder, its files are
// first written whole into the geodatabase folder, then "seeded" is marked.
//   gdb_counter file|server <geodatabase folder or connection file> <n> [<seed folder>]
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/Variant.h"
#include "platform/model/geodatabase/Geodatabase.h"

namespace {

void Mark(const std::string& text) {
  using MarkFn = void (*)(const char*);
  static const auto mark = reinterpret_cast<MarkFn>(dlsym(RTLD_DEFAULT, "tessik_record_mark"));
  if (mark) mark(text.c_str());
}

HRESULT AddOne(IWorkspace* ws, IFeatureClass* fc) {
  ComPtr<ITransactions> tx = ComPtr<ITransactions>::QueryFrom(ws);
  HRESULT hr = tx->StartTransaction();
  if (FAILED(hr)) return hr;
  ComPtr<IQueryFilter> filter;
  CreateObject(kQueryFilterClass, &filter);
  filter->put_WhereClause(u"Name = ?");
  Variant name(u"counter");
  filter->AddValue(&name);
  ComPtr<ICursor> cur;
  ComPtr<IRow> row;
  if (FAILED(hr = fc->Search(filter.Get(), VARIANT_FALSE, &cur)) || FAILED(hr = cur->NextRow(&row)) || !row) {
    tx->AbortTransaction();
    return FAILED(hr) ? hr : E_FAIL;
  }
  Variant count;
  row->get_Value(3, &count);
  const Variant values[] = {Variant(static_cast<LONG>(count.lVal + 1)), name};
  hr = ComPtr<IWorkspaceSQL>::QueryFrom(ws)->ExecuteSQL(u"UPDATE Things SET Count = ? WHERE Name = ?", 2, values, nullptr);
  if (FAILED(hr)) {
    tx->AbortTransaction();
    return hr;
  }
  return tx->CommitTransaction();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::printf("usage: gdb_counter file|server <path> <n>\n");
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  if (argc > 4) {
    DirectoryCursor files(String::FromUtf8(argv[4]).c_str(), u"*", DirectoryCursor::kFiles);
    while (files.Next()) {
      std::string bytes;
      const String to = FileSystemPath(String::FromUtf8(argv[2])).Append(files.GetName()).GetPath();
      if (FAILED(File::ReadWhole(files.GetPath().c_str(), &bytes)) || FAILED(File::WriteWhole(to.c_str(), bytes.data(), bytes.size())))
        return 1;
    }
    Mark("seeded");
  }
  ComPtr<IWorkspaceFactory> factory;
  CreateObject(std::strcmp(argv[1], "server") == 0 ? kConnectionFileWorkspaceFactoryClass : kFileGDBWorkspaceFactoryClass,
               &factory);
  ComPtr<IWorkspace> ws;
  ComPtr<IFeatureClass> fc;
  HRESULT hr = factory->OpenFromFile(String::FromUtf8(argv[2]).c_str(), 0, &ws);
  if (SUCCEEDED(hr)) hr = ComPtr<IFeatureWorkspace>::QueryFrom(ws.Get())->OpenFeatureClass(u"Things", &fc);
  for (int i = 0, n = std::atoi(argv[3]); i < n && SUCCEEDED(hr); ++i) {
    hr = AddOne(ws.Get(), fc.Get());
    if (SUCCEEDED(hr)) Mark("ack " + std::to_string(i + 1));
  }
  std::printf("0x%08x\n", static_cast<unsigned>(hr));
  std::fflush(stdout);
  return SUCCEEDED(hr) ? 0 : 1;
}
