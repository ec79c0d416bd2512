#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

#include "ENUM/port_source.h"
#include "cli/console.h"
#include "common/command_line.h"
#include "common/exit_status.h"
#include "common/translate.h"
#include "common/version.h"
#include "image/flash_image.h"
#include "image/results.h"
#include "record/releases.h"
#include "record/run_record.h"
#include "report/report_time.h"
#include "report/serve.h"
#include "signature/trust.h"

namespace tarnock::cli {

namespace {

constexpr const char* kDescription =
    N_(R"(Flashes the firmware of a flash file into the device on a serial port, as the
Tarnock window does when Next is pressed: prints each status line of the run
with a progress bar (plain lines when the output is no terminal), then the
run's closing message and its detail lines.
)");

// Each line of `text` after the first indented by two blanks.
std::string Indented(std::string text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3)) {
    text.insert(at + 1, "  ");
  }
  return text;
}

// One line of the help's exit statuses: the status, then its meaning in the text column.
std::string StatusLine(int status, const std::string& text) {
  char number[16];
  std::snprintf(number, sizeof number, "  %-9d", status);
  return number + text + "\n";
}

// The exit statuses come from the run's table of result codes (only codes a run can end with)
// and the console's own.
std::string Footer() {
  std::string statuses =
      StatusLine(0, Localized(kSuccessText)) + "  " + tarnock::RunCodeList() + "\n           " +
      Localized(N_("the run's result code, shown in its closing message")) + "\n";
  for (const ExitStatusRow& row : kExitStatuses) {
    statuses += StatusLine(row.status, Localized(row.text));
  }
  const std::string interrupted = std::to_string(kInterrupted);
  const std::string notRecorded = std::to_string(kNotRecorded);
  return Localized(N_(R"(A trace line: milliseconds since the run started, the port, TX (sent) or RX
(received), the bytes in hex, e.g.
  4029 ttyUSB0 RX 02 06 03)")) +
         "\n\n" + Localized(N_("Exit status:")) + "\n" + statuses +
         Said(N_(R"(With several ports: %s when interrupted, else the first non-zero status in the
order the ports were given; %s only when every run passed. A station ends with
the load's code when the flash file would be refused (211 also when its SHA-256
is not --expect-sha256's), %s after Ctrl-C, 0 after q, and %s when the record
cannot be written. --check-file ends with the load's code (0, %s, %s).
--report ends with %s when it cannot read the record.)"),
              {interrupted, notRecorded, interrupted, notRecorded,
               tarnock::RunCodeList(tarnock::RunStage::Load), std::to_string(kConversionError),
               notRecorded}) +
         "\n\n" +
         Said(N_(R"(Signatures: a flash file is signed by its maker with minisign, the signature
beside it in FILE.minisig. Once a key is trusted here (a minisign public key,
*.pub, in a folder below, or given with --trusted-key), a run flashes only a
file signed by a trusted key and refuses any other (211) before it opens a
port. With no key, files are flashed as they are, unless --require-signature.
The folders of trusted keys:
  %s)"),
              {Indented(Localized(TrustedKeyFoldersText()))}) +
         "\n\n" + Localized(N_("Examples:")) + R"(
  tarnock-cli --port ttyUSB0
  tarnock-cli --port /dev/serial/by-id/usb-FTDI_FT232R-if00-port0 --trace run.trace
  tarnock-cli --port ttyUSB0 --port ttyUSB1 --json
  tarnock-cli --check-file path/to/)" +
         std::string(kFlashFileName) + R"( --trusted-key maker.pub
  tarnock-cli --station --match '*FTDI*' --results line4.sqlite
  tarnock-cli --station --port /dev/rfcomm0
  tarnock-cli --publish FLASH.DAT --line line4 --results postgresql://db/tarnock
  tarnock-cli --station --line line4 --results postgresql://db/tarnock
  tarnock-cli --report --results line4.sqlite --since 2026-12-17 --html day.html
  tarnock-cli --serve 8080 --results postgresql://db/tarnock)";
}

// --since and --until: a date or a time, taken in the record's form of its UTC time.
CLI::Validator ReportBound(bool until) {
  return CLI::Validator(
      [until](std::string& value) {
        const auto time = report::ParseBound(value, until);
        if (!time) {
          return Localized(
              N_("needs a date (2026-12-17) or a time (2026-12-17T08:00), with Z for UTC"));
        }
        value = report::RecordTime(*time);
        return std::string();
      },
      "", "DATE|TIME");
}

