// A port lost while the run waits for a reply (tarnock-devsim falls silent, then is killed
// during the wait), and while it sits out a pause (killed 150 ms into the 500 ms before
// programming). The run must end soon after, without burning CPU and without waiting out the
// pause; the limit is 0.5 s from the kill to the run's end.
#include <cstdio>

#include "support/real_rig.h"

namespace {

constexpr double kLimitSeconds = 0.5;
constexpr int kRuns = 5;

struct Loss {
  const char* where;
  uint32_t frames;  // answered before the kill
  int waitMs;       // after the next frame was sent
  bool silent;      // that frame is never answered
};

constexpr Loss kLosses[] = {
    // The version, twice; the features query then waits.
    {"reply wait", 2, 300, true},
    // The features query is answered; the check's last pause and "Prepare..." follow.
    {"pause", 2, 250, false},
};

}  // namespace

int main() {
  double worst = 0, cpu = 0;
  for (const Loss& loss : kLosses) {
    for (int i = 0; i < kRuns; ++i) {
      const auto run = tarnock::test::KillAfterFrames(loss.frames, loss.waitMs, loss.silent);
      if (run.detail.find("was lost during the run") == std::string::npos) {
        std::fprintf(stderr, "lost port: the run did not name the lost port: %s | %s\n",
                     run.box.c_str(), run.detail.c_str());
        return 1;
      }
      std::printf("lost port: in a %s, run %d ended %.1f ms after the kill, %.2f ms CPU\n",
                  loss.where, i + 1, run.secondsToEnd * 1000, run.cpuSeconds * 1000);
      worst = std::max(worst, run.secondsToEnd);
      cpu = std::max(cpu, run.cpuSeconds);
    }
  }
  std::printf(
      "lost port: worst %.1f ms from the kill to the end, limit %.0f ms; worst CPU %.2f ms\n",
      worst * 1000, kLimitSeconds * 1000, cpu * 1000);
  std::printf("lost port: ratio %.3f\n", worst / kLimitSeconds);
  return 0;
}
