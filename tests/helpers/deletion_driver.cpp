// A cooker that deletes tiles in its own process, for the test that kills it during the
// write-back of a staged bundle:
//
//   deletion_driver <layer folder> <staging folder> inline|legacy
//     A compact (inline: compact V2) cache of tests/cooker/deletion/support/SmallCache.h in the
//     layer folder, staged in the staging folder. Prints "ready", deletes the tiles of rows 0..3
//     of level 0 in update mode 2, then prints "done 0x<HRESULT>".
#include <cstdio>
#include <cstring>

#include "platform/basekit/String.h"
#include "tests/cooker/deletion/support/SmallCache.h"
#include "tests/cooker/support/HostCooker.h"

namespace {

class DriverCooker : public cookertest::HostCooker {
 public:
  HRESULT Run(const char* layerFolder, const char* staging, bool inlineKind) {
    deletiontest::SetUpSmallCache(*this, inlineKind ? kovoMapCacheStorageModeCompactV2 : kovoMapCacheStorageModeCompact);
    folder_ = String::FromUtf8(layerFolder);
    m_currentLayerFolder = folder_.c_str();
    EnableLocalCaching(VARIANT_TRUE);
    PutLocalStagingPath(String::FromUtf8(staging).c_str());
    LONG levels[kMaxLevels];
    for (LONG& l : levels) l = -1;
    levels[0] = 0;
    ComPtr<IEnvelope> area = deletiontest::TileEnvelope(0, 0, 3, 31);
    std::printf("ready\n");
    std::fflush(stdout);
    return DeleteTiles(area.Get(), levels, kovoMapCacheUpdateDeleteTiles, nullptr);
  }

 private:
  String folder_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: deletion_driver <layer folder> <staging folder> inline|legacy\n");
    return 2;
  }
  ComPtr<MapCookerObject<DriverCooker>> cooker = MakeMapCooker<DriverCooker>();
  const HRESULT hr = cooker->Run(argv[1], argv[2], std::strcmp(argv[3], "inline") == 0);
  std::printf("done 0x%08x\n", static_cast<unsigned>(hr));
  std::fflush(stdout);
  return 0;
}
