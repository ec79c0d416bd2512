// Which attempts at a device are worth another, and how long the console waits before it.
#include <gtest/gtest.h>

#include "cli/flash_port.h"
#include "common/exit_status.h"

namespace tarnock::cli {
namespace {

TEST(AttemptsTest, OnlyAFailureOfTheLineIsTriedAgain) {
  const struct {
    int status;
    bool portLost;
    bool recorded;
    bool again;
  } cases[] = {
      {0, false, true, false},
      {1, false, true, true},    // programming failed
      {203, false, true, true},  // activation failed
      {209, false, true, true},  // the loader's version query
      {210, false, true, true},  // the loader's feature query
      {1, true, true, true},
      {1, false, false, false},  // its row could not be written
      {210, true, false, false},
      {200, false, true, false},  // the file
      {201, false, true, false},
      {202, false, true, false},
      {211, false, true, false},
      {204, false, true, false},  // the device check's refusals
      {205, false, true, false},
      {206, false, true, false},
      {207, false, true, false},
      {208, false, true, false},
      {kConversionError, false, true, false},
      {kConversionError, true, true, false},
      {kInterrupted, false, true, false},
      {kInterrupted, true, true, false},  // Ctrl-C releases the port, which is no loss
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WorthAnotherAttempt(c.status, c.portLost, c.recorded), c.again)
        << c.status << (c.portLost ? " port lost" : "") << (c.recorded ? "" : " not recorded");
  }
}

TEST(AttemptsTest, EachPauseIsTwiceTheOneBefore) {
  using std::chrono::milliseconds;
  EXPECT_EQ(RetryPause(2), milliseconds(2000));
  EXPECT_EQ(RetryPause(3), milliseconds(4000));
  EXPECT_EQ(RetryPause(4), milliseconds(8000));
  EXPECT_EQ(RetryPause(kMaxRetries + 1), milliseconds(1024000));  // the last one
}

}  // namespace
}  // namespace tarnock::cli
