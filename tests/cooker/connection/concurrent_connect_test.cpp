// Several cooker processes connecting to one new cache at once: conf.cdi is written by exactly one
// and never seen empty or partial.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cooker/support/CacheDescriptions.h"
#include "support/HelperProcess.h"
#include "support/TempFolder.h"

using tessiktest::StartedHelper;
using tessiktest::TempFolder;

// Eight helper processes each get a map first and are then told to connect to the same folder,
// while a thread here keeps parsing conf.cdi. A file that exists but does not parse counts as bad,
// so it has to appear complete in one step.
TEST(CookerConcurrentConnect, ExactlyOneWritesConfCdiAndNoReaderMeetsItPartial) {
  constexpr int kCookers = 8;
  TempFolder dir;
  std::filesystem::create_directories(dir / "cache");
  std::vector<std::unique_ptr<StartedHelper>> cookers;
  std::string line;
  for (int i = 0; i < kCookers; ++i) {
    cookers.push_back(std::make_unique<StartedHelper>("cooker_driver", std::vector<std::string>{},
                                                      std::vector<std::string>{}, true));
    // Each cooker's map has an extent of its own, so the file tells whose it is.
    ASSERT_TRUE(cookers.back()->Send("map cache " + std::to_string(i) + " 0 100 100\n"));
    ASSERT_TRUE(cookers.back()->ReadLine(&line));
    ASSERT_EQ("map 0x00000000", line);
  }

  std::atomic<bool> done{false};
  std::atomic<int> seen{0}, bad{0};
  std::thread reader([&] {
    const auto cdi = dir / "cache" / "conf.cdi";
    while (!done) {
      std::error_code ec;
      if (!std::filesystem::exists(cdi, ec)) {
        std::this_thread::yield();
        continue;
      }
      ++seen;
      if (!cookertest::EnvelopeOfXml(dir.Read("cache/conf.cdi"))) ++bad;
    }
  });
  // All commands go out before the first answer is read; waiting in between would run the connects
  // one after another and leave nothing to race.
  for (auto& c : cookers) EXPECT_TRUE(c->Send("connect " + dir.Utf8() + "\n"));
  for (auto& c : cookers) {
    EXPECT_TRUE(c->ReadLine(&line));
    EXPECT_EQ("connect 0x00000000", line);
  }
  // Set after every cooker has answered, so the reader covers the whole race. The join comes
  // before the counters are judged.
  done = true;
  reader.join();

  EXPECT_EQ(0, bad.load()) << "of " << seen.load() << " reads";
  auto extent = cookertest::EnvelopeOfXml(dir.Read("cache/conf.cdi"));
  ASSERT_TRUE(extent);
  // xmin is the writer's index, so cooker 3 would leave 3, 0, 100, 100. A fraction or a value
  // outside 0 to 7 belongs to no cooker.
  const double first = (*extent)[0];
  EXPECT_TRUE(first >= 0 && first < kCookers && first == static_cast<int>(first)) << first;
  EXPECT_EQ((std::array<double, 4>{first, 0, 100, 100}), *extent) << "one writer's extent, whole";
  EXPECT_EQ((std::vector<std::string>{"cache"}), dir.Names()) << "every cooker took the existing folder";
  std::vector<std::string> inside;
  for (const auto& e : std::filesystem::directory_iterator(dir / "cache")) inside.push_back(e.path().filename());
  EXPECT_EQ(std::vector<std::string>{"conf.cdi"}, inside) << "no writer left a temporary file";
  for (auto& c : cookers) {
    c->Send("exit\n");
    EXPECT_EQ(0, c->Wait().exitCode);
  }
}
