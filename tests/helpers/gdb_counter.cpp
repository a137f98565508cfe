// Adds 1 to the Count of the row named "counter" of class Things, n times, each a read and a
// write in one transaction of the workspace, for the tests that run several at once. Prints
// "ready", waits for a line on standard input, counts, prints the HRESULT in hex.
//   gdb_counter file|server <geodatabase folder or connection file> <n>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/basekit/Variant.h"
#include "platform/model/geodatabase/Geodatabase.h"

namespace {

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
  ComPtr<IWorkspaceFactory> factory;
  CreateObject(std::strcmp(argv[1], "server") == 0 ? kConnectionFileWorkspaceFactoryClass : kFileGDBWorkspaceFactoryClass,
               &factory);
  ComPtr<IWorkspace> ws;
  ComPtr<IFeatureClass> fc;
  HRESULT hr = factory->OpenFromFile(String::FromUtf8(argv[2]).c_str(), 0, &ws);
  if (SUCCEEDED(hr)) hr = ComPtr<IFeatureWorkspace>::QueryFrom(ws.Get())->OpenFeatureClass(u"Things", &fc);
  for (int i = 0, n = std::atoi(argv[3]); i < n && SUCCEEDED(hr); ++i) hr = AddOne(ws.Get(), fc.Get());
  std::printf("0x%08x\n", static_cast<unsigned>(hr));
  std::fflush(stdout);
  return SUCCEEDED(hr) ? 0 : 1;
}
