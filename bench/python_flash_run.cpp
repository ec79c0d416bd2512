// The same paced flash run driven from Python (the tarnock module over libtarnock, with an event
// callback) and from tarnock-cli, alternated, each into a fresh tarnock-devsim with line pacing;
// see flash_run.h for the image. Each side's best round counts: whatever else runs on the
// machine only ever adds time. The limit: Python's time at most 1 % over the console's.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "flash_run.h"
#include "support/cli_process.h"

namespace {

constexpr int kRounds = 3;

// Counts the events the callback gets; prints the outcome's code.
constexpr const char* kPython = R"(
import sys, tarnock
events = []
print(tarnock.flash(sys.argv[1], "FLASH.DAT", on_event=events.append).code, len(events))
)";

// Seconds the program `program` with `args` takes to flash a fresh paced simulator in `dir`;
// nullopt (and why on stderr) when it fails.
std::optional<double> Measure(const std::filesystem::path& program, std::vector<std::string> args,
                              const std::filesystem::path& dir) {
  tarnock::test::DevsimProcess devsim({"--pacing"});
  args.push_back(devsim.port());
  const auto start = std::chrono::steady_clock::now();
  const tarnock::test::CliResult result = tarnock::test::CliProcess(program, args, dir).Finish();
  const double measured =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result.status != 0) {
    std::fprintf(stderr, "%s failed (%d): %s%s\n", program.c_str(), result.status,
                 result.out.c_str(), result.err.c_str());
    return std::nullopt;
  }
  return measured;
}

}  // namespace

int main() {
  using namespace tarnock::bench;
  const auto dir =
      std::filesystem::temp_directory_path() / ("tarnock-pythonflash-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  WriteFlashFile(dir / "FLASH.DAT");
  const auto bin = tarnock::test::BuildBinDir();
  setenv("TARNOCK_LIBRARY", (bin.parent_path() / "lib" / "libtarnock.so.1").c_str(), 1);
  setenv("PYTHONPATH", TARNOCK_PYTHON_DIR, 1);
  setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
  double python = 1e9, console = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const auto fromPython = Measure("/usr/bin/python3", {"-c", kPython}, dir);
    const auto fromConsole = Measure(bin / "tarnock-cli", {"--port"}, dir);
    if (!fromPython || !fromConsole) return 1;
    std::printf("python flash run: round %d: python %.2f s, tarnock-cli %.2f s\n", round + 1,
                *fromPython, *fromConsole);
    python = std::min(python, *fromPython);
    console = std::min(console, *fromConsole);
  }
  std::filesystem::remove_all(dir);
  PrintRatio("python flash run", python / console);
  return 0;
}
