// The layer check run on named files, in a small tree of its own (a copy of the script beside a
// few sources), so each case shows what the check says of exactly those files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace {

// Exit code of the copied check run on `files` (relative to the tree), or -1 when bash did not run.
int RunCheck(const tessiktest::TempFolder& tree, const std::vector<std::string>& files) {
  std::string command = "bash '" + tree.Utf8("tree/scripts/check-layers.sh") + "'";
  for (const auto& f : files) command += " '" + f + "'";
  command += " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CheckLayers, JudgesTheNamedFiles) {
  tessiktest::TempFolder dir;
  std::filesystem::create_directories(dir / "tree/scripts");
  std::filesystem::copy_file(std::filesystem::path(TESSIK_SOURCE_DIR) / "scripts/check-layers.sh",
                             dir / "tree/scripts/check-layers.sh");
  std::filesystem::create_directories(dir / "tree/platform/win");
  std::filesystem::create_directories(dir / "tree/platform/model/map");
  dir.Write("tree/platform/Export.h", "#pragma once\n#define PLATFORM_API\n");
  dir.Write("tree/platform/win/Low.h", "#pragma once\n#include <cstdint>\n#include \"platform/Export.h\"\n");
  dir.Write("tree/platform/win/Up.h", "#pragma once\n#include \"platform/model/map/Map.h\"\n");
  dir.Write("tree/platform/model/map/Map.h", "#pragma once\n#include \"platform/win/Low.h\"\n");

  const struct {
    std::vector<std::string> files;
    bool passes;
  } cases[] = {
      {{"platform/Export.h"}, true},  // includes nothing at all
      {{"platform/win/Low.h"}, true},
      {{"platform/model/map/Map.h", "platform/Export.h"}, true},
      {{"platform/win/Up.h"}, false},
      {{"platform/Export.h", "platform/win/Up.h"}, false},
      {{"platform/win/Missing.h"}, false},
  };
  for (const auto& c : cases) {
    std::string names;
    for (const auto& f : c.files) names += f + " ";
    const int rc = RunCheck(dir, c.files);
    ASSERT_NE(rc, -1) << names;
    EXPECT_EQ(rc == 0, c.passes) << names << "exit " << rc;
  }
}

}  // namespace
