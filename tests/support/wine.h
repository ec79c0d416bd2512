// tarnock-cli.exe of the Windows build under Wine, started from a Linux test or benchmark,
// with the Linux tarnock-devsim behind a COM port of the Windows build's Wine prefix. The
// prefix maps that port to a fixed link (made with the prefix); a simulator started with
// --link on that path answers there.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_process.h"

namespace tarnock::test {

// The Windows build's rig, read from the file that $TARNOCK_WINE_RIG names (the Windows
// build writes it as wine-rig.env: KEY=VALUE lines). Its WINEPREFIX and WINEDEBUG enter this
// process's environment, for Wine to find in every program started from here.
class WineRig {
 public:
  WineRig() {
    const char* file = std::getenv("TARNOCK_WINE_RIG");
    std::ifstream in(file ? file : "");
    if (!in) throw std::runtime_error("TARNOCK_WINE_RIG names no readable file");
    for (std::string line; std::getline(in, line);) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) values_[line.substr(0, equals)] = line.substr(equals + 1);
    }
    for (const char* name : {"WINEPREFIX", "WINEDEBUG"}) setenv(name, Value(name).c_str(), 1);
    server_ = Value("TARNOCK_WINESERVER");
    EndServer();
  }
  ~WineRig() { EndServer(); }
  WineRig(const WineRig&) = delete;
  WineRig& operator=(const WineRig&) = delete;

  const std::string& Value(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) throw std::runtime_error("the Wine rig names no " + key);
    return found->second;
  }
  // The COM port (e.g. COM7) and the link the prefix maps it to.
  const std::string& Port() const { return Value("TARNOCK_WINE_PORT"); }
  const std::string& PortLink() const { return Value("TARNOCK_WINE_PORT_LINK"); }

  // tarnock-cli.exe (or the Windows build's `program`) with `args`, in `cwd`. Its output
  // keeps the program's CR LF line ends until Finish.
  std::unique_ptr<CliProcess> Start(const std::vector<std::string>& args,
                                    const std::filesystem::path& cwd,
                                    const std::string& program = "tarnock-cli.exe") const {
    std::vector<std::string> command{
        (std::filesystem::path(Value("TARNOCK_WINDOWS_BIN_DIR")) / program).string()};
    command.insert(command.end(), args.begin(), args.end());
    return std::make_unique<CliProcess>(Value("TARNOCK_WINE"), command, cwd);
  }
  // Waits for the end; line ends in the result are "\n". A program still running after five
  // minutes has hung (the longest run here takes under one) and is killed.
  static CliResult Finish(CliProcess& process) {
    CliResult result = process.Finish(5 * 60 * 1000);
    DropCarriageReturns(result.out);
    DropCarriageReturns(result.err);
    return result;
  }
  CliResult Run(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                const std::string& program = "tarnock-cli.exe") const {
    return Finish(*Start(args, cwd, program));
  }
  // Wine's own reg.exe with `args`, on the prefix's registry.
  CliResult Reg(const std::vector<std::string>& args) const {
    std::vector<std::string> command{"reg"};
    command.insert(command.end(), args.begin(), args.end());
    CliProcess reg(Value("TARNOCK_WINE"), command, ".");
    return Finish(reg);
  }

 private:
  // Ends the prefix's Wine server and every Windows program still under it: whatever a failed
  // or killed run left behind would otherwise hold the COM port, the pipes and the display of
  // the next.
  void EndServer() const {
    CliProcess(server_, {"-k"}, ".").Finish();
    CliProcess(server_, {"-w"}, ".").Finish();
  }

  std::map<std::string, std::string> values_;
  std::string server_;
};

// The rig port's value in the registry key that lists the serial ports: a driver adds it when
// its device arrives and removes it when the device goes; a test does the same to plug and
// unplug the simulator behind the port.
class PortValue {
 public:
  explicit PortValue(const WineRig& rig) : rig_(rig) {
    // The prefix lists its mapped port once its device manager has started.
    for (int i = 0; i < 50 && name_.empty(); ++i) {
      std::istringstream lines(rig_.Reg({"query", kKey}).out);
      for (std::string line; std::getline(lines, line);) {
        const auto type = line.find("    REG_SZ    " + rig_.Port());
        if (type != std::string::npos && line.size() == type + 14 + rig_.Port().size()) {
          name_ = line.substr(4, type - 4);
        }
      }
      if (name_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (name_.empty()) throw std::runtime_error("the prefix lists no " + rig_.Port());
  }
  bool Plug() const {
    return rig_.Reg({"add", kKey, "/v", name_, "/t", "REG_SZ", "/d", rig_.Port(), "/f"}).status ==
           0;
  }
  bool Unplug() const { return rig_.Reg({"delete", kKey, "/v", name_, "/f"}).status == 0; }

 private:
  static constexpr const char* kKey = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
  const WineRig& rig_;
  std::string name_;
};

}  // namespace tarnock::test
