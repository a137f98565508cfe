// Eight processes updating the same rows with the transactions taken out: reads and writes of
// different processes interleave and deltas go missing, which is what the transactions prevent
// (the quick test shows none is lost with them). Long: interleavings need many rounds to be sure.
#include <gtest/gtest.h>

#include "cachejobs/status/support/ConcurrencyFixture.h"

namespace {

using namespace statustest;
using namespace CacheUtils::status_schema;

TEST_F(RowUpdatesAtOnceTest, WithoutTransactionsDeltasAreLost) {
  constexpr int kUpdates = 60;
  Run(true, kUpdates);
  const double rounds = kProcesses * kUpdates;
  const bool jobShort = JobNumber(kJSActualTiles) < 3 * rounds, levelShort = LevelNumber(kCSActualTiles) < 5 * rounds;
  EXPECT_TRUE(jobShort || levelShort) << JobNumber(kJSActualTiles) << " of " << 3 * rounds << ", "
                                      << LevelNumber(kCSActualTiles) << " of " << 5 * rounds;
}

}  // namespace
