// Real time against a real simulator: tarnock-devsim as a child process on a pseudo-terminal,
// and a window on the machine's own platform (steady clock, termios) pointed at it. For the
// end-to-end tests and the benchmarks.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ENUM/port_source.h"
#include "Flash_MainUnit/Flash_MainUnit.h"
#include "fSyncSer32/comm_api.h"
#include "fSyncSer32/fSyncSer32.h"
#include "support/cli_process.h"
#include "support/flash_file.h"

extern char** environ;

namespace tarnock::test {

inline constexpr double kBitsPerByte = 10.0;  // start, 8 data, stop

// Line time in milliseconds of `bytes` at `baud`.
inline double LineMs(double bytes, double baud) { return bytes * kBitsPerByte * 1000.0 / baud; }

// tarnock-devsim of this build, started with `args`; its first output line is the port. Its
// stderr goes to `errPath`. Stopped with SIGINT (which writes its dumps) on destruction.
class DevsimProcess {
 public:
  // The device's complaints (writes over unerased bytes) go nowhere by default: callers judge
  // it by its memory dumps and frame log.
  explicit DevsimProcess(const std::vector<std::string>& args,
                         const std::filesystem::path& errPath = "/dev/null") {
    const std::string exe = (BuildBinDir() / "tarnock-devsim").string();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnock-devsim-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    outPath_ = pattern;
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, raw.data(), environ) != 0) {
      throw std::runtime_error("cannot start " + exe);
    }
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 200 && port_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      if (FILE* f = std::fopen(outPath_.c_str(), "r")) {
        char line[256] = {};
        if (std::fgets(line, sizeof line, f) && std::strchr(line, '\n')) {
          port_ = std::string(line, std::strcspn(line, "\n"));
        }
        std::fclose(f);
      }
    }
    if (port_.empty()) throw std::runtime_error("tarnock-devsim announced no port");
  }
  ~DevsimProcess() {
    Stop();
    std::filesystem::remove(outPath_);
  }
  // Ends the simulator (it writes its dumps first); returns its exit status.
  int Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGINT);
      waitpid(pid_, &status_, 0);
      pid_ = 0;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  // Ends the simulator at once, as a crash or a pulled cable would: no dumps.
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      pid_ = 0;
    }
  }
  // The exit status once the simulator ended by itself within `wait`; -1 when it did not.
  int Wait(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = 0;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  const std::string& port() const { return port_; }
  // Sends the running simulator `signal` (SIGSTOP holds it still, SIGCONT lets it go on).
  void Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
  }

 private:
  pid_t pid_ = 0;
  int status_ = 0;
  std::filesystem::path outPath_;
  std::string port_;
};

class QuietApp final : public vcl::TApplication {
 public:
  void ProcessMessages() override {}
  void MessageDlg(vcl::TMsgDlgType, const std::string& text, const std::string& detail) override {
    lastBox = text;
    lastDetail = detail;
  }
  void Terminate() override {}
  std::string lastBox;
  std::string lastDetail;
};

class OnePort final : public PortSource {
 public:
  explicit OnePort(std::string name) : name_(std::move(name)) {}
  std::optional<std::vector<PortInfo>> ListPorts() override {
    std::vector<PortInfo> ports(1);
    ports[0].Name = name_;
    return ports;
  }

 private:
  std::string name_;
};

// A window on the machine's own clock and serial API, its port list holding `port`.
struct RealWindow {
  explicit RealWindow(const std::string& port)
      : comm(MakeSystemCommApi()), ports(port), form(TForm1::Create({clock, app, *comm, ports})) {}
  SteadyClock clock;
  QuietApp app;
  std::unique_ptr<CommApi> comm;
  OnePort ports;
  std::unique_ptr<TForm1> form;
};

// How a run ended that lost its port.
struct LostPortRun {
  double secondsToEnd = 0;  // from the simulator's end to the run's end
  double cpuSeconds = 0;    // CPU time the run used in that while
  uint16_t result = 0;
  std::string box;
  std::string detail;
  std::string port;
};

// Runs the sample flash file in real time against tarnock-devsim and kills the simulator
// `waitMs` after the run sent the frame after its first `frames`: with `silent`, the simulator
// answers no more frames after those, so the run is in its reply wait when the port goes;
// without, it answers them all, so the run is where that frame's reply took it (a pause).
inline LostPortRun KillAfterFrames(uint32_t frames, int waitMs, bool silent) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tarnock-lostport-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  FlashFile::Sample().Save(dir / "FLASH.DAT");
  DevsimProcess devsim(silent ? std::vector<std::string>{"--silent-after", std::to_string(frames)}
                              : std::vector<std::string>{});
  RealWindow window(devsim.port());
  window.form->FlashFileName = (dir / "FLASH.DAT").string();
  std::atomic<uint32_t> written{0};
  window.form->Serial->OnWrite = [&](TSyncSer32&, const std::string&) { ++written; };

  LostPortRun outcome;
  outcome.port = devsim.port();
  std::chrono::steady_clock::time_point ended;
  timespec cpuEnded{};
  std::thread run([&] {
    window.form->COMM_FlashProcess();
    ended = std::chrono::steady_clock::now();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnded);
  });
  clockid_t runCpu;
  pthread_getcpuclockid(run.native_handle(), &runCpu);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (written.load() <= frames && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  timespec cpuKilled{};
  clock_gettime(runCpu, &cpuKilled);
  const auto killed = std::chrono::steady_clock::now();
  devsim.Kill();
  run.join();
  std::filesystem::remove_all(dir);

  const auto seconds = [](const timespec& t) { return t.tv_sec + t.tv_nsec / 1e9; };
  outcome.secondsToEnd = std::chrono::duration<double>(ended - killed).count();
  outcome.cpuSeconds = seconds(cpuEnded) - seconds(cpuKilled);
  outcome.result = window.form->Outcome().code;
  outcome.box = window.app.lastBox;
  outcome.detail = window.app.lastDetail;
  return outcome;
}

}  // namespace tarnock::test
