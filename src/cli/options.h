// The command line of tarnock-cli.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnock::cli {

struct Options {
  std::vector<std::string> ports;  // empty: the first port the discovery lists
  std::string file;                // empty: FLASH.DAT in the current folder
  std::string trace;               // empty: no trace
  bool listPorts = false;
  bool verbose = false;
  bool help = false;
};

// Reads the arguments after the program name; options take their value as the next argument
// or after "=". nullopt on a usage error, with `error` saying what is wrong.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// The --help text, naming every option, the trace format and the exit statuses.
const char* HelpText();

}  // namespace tarnock::cli
