// One tarnock-cli flashing N paced simulators at once (N = 1, 8, 32): wall time and the
// tool's CPU time per run. The runs wait on their lines, so N devices should take as long as
// one; the last line is the time for 32 over the time for one.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/real_rig.h"

namespace {

using namespace tarnock::test;

constexpr int kCounts[] = {1, 8, 32};
constexpr double kLimit = 1.05;
// External lines beyond the sample's: enough line time that a run's fixed costs (starting a
// thread, copying and loading the file) weigh little, with the whole benchmark near a minute.
constexpr int kStorLines = 4096;

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main() {
  TempCwd cwd;
  FlashFile::Sample().StorLines(kStorLines, 0x10000).Save(cwd.path() / "FLASH.DAT");
  double first = 0, last = 0;
  for (const int count : kCounts) {
    std::vector<std::unique_ptr<DevsimProcess>> devices;
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
      devices.push_back(std::make_unique<DevsimProcess>(std::vector<std::string>{"--pacing"}));
      args.insert(args.end(), {"--port", devices.back()->port()});
    }
    // The simulators are reaped only after the run, so the children's CPU is the tool's.
    const double cpuBefore = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const CliResult result = RunCli(args, cwd.path());
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ChildrenCpuSeconds() - cpuBefore;
    if (result.status != 0) {
      std::fprintf(stderr, "parallel flash of %d failed (%d): %s\n", count, result.status,
                   result.err.c_str());
      return 1;
    }
    std::printf("parallel flash: %2d devices  wall %.2f s  tool CPU %.2f s\n", count, wall, cpu);
    if (first == 0) first = wall;
    last = wall;
  }
  std::printf("parallel flash: limit %.2f (time for %d over time for 1)\n", kLimit,
              kCounts[std::size(kCounts) - 1]);
  std::printf("parallel flash: ratio %.3f\n", last / first);
  return 0;
}
