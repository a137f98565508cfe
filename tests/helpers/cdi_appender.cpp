// Appends extents to one conf.cdi, for the test that runs several appenders at once.
//   cdi_appender <conf.cdi> <direction 0..3> <count>
// Append k (1 .. count) grows the extent to k in its direction (0 xmax, 1 ymax, 2 -xmin,
// 3 -ymin). After each append the file must show at least k there, or the helper fails.
// Prints "ok" and exits 0, or prints the failure and exits 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/basekit/String.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/xml/Xml.h"
#include "tessik/CacheConfig.h"

namespace {

bool ReadExtent(const String& path, double c[4]) {
  ComPtr<IXMLStream> xs;
  ComPtr<IXMLReader> r;
  ComPtr<IXMLSerializer> s;
  ComPtr<IUnknown> obj;
  if (FAILED(CreateObject(CLSID_XMLStream, &xs)) || FAILED(CreateObject(CLSID_XMLReader, &r)) ||
      FAILED(CreateObject(CLSID_XMLSerializer, &s)))
    return false;
  if (FAILED(xs->LoadFromFile(BString(path))) || FAILED(r->ReadFrom(ComPtr<IStream>::QueryFrom(xs.Get()))) ||
      FAILED(s->ReadObject(r.Get(), nullptr, nullptr, &obj)))
    return false;
  ComPtr<IEnvelope> e = ComPtr<IEnvelope>::QueryFrom(obj.Get());
  return e && SUCCEEDED(e->QueryCoords(&c[0], &c[1], &c[2], &c[3]));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::printf("usage: cdi_appender <conf.cdi> <direction> <count>\n");
    return 2;
  }
  String path = String::FromUtf8(argv[1]);
  int dir = std::atoi(argv[2]);
  int count = std::atoi(argv[3]);
  if (dir < 0 || dir > 3 || count < 1) return 2;
  for (int k = 1; k <= count; ++k) {
    double c[4] = {0, 0, 0, 0};  // xmin, ymin, xmax, ymax
    if (dir == 0) c[2] = k;
    if (dir == 1) c[3] = k;
    if (dir == 2) c[0] = -k;
    if (dir == 3) c[1] = -k;
    ComPtr<IEnvelope> e;
    if (FAILED(CreateObject(kEnvelopeClass, &e)) || FAILED(e->PutCoords(c[0], c[1], c[2], c[3]))) return 1;
    HRESULT hr = CacheUtils::AppendExtentToCDI(path, e.Get());
    if (FAILED(hr)) {
      std::printf("append %d failed: 0x%08x\n", k, static_cast<unsigned>(hr));
      return 1;
    }
    double got[4];
    if (!ReadExtent(path, got)) {
      std::printf("append %d: conf.cdi unreadable\n", k);
      return 1;
    }
    double reach = dir == 0 ? got[2] : dir == 1 ? got[3] : dir == 2 ? -got[0] : -got[1];
    if (reach < k) {
      std::printf("append %d lost: the file reaches %g\n", k, reach);
      return 1;
    }
  }
  std::printf("ok\n");
  return 0;
}
