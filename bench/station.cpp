// One station, 16 paced simulators plugged in one after another, 0.5 s apart: the time from
// the first plug-in to the last run's record against the ideal, the last plug-in plus one
// run's expected time, as if the station noticed each device at once and the runs did not
// slow each other. Before that, the station's CPU time and wake-ups while it waits with no
// device.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "flash_run.h"
#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/real_rig.h"
#include "support/sqlite_query.h"
#include "support/temp_path.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnock::test;
using Clock = std::chrono::steady_clock;

constexpr int kDevices = 16;
constexpr auto kApart = std::chrono::milliseconds(500);
constexpr auto kIdle = std::chrono::seconds(5);
constexpr double kLimit = 1.05;
constexpr int kRunMs = 120000;
// External lines beyond the sample's: a run of about 12 s, so that all runs overlap.
constexpr int kStorLines = 2048;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// This process's child running `program`; 0 when there is none.
pid_t ChildRunning(const std::string& program) {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  while (const dirent* entry = readdir(proc.get())) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...
    const auto open = line.find('('), close = line.rfind(')');
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && line.substr(open + 1, close - open - 1) == program) {
      return static_cast<pid_t>(std::atoi(entry->d_name));
    }
  }
  return 0;
}

// CPU time and context switches of all of a process's threads so far.
struct Usage {
  double cpuMs = 0;
  long switches = 0;
};

Usage UsageOf(pid_t pid) {
  Usage usage;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : fs::directory_iterator(tasks)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double ns = 0;
    schedstat >> ns;  // time on a CPU, in nanoseconds
    usage.cpuMs += ns / 1e6;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.find("ctxt_switches:") != std::string::npos) {
        usage.switches += std::atol(line.c_str() + line.find(':') + 1);
      }
    }
  }
  return usage;
}

}  // namespace

int main() {
  TempCwd cwd;
  FlashFile::Sample().StorLines(kStorLines, 0x10000).Save(cwd.path() / "FLASH.DAT");
  const double runS =
      tarnock::bench::EstimateFile(cwd.path() / "FLASH.DAT", tarnock::bench::kMode).TotalMs() /
      1000;
  // The simulators announce their ports in a folder of the benchmark's own, so the station
  // sees no other simulator of this machine.
  const fs::path announce = MakeTempDir("tarnock-announce");
  setenv("TARNOCK_DEVSIM_DIR", announce.c_str(), 1);

  CliProcess station({"--station", "--results", "station.sqlite"}, cwd.path());
  if (!station.WaitForOutput("Recording every run in", kRunMs)) {
    std::fprintf(stderr, "the station did not start: %s\n", station.Finish(0).err.c_str());
    return 1;
  }
  const pid_t pid = ChildRunning("tarnock-cli");
  const std::string done = "Station: passed " + std::to_string(kDevices) + ", failed 0";
  // Reads the station's output until `until`, or until every device passed, so that it never
  // waits on a full pipe; true when every device passed.
  const auto readUntil = [&](Clock::time_point until) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return station.WaitForOutput(done, static_cast<int>(ms.count()));
  };
  const Usage before = UsageOf(pid);
  readUntil(Clock::now() + kIdle);
  const Usage idle = UsageOf(pid);

  std::vector<std::unique_ptr<DevsimProcess>> devices;
  const auto first = Clock::now();
  auto last = first;
  for (int i = 0; i < kDevices; ++i) {
    readUntil(first + i * kApart);
    last = Clock::now();
    devices.push_back(std::make_unique<DevsimProcess>(std::vector<std::string>{"--pacing"}));
  }
  const bool finished = readUntil(Clock::now() + std::chrono::milliseconds(kRunMs));
  const auto recorded = Clock::now();
  station.Signal(SIGINT);
  const CliResult result = station.Finish(kRunMs);
  devices.clear();
  const auto rows =
      Query(cwd.path() / "station.sqlite", "SELECT count(*), sum(result <> 0) FROM runs");
  fs::remove_all(announce);
  if (!finished || rows.empty() || rows[0][0] != std::to_string(kDevices) || rows[0][1] != "0") {
    std::fprintf(stderr, "the station did not flash all %d devices: %s%s\n", kDevices,
                 result.out.c_str(), result.err.c_str());
    return 1;
  }

  const double measured = Seconds(recorded - first);
  const double ideal = Seconds(last - first) + runS;
  const double idleS = Seconds(kIdle);
  std::printf("station: %d paced simulators, one every %.1f s, %d external lines\n", kDevices,
              Seconds(kApart), kStorLines);
  std::printf("station: waiting with no device: CPU %.2f ms in %.0f s, %.1f wake-ups/s\n",
              idle.cpuMs - before.cpuMs, idleS, (idle.switches - before.switches) / idleS);
  std::printf(
      "station: first start to last record %.2f s, ideal %.2f s (last start %.2f s + one run "
      "%.2f s)\n",
      measured, ideal, Seconds(last - first), runS);
  std::printf("station: limit %.2f (the time over the ideal)\n", kLimit);
  std::printf("station: ratio %.3f\n", measured / ideal);
  return 0;
}
