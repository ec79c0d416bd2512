// tarnock-cli.exe of the Windows build under Wine, started from a Linux test or benchmark,
// with the Linux tarnock-devsim behind a COM port of the Windows build's Wine prefix. The
// prefix maps that port to a fixed link (made with the prefix); a simulator started with
// --link on that path answers there.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/cli_process.h"

namespace tarnock::test {

// What the Windows build hands its Linux-side tests through the environment (WINEPREFIX
// and WINEDEBUG pass on to Wine as they are).
struct WineRig {
  static std::string Env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set");
    return value;
  }
  std::filesystem::path wine = Env("TARNOCK_WINE");
  std::filesystem::path cli = std::filesystem::path(Env("TARNOCK_WINDOWS_BIN_DIR")) / "tarnock-cli.exe";
  std::string port = Env("TARNOCK_WINE_PORT");          // e.g. COM7
  std::string portLink = Env("TARNOCK_WINE_PORT_LINK");  // what the prefix maps it to

  // tarnock-cli.exe with `args`, in `cwd`. Its output keeps the program's CR LF line ends
  // until Finish.
  std::unique_ptr<CliProcess> Start(const std::vector<std::string>& args,
                                    const std::filesystem::path& cwd) const {
    std::vector<std::string> command{cli.string()};
    command.insert(command.end(), args.begin(), args.end());
    return std::make_unique<CliProcess>(wine, command, cwd);
  }
  // Waits for the end; line ends in the result are "\n".
  static CliResult Finish(CliProcess& process) {
    CliResult result = process.Finish();
    DropCarriageReturns(result.out);
    DropCarriageReturns(result.err);
    return result;
  }
  CliResult Run(const std::vector<std::string>& args, const std::filesystem::path& cwd) const {
    return Finish(*Start(args, cwd));
  }
};

}  // namespace tarnock::test
