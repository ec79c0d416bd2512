// The command line of tarnock-cli.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ENUM/adapter_tuning.h"
#include "flash/flash_port.h"

namespace tarnock::cli {

struct Options {
  std::vector<std::string> ports;        // empty: the first port the discovery lists
  std::string file;                      // empty: FLASH.DAT in the current folder
  std::string trace;                     // empty: no trace
  std::string checkFile;                 // with checkOnly: the flash file to describe
  std::string results;                   // the record of runs; empty: none (a station's default)
  std::vector<std::string> matches;      // with station: which ports are devices
  std::vector<std::string> trustedKeys;  // key files trusted beside the folders' keys
  std::string expectSha256;              // with station: the file's digest, lower-case hex
  std::string tuneAdapter;               // the port whose adapter's latency timer to set
  uint32_t latencyMs = kTunedLatencyMs;  // with tuneAdapter: the timer to set
  bool elevated = false;                 // with tuneAdapter: run by the elevation prompt
  std::string since, until;              // with report: bounds in the record's form; empty: open
  std::string html;                      // with report: the page to write; empty: none
  std::string line;                      // the line whose releases a station follows
  std::string publish;                   // the flash file to publish as the line's release
  int64_t withdraw = 0;                  // the release to withdraw; 0: none
  bool releases = false;                 // list the line's releases
  std::string serve;                     // [ADDRESS:]PORT to serve the live page on; empty: no
  bool report = false;
  int retries = 0;             // runs again after a failure of the line, at most
  bool oncePerSerial = false;  // with station: pass over a USB serial that passed
  bool requireSignature = false;
  bool station = false;
  bool checkOnly = false;
  bool listPorts = false;
  bool verbose = false;
  bool json = false;
};

// Reads the arguments after the program name. Returns the options, or the exit status when
// the program ends here: 0 after --help or --version (their text on `out`), 2 after a usage
// error (the reason on `err`).
struct ParsedOptions {
  std::optional<Options> options;
  int status = 0;
};
// The flash file the options name: --file, else FLASH.DAT in the current folder.
std::string FlashFilePath(const Options& options);

ParsedOptions ParseOptions(const std::vector<std::string>& args, std::ostream& out,
                           std::ostream& err);

}  // namespace tarnock::cli
