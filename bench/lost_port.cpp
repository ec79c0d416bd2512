// A port lost while the run waits for a reply: tarnock-devsim falls silent, then is killed
// during the wait. The run must end soon after, without burning CPU; the limit is 1 s from
// the kill to the run's end.
#include <cstdio>

#include "support/real_rig.h"

namespace {

constexpr double kLimitSeconds = 1.0;
constexpr int kRuns = 5;
constexpr uint32_t kReplies = 2;  // the version, twice; the features query then waits
constexpr int kWaitMs = 300;      // into the reply wait before the kill

}  // namespace

int main() {
  double worst = 0, cpu = 0;
  for (int i = 0; i < kRuns; ++i) {
    const auto run = tarnock::test::KillDuringReplyWait(kReplies, kWaitMs);
    if (run.detail.find("was lost during the run") == std::string::npos) {
      std::fprintf(stderr, "lost port: the run did not name the lost port: %s | %s\n",
                   run.box.c_str(), run.detail.c_str());
      return 1;
    }
    std::printf("lost port: run %d ended %.1f ms after the kill, %.2f ms CPU\n", i + 1,
                run.secondsToEnd * 1000, run.cpuSeconds * 1000);
    worst = std::max(worst, run.secondsToEnd);
    cpu = std::max(cpu, run.cpuSeconds);
  }
  std::printf(
      "lost port: worst %.1f ms from the kill to the end, limit %.0f ms; worst CPU %.2f ms\n",
      worst * 1000, kLimitSeconds * 1000, cpu * 1000);
  std::printf("lost port: ratio %.3f\n", worst / kLimitSeconds);
  return 0;
}
