// Several processes appending to one conf.cdi at once lose no extent.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <string>
#include <vector>

#include "cachestore/config/support/ConfigFixture.h"
#include "platform/model/servercontext/ServerContext.h"
#include "tessik/CacheConfig.h"

// Eight helper processes append to the same conf.cdi at once, and the extent read back afterwards
// must be the union of what they gave. The parent starts them all before it waits for any, so
// their writes can overlap. The InSOC reader needs a conf.xml beside conf.cdi, so one is written
// once the helpers have ended.
extern char** environ;

using namespace config_test;

namespace {

class CdiAppendersTest : public CacheFolderTest {};

TEST_F(CdiAppendersTest, ConcurrentAppendersLoseNoExtent) {
  const std::string helper = std::string(TESSIK_TEST_BIN_DIR) + "/helpers/cdi_appender";
  const std::string cdi = (dir_ / "conf.cdi").string();
  constexpr int kPerDirection = 12;
  constexpr int kProcesses = 8;  // two per direction
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcesses; ++p) {
    // Process 1 gets direction 1 and count 12, process 5 gets direction 1 and count 11, so the two
    // appenders of a direction differ and 12 is the furthest either reaches.
    std::string dir = std::to_string(p % 4), count = std::to_string(kPerDirection - (p / 4));
    // The list needs the closing null to mark its end.
    std::vector<char*> args = {const_cast<char*>(helper.c_str()), const_cast<char*>(cdi.c_str()), dir.data(),
                               count.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(0, posix_spawn(&pid, helper.c_str(), nullptr, nullptr, args.data(), environ)) << helper;
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    // Reaping every child before the read makes sure no append is still under way when the extent
    // is checked.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "appender " << pid << " status " << status;
  }

  // Each direction reaches the furthest extent any of its appenders gave.
  Scheme s = MakeScheme(1);
  ComPtr<IServerContext> ctx;
  CreateObject(CLSID_ServerContext, &ctx);
  String confXml = dir_.Path("conf.xml");
  ASSERT_EQ(S_OK, CacheUtils::WriteCacheInfo(confXml, s.tci.Get(), s.tii.Get(), s.csi.Get()));
  FileSystemPath p(confXml);
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> csi;
  ComPtr<ICacheDatasetInfo> dsi;
  ASSERT_EQ(S_OK, CacheUtils::ReadCacheConfigurationInSOC(ctx.Get(), p, &tci, &tii, &csi, &dsi, true));
  ComPtr<IEnvelope> e;
  dsi->get_Extent(&e);
  ASSERT_TRUE(e);
  std::array<double, 4> c{};
  e->QueryCoords(&c[0], &c[1], &c[2], &c[3]);
  EXPECT_EQ((std::array<double, 4>{-kPerDirection, -kPerDirection, kPerDirection, kPerDirection}), c);
  // Only the description and its lock file are left.
  EXPECT_EQ((std::vector<std::string>{"conf.cdi", "conf.cdi.lock", "conf.xml"}), dir_.Names());
}

}  // namespace
