#include "cli/options.h"

#include <algorithm>

namespace tarnock::cli {

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const auto takeValue = [&]() -> std::optional<std::string> {
      if (!value && i + 1 < args.size()) value = args[++i];
      if (!value || value->empty()) {
        error = "option '" + name + "' needs a value";
        return std::nullopt;
      }
      return value;
    };
    const bool isFlag = name == "--list-ports" || name == "--verbose" || name == "--help";
    if (isFlag && value) {
      error = "option '" + name + "' takes no value";
      return std::nullopt;
    }
    if (name == "--port") {
      const auto port = takeValue();
      if (!port) return std::nullopt;
      if (std::find(options.ports.begin(), options.ports.end(), *port) != options.ports.end()) {
        error = "port '" + *port + "' given twice";
        return std::nullopt;
      }
      options.ports.push_back(*port);
    } else if (name == "--file" || name == "--trace") {
      std::string& target = name == "--file" ? options.file : options.trace;
      if (!target.empty()) {
        error = "option '" + name + "' given twice";
        return std::nullopt;
      }
      const auto path = takeValue();
      if (!path) return std::nullopt;
      target = *path;
    } else if (name == "--list-ports") {
      options.listPorts = true;
    } else if (name == "--verbose") {
      options.verbose = true;
    } else if (name == "--help") {
      options.help = true;
    } else if (name.rfind("-", 0) == 0) {
      error = "unknown option '" + name + "'";
      return std::nullopt;
    } else {
      error = "unexpected argument '" + name + "'";
      return std::nullopt;
    }
  }
  if (options.listPorts &&
      (!options.ports.empty() || !options.file.empty() || !options.trace.empty())) {
    error = "--list-ports cannot be combined with --port, --file or --trace";
    return std::nullopt;
  }
  return options;
}

const char* HelpText() {
  return R"(Usage: tarnock-cli [--port NAME|PATH]... [--file PATH] [--trace FILE]
       tarnock-cli --list-ports [--verbose]
       tarnock-cli --help

Flashes the firmware of a flash file into the device on a serial port, as the
Tarnock window does when Next is pressed: prints each status line of the run
with a progress bar (plain lines when the output is no terminal), then the
run's closing message and its detail lines.

Options:
  --port NAME|PATH  the serial port to flash: a name such as ttyUSB0 or COM3,
                    or the path of a device. Default: the first port that
                    --list-ports shows. Give it several times to flash several
                    ports at once; every output line then starts with [NAME].
  --file PATH       the flash file. Default: FLASH.DAT in the current folder.
  --list-ports      print the serial ports present, one name per line.
  --verbose         with --list-ports: add the USB id (vendor:product) and the
                    product text where they are known, the programs that hold a
                    port (e.g. in use by ModemManager (pid 812)), and say on
                    stderr why a simulator's folder or link was left out.
  --trace FILE      write every frame sent and every byte received to FILE, one
                    line each: milliseconds since the run started, the port,
                    TX (sent) or RX (received), the bytes in hex, e.g.
                      4029 ttyUSB0 RX 02 06 03
  --help            print this help.

Exit status:
  0        the flash was successful
  1, 100-113, 200-210
           the run's result code, shown in its closing message
  2        usage error
  3        a text of the flash file or of a device reply was no number
  130      interrupted (Ctrl-C); the port was released first
With several ports: 130 when interrupted, else the first non-zero status in the
order the ports were given.
)";
}

}  // namespace tarnock::cli