// Option values may not be empty: an empty port or path names nothing.
const CLI::Validator kNotEmpty(
    [](const std::string& value) { return value.empty() ? Localized(N_("needs a value")) : ""; },
    "", "not empty");

}  // namespace

std::string FlashFilePath(const Options& options) {
  return options.file.empty() ? kFlashFileName : options.file;
}

ParsedOptions ParseOptions(const std::vector<std::string>& args, std::ostream& out,
                           std::ostream& err) {
  Options options;
  CLI::App app(Localized(kDescription), "tarnock-cli");
  SetUpCommandLine(app, Footer(), std::string("tarnock-cli ") + Version());

  auto* port =
      app.add_option(
             "--port", options.ports,
             Localized("the serial port to flash: a name such as ttyUSB0 or COM3, the path of a "
                       "device, or a /dev/serial/by-id link. Default: the first port that "
                       "--list-ports shows. Give it several times to flash several ports at once; "
                       "every output line then names its port."))
          ->type_name("NAME|PATH")
          ->expected(1)
          ->allow_extra_args(false)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
          ->check(kNotEmpty);
  auto* file = app.add_option("--file", options.file,
                              Said(N_("the flash file. Default: %s in the current folder."),
                                   {kFlashFileName}))
                   ->type_name("PATH")
                   ->check(kNotEmpty);
  auto* trace =
      app.add_option("--trace", options.trace,
                     Localized("write every frame sent and every byte received to FILE, one "
                               "line each (see below)."))
          ->type_name("FILE")
          ->check(kNotEmpty);
  auto* json =
      app.add_flag("--json", options.json,
                   Localized("write the run's events to stdout as JSON Lines, one object per "
                             "line, in place of the human lines; with --report, the report as "
                             "one JSON document."));
  auto* check =
      app.add_option(
             "--check-file", options.checkFile,
             Said(N_("describe the flash file at PATH (default %s) without touching a port: its "
                     "contents, what a run would refuse, and the expected run time per "
                     "enable mode."),
                  {kFlashFileName}))
          ->type_name("[PATH]")
          ->expected(0, 1);
  auto* results =
      app.add_option(
             "--results", options.results,
             Localized("add one row per run to the SQLite file PATH (made when missing), or, "
                       "given a postgresql:// URI, to that server through "
                       "tarnock-results.sqlite as outbox (see README). A station records "
                       "to tarnock-results.sqlite by default."))
          ->type_name("PATH")
          ->check(kNotEmpty);
  auto* station = app.add_flag(
      "--station", options.station,
      Localized("flash every device that arrives: check the flash file once, then watch the "
                "port list and flash each matching port that appears, once per appearance, "
                "in parallel, until Ctrl-C. With --port: flash the named ports (adapters "
                "that stay plugged in) each time Enter is pressed; q and Enter ends."));
  auto* match =
      app.add_option("--match", options.matches,
                     Localized("with --station: a port is a device when PATTERN (* ? [...]) "
                               "matches its name, its /dev/serial/by-id link or its USB "
                               "vendor:product. Default: every USB serial port and simulator "
                               "port, never a built-in UART."))
          ->type_name("PATTERN")
          ->expected(1)
          ->allow_extra_args(false)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
          ->check(kNotEmpty)
          ->needs(station);
  match->excludes(port);
  app.add_option(
         "--trusted-key", options.trustedKeys,
         Localized("trust the minisign public key in FILE beside the keys of the trusted-keys "
                   "folders (see below). Give it several times for several keys."))
      ->type_name("FILE")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(kNotEmpty);
  app.add_flag(
      "--require-signature", options.requireSignature,
      Localized("refuse every flash file that is not signed by a trusted key, also when no key "
                "is trusted here."));
  auto* expect =
      app.add_option("--expect-sha256", options.expectSha256,
                     Localized("with --station: start only when the flash file's SHA-256 is "
                               "HEX (64 hex digits)."))
          ->type_name("HEX")
          ->check(CLI::Validator(
              [](std::string& value) {
                std::transform(value.begin(), value.end(), value.begin(), [](char c) {
                  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                });
                const bool hex =
                    value.size() == 64 && std::all_of(value.begin(), value.end(), [](char c) {
                      return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                    });
                return hex ? std::string() : Localized(N_("needs 64 hex digits"));
              },
              "", "SHA-256"))
          ->needs(station);
  auto* report = app.add_flag(
      "--report", options.report,
      Localized("sum up the record of runs (--results, default tarnock-results.sqlite): "
                "devices (first-pass and final yield) and runs (passed, failed, yield) per day "
                "(per hour for a day), per station and per flash file, failures by result code, "
                "run durations, retries. A table, or with --json one JSON document."));
  app.add_option(
         "--since", options.since,
         Localized("with --report: only runs that started at or after DATE (its start) or TIME "
                   "(2026-12-17T08:00), local time, or UTC when it ends in Z."))
      ->type_name("DATE|TIME")
      ->transform(ReportBound(false))
      ->needs(report);
  app.add_option(
         "--until", options.until,
         Localized("with --report: only runs that started before TIME, or up to the end of DATE."))
      ->type_name("DATE|TIME")
      ->transform(ReportBound(true))
      ->needs(report);
  app.add_option(
         "--html", options.html,
         Localized("with --report: also write the report as one self-contained HTML page with "
                   "charts to FILE."))
      ->type_name("FILE")
      ->check(kNotEmpty)
      ->needs(report);
  auto* serve =
      app.add_option(
             "--serve", options.serve,
             Localized("serve the line as it is now, read from the record --results (default "
                       "tarnock-results.sqlite), as one page that updates itself: every station "
                       "with its state, today's first-pass and final yield, failures by result "
                       "code and the last devices. Read-only; on 127.0.0.1 unless an ADDRESS is "
                       "given. Ctrl-C ends it."))
          ->type_name("[ADDRESS:]PORT")
          ->check(CLI::Validator(
              [](const std::string& value) {
                return report::ParseServeAddress(value)
                           ? std::string()
                           : Localized(N_("needs a port (8080), or an address and a port "
                                          "(0.0.0.0:8080, [::1]:8080)"));
              },
              "", "ADDRESS"));
  auto* line =
      app.add_option(
             "--line", options.line,
             Localized("the line of stations NAME (letters, digits, . _ -): with --station, "
                       "flash the line's newest release from the record server (--results "
                       "postgresql://...) in place of a flash file, switching to a newer one "
                       "between devices; with --publish and --releases, the line they are for."))
          ->type_name("NAME")
          ->excludes(file)
          ->excludes(expect);
  auto* publish =
      app.add_option(
             "--publish", options.publish,
             Localized("publish the flash file FILE, with FILE.minisig where there is one, as "
                       "the newest release of --line on the record server --results, once it "
                       "passes the checks a run makes; the line's stations switch to it between "
                       "devices."))
          ->type_name("FILE")
          ->check(kNotEmpty)
          ->needs(line);
  auto* releases = app.add_flag(
      "--releases", options.releases,
      Localized("list the releases of --line on the record server --results, newest first."));
  releases->needs(line);
  auto* withdraw =
      app.add_option(
             "--withdraw", options.withdraw,
             Localized("withdraw release ID on the record server --results: the stations of its "
                       "line flash nothing until a newer release is published."))
          ->type_name("ID")
          ->check(CLI::Range(int64_t{1}, std::numeric_limits<int64_t>::max()));
  auto* retries =
      app.add_option(
             "--retries", options.retries,
             Localized("run again from the start, up to N more times, after a run that failed on "
                       "the line (codes 1, 203, 209, 210, or the port lost), 2 s after the first "
                       "failure, then twice as long each time; the exit status is the last "
                       "attempt's. Default: 0, at most 10."))
          ->type_name("N")
          ->check(CLI::Range(0, kMaxRetries));
  app.add_flag(
         "--once-per-serial", options.oncePerSerial,
         Localized("with --station: pass over a device whose USB serial number passed at this "
                   "station before (in its record), recording it as already flashed. Only for "
                   "devices with a USB serial number of their own, never behind an adapter cable."))
      ->needs(station);
  auto* list = app.add_flag("--list-ports", options.listPorts,
                            Localized("print the serial ports present, one name per line."));
  app.add_flag(
         "--verbose", options.verbose,
         Localized("with --list-ports: add the USB id (vendor:product), the product text and the "
                   "/dev/serial/by-id link where they are known, a USB adapter's latency timer "
                   "where its driver shows one, the programs that hold a port "
                   "(e.g. in use by ModemManager (pid 812)), and say on stderr why a simulator's "
                   "folder or link was left out."))
      ->needs(list);
  list->excludes(port)->excludes(file)->excludes(trace)->excludes(json)->excludes(check);
  list->excludes(results)->excludes(station)->excludes(retries);
  auto* tune =
      app.add_option("--tune-adapter", options.tuneAdapter,
                     Localized("set the latency timer of the FTDI USB serial adapter behind PORT "
                               "to 1 ms in its driver's settings (Windows; asks for administrator "
                               "rights), then unplug it and plug it in again; on Linux say that "
                               "nothing is needed and show the driver's value."))
          ->type_name("PORT");
  app.add_option(
         "--latency", options.latencyMs,
         Localized("with --tune-adapter: the timer to set instead, 1-255 ms (16 puts the driver's "
                   "default back)."))
      ->type_name("MS")
      ->check(CLI::Range(1, 255))
      ->needs(tune);
  // The process the elevation prompt starts: it makes the change itself or not at all.
  app.add_flag("--elevated", options.elevated)->group("")->needs(tune);
  for (CLI::Option* other :
       {port, file, trace, json, check, results, station, list, report, retries}) {
    tune->excludes(other);
  }
  check->excludes(port)->excludes(file)->excludes(trace)->excludes(results)->excludes(station);
  check->excludes(retries);
  station->excludes(trace);
  report->excludes(port)->excludes(file)->excludes(trace)->excludes(check)->excludes(station);
  report->excludes(list);
  for (CLI::Option* action : {publish, static_cast<CLI::Option*>(releases), withdraw}) {
    action->needs(results);
    for (CLI::Option* other : {port, file, trace, check, station, report, list, tune}) {
      action->excludes(other);
    }
  }
  for (CLI::Option* other : {port, file, trace, json, check, station, report, list, tune, retries,
                             publish, static_cast<CLI::Option*>(releases), withdraw, line}) {
    serve->excludes(other);
  }
  publish->excludes(releases)->excludes(withdraw);
  releases->excludes(withdraw);
  withdraw->excludes(line);

  ParsedOptions parsed;
  if (const auto status = ParseCommandLine(app, args, out, err)) {
    parsed.status = *status;
    return parsed;
  }
  // Two runs on one device would fight over its port, whatever names lead to it.
  std::vector<std::string> identities;
  for (const std::string& name : options.ports) {
    const std::string identity = PortIdentity(name);
    for (size_t earlier = 0; earlier < identities.size(); ++earlier) {
      const std::string& other = options.ports[earlier];
      std::string why;
      if (other == name) {
        why = Said(N_("port '%s' given twice"), {name});
      } else if (!identity.empty() && identities[earlier] == identity) {
        why = Said(N_("--port '%s' and --port '%s' are the same device"), {other, name});
      }
      if (!why.empty()) {
        err << UsageError(app.get_name(), why);
        parsed.status = kUsageError;
        return parsed;
      }
    }
    identities.push_back(identity);
  }
  if (!options.since.empty() && !options.until.empty() && options.since >= options.until) {
    err << UsageError(app.get_name(), Localized(N_("--since must come before --until")));
    parsed.status = kUsageError;
    return parsed;
  }
  if (!options.line.empty() && !IsLineName(options.line)) {
    err << UsageError(app.get_name(),
                      Said(N_("--line '%s': a line's name is 1 to 64 letters, digits, '.', '_' or "
                              "'-', not starting with '.'"),
                           {options.line}));
    parsed.status = kUsageError;
    return parsed;
  }
  if (!options.line.empty() && !options.station && options.publish.empty() && !options.releases) {
    err << UsageError(app.get_name(),
                      Localized(N_("--line needs --station, --publish or --releases")));
    parsed.status = kUsageError;
    return parsed;
  }
  if ((!options.line.empty() || options.withdraw != 0) && !IsServerTarget(options.results)) {
    err << UsageError(app.get_name(),
                      Localized(N_("--line and --withdraw need --results with the record "
                                   "server's postgresql:// URI")));
    parsed.status = kUsageError;
    return parsed;
  }
  options.checkOnly = check->count() > 0;
  if (options.checkOnly && options.checkFile.empty()) options.checkFile = kFlashFileName;
  parsed.options = std::move(options);
  return parsed;
}

}  // namespace tarnock::cli
