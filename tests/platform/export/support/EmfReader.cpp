// Alone in its file: libEMF's Windows declarations clash with the platform's.
#include "platform/export/support/EmfReader.h"

#include <libEMF/emf.h>

namespace exporttest {

bool LibEmfReads(const std::string& path) {
  HENHMETAFILE metafile = GetEnhMetaFileA(path.c_str());
  if (!metafile) return false;
  DeleteEnhMetaFile(metafile);
  return true;
}

}  // namespace exporttest
