// tarnock-devsim: the device model on a pseudo-terminal. Prints the port's path as its first
// line and serves until SIGINT or SIGTERM (or until an unplug fault), then writes the dumps.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "ENUM/port_source.h"
#include "ENUM/sysfs_ports.h"
#include "common/command_line.h"
#include "common/version.h"
#include "devsim/chip_capture.h"
#include "devsim/device.h"
#include "devsim/pty_server.h"
#include "fBin/fBin.h"
#include "vcl/vcl.h"

namespace {

using tarnock::EntryWay;
using tarnock::devsim::DeviceConfig;

// Lock-free atomics are among the few objects a signal handler may write. The handler sets this
// flag and main hands it to Serve as the request to stop.
std::atomic<bool> stopRequested{false};

// Only the flag is stored here, because stream output, file writes and allocation are not allowed
// in a signal handler. Dumps, link removal and messages are left to main, once Serve has returned.
void OnSignal(int) { stopRequested = true; }

// Filled by the option callbacks while the command line is parsed, before the Device is built from
// `device`. An empty string means the option was not given, and main tests for that before each
// use.
struct Settings {
  DeviceConfig device;
  std::string dumpApp, dumpExt, frameLog, link;
  std::string usbCapture;  // QEMU's capture of the FTDI chip in front of the line
  std::string usbSerial;   // the USB serial number the port is announced with
};

// Decimal, or hexadecimal after 0x.
bool ParseNumber(std::string_view text, uint32_t& value) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  // from_chars takes no sign, no blanks and no 0x, hence the prefix is cut off above. It also
  // reports a value beyond 32 bits as an error instead of wrapping.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be used up: "0x1F" gives 31, while "12k" stops at the k and is refused,
  // and so is a bare "0x".
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Turns the converter's exception into the false that an option's `apply` returns for a bad value.
// `bytes` keeps its old content then, since the exception comes before the assignment.
bool ParseHex(std::string_view text, std::string& bytes) {
  try {
    bytes = HexStrToBin(text);
    return true;
  } catch (const vcl::EConvertError&) {
    return false;
  }
}

struct EntryName {
  std::string_view name;
  EntryWay way;
};

constexpr EntryName kEntries[] = {
    {"direct", EntryWay::Direct},   {"bt", EntryWay::BtAdapter},  {"opto", EntryWay::BtOptoAdapter},
    {"corvane", EntryWay::Corvane}, {"vantor", EntryWay::Vantor},
};

// An option: its name, its argument's name (empty for a switch), its help, and how it applies.
struct Option {
  std::string_view name;
  std::string_view arg;
  std::string_view help;
  // Gets the value as typed, or empty text for a switch. Returning false refuses the value, which
  // AddOptions reports as a usage error.
  std::function<bool(Settings&, std::string_view)> apply;
};

// Builds an `apply` that stores into the given field. `min` is inclusive: with 1, as for --baud, a
// 0 is refused. A refused value leaves the field at its default.
auto Number(uint32_t DeviceConfig::*field, uint32_t min = 0) {
  return [field, min](Settings& s, std::string_view v) {
    uint32_t n = 0;
    if (!ParseNumber(v, n) || n < min) return false;
    s.device.*field = n;
    return true;
  };
}

// Here 0 is a setting of its own: it makes the optional engaged, which differs from the option not
// being given.
auto Optional(std::optional<uint32_t> DeviceConfig::*field) {
  return [field](Settings& s, std::string_view v) {
    uint32_t n = 0;
    if (!ParseNumber(v, n)) return false;
    s.device.*field = n;
    return true;
  };
}

auto Switch(bool DeviceConfig::*field) {
  // The assignment itself yields true, so one expression both sets the field and accepts the
  // switch.
  return [field](Settings& s, std::string_view) { return (s.device.*field = true); };
}

auto Path(std::string Settings::*field) {
  return [field](Settings& s, std::string_view v) {
    s.*field = v;
    // An empty path is refused because main reads an empty string as "not asked for".
    return !v.empty();
  };
}

// Order matters: CLI11 runs callbacks in the order the options were added, not as typed. With
// --mode first, a --baud or --entry given beside it overrides what the mode set, wherever it
// stands on the command line.
const Option kOptions[] = {
    {"--mode", "NN",
     "a device behind enable mode NN of the flash file (01-09): its way in, baud rates and "
     "RTS/CTS, as the options below would set them",
     [](Settings& s, std::string_view v) {
       uint32_t number = 0;
       // The range test must come before the cast: 65537 would otherwise wrap to 1 and pick mode
       // 01. A number that fails to parse, is too large or has no mode ends as a null pointer and
       // is refused.
       const tarnock::EnableModeLine* mode =
           ParseNumber(v, number) && number <= UINT16_MAX
               ? tarnock::FindEnableMode(static_cast<uint16_t>(number))
               : nullptr;
       if (mode) s.device.Behind(*mode);
       return mode != nullptr;
     }},
    {"--baud", "N", "baud rate the loader answers at (115200)", Number(&DeviceConfig::baud, 1)},
    {"--rtscts", "", "the loader answers only with RTS/CTS flow control on",
     Switch(&DeviceConfig::rtscts)},
    {"--entry", "WAY", "way in: direct (loader runs at once), bt, opto, corvane, vantor (direct)",
     [](Settings& s, std::string_view v) {
       // Names must match exactly, case included. The comma expression stores the way and then
       // returns true.
       for (const EntryName& e : kEntries)
         if (e.name == v) return s.device.entry = e.way, true;
       return false;
     }},
    {"--adapter-baud", "N", "baud rate of the way in before the loader runs (115200)",
     Number(&DeviceConfig::adapterBaud, 1)},
    {"--adapter-rtscts", "", "the way in answers only with RTS/CTS flow control on",
     Switch(&DeviceConfig::adapterRtscts)},
    {"--adapter-version", "N", "BT and opto adapter firmware version, 0-99 (12)",
     Number(&DeviceConfig::adapterVersion)},
    {"--loader-version", "N", "loader version, 0-99 (3)", Number(&DeviceConfig::loaderVersion)},
    {"--product", "N", "product number, 0-9999 (1234)", Number(&DeviceConfig::product)},
    {"--variant", "N", "variant, 0-99 (1)", Number(&DeviceConfig::variant)},
    {"--software", "N", "software version, 0-99 (1)", Number(&DeviceConfig::software)},
    {"--features", "HEX", "the two feature bytes (0103)",
     [](Settings& s, std::string_view v) {
       std::string bytes;
       // The size test guards the two indexed reads below. "0103" gives feature1 = 01 and feature2
       // = 03.
       if (!ParseHex(v, bytes) || bytes.size() != 2) return false;
       s.device.feature1 = static_cast<uint8_t>(bytes[0]);
       s.device.feature2 = static_cast<uint8_t>(bytes[1]);
       return true;
     }},
    {"--erase-page", "N", "application erase page size in bytes (512)",
     Number(&DeviceConfig::erasePageSize, 1)},
    {"--ext-size", "N", "external flash size in bytes (1048576)", Number(&DeviceConfig::extSize)},
    {"--ext-page", "N", "external flash erase page size in bytes (4096)",
     Number(&DeviceConfig::extPageSize, 1)},
    {"--pacing", "", "bytes take their real line time, 10 bits each, both ways",
     Switch(&DeviceConfig::pacing)},
    {"--adapter-latency", "MS",
     "the host reaches the line through an FTDI-class USB adapter whose latency timer is MS ms: "
     "replies wait for it unless 62 bytes fill a packet (0: no adapter)",
     Number(&DeviceConfig::latencyTimerMs)},
    {"--silent-after", "N", "fault: stop answering after N replies",
     Optional(&DeviceConfig::silentAfterReplies)},
    {"--wake-on-close", "",
     "fault: with --silent-after, answer again once the host closes the port (a hang that "
     "the next connection clears)",
     Switch(&DeviceConfig::wakeOnClose)},
    {"--garbage", "HEX", "fault: send these bytes before every reply",
     [](Settings& s, std::string_view v) { return ParseHex(v, s.device.garbage); }},
    {"--split", "N", "fault: deliver every reply in N pieces, 5 ms apart",
     Number(&DeviceConfig::splitPieces, 1)},
    {"--refuse", "N", "fault: do not apply frame N (from 1); a loader frame gets 02 15 03",
     Optional(&DeviceConfig::refuseFrame)},
    {"--unplug-after", "N", "fault: once frame N is answered, close the port and exit",
     Optional(&DeviceConfig::unplugAfterFrames)},
    {"--dump-app", "PATH", "on exit, write the 64 KiB application memory to PATH",
     Path(&Settings::dumpApp)},
    {"--dump-ext", "PATH", "on exit, write the external flash to PATH", Path(&Settings::dumpExt)},
    {"--frame-log", "PATH", "write every frame received to PATH, hex, one line each",
     Path(&Settings::frameLog)},
    {"--link", "PATH", "make PATH a symbolic link to the port", Path(&Settings::link)},
    {"--usb-capture", "PATH",
     "the port is the far end of QEMU's emulated FTDI adapter recording its USB traffic to "
     "PATH (usb-serial's pcap=PATH): RTS/CTS is on when the chip was asked for it there, and "
     "the port closed there (DTR dropped) or the adapter plugged in anew (a new file) ends what "
     "was on the line",
     Path(&Settings::usbCapture)},
    {"--usb-serial", "TEXT",
     "announce the port as a device with this USB serial number (letters and digits)",
     [](Settings& s, std::string_view v) {
       s.usbSerial = v;
       // The text becomes part of a link name in the announce folder, so path characters such as a
       // slash or a dot must not get in.
       return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) {
         // isalnum is undefined for negative values, which a plain char can hold for bytes above
         // 7F.
         return std::isalnum(static_cast<unsigned char>(c)) != 0;
       });
     }},
};

constexpr const char* kDescription =
    R"(Simulates a device with its flashloader on a pseudo-terminal. Prints the port's
path as the first line, announces the port for port listings, and serves until
SIGINT or SIGTERM. Without options: a loader reached directly at 115200 baud.
)";

constexpr const char* kFooter =
    R"(Numbers are decimal, or hexadecimal after 0x. On exit the device errors (writes over
bytes that were not erased, addresses out of range, malformed frames) go to stderr.

Exit status: 0 after a clean end, 1 when the port, a log or a dump could not be
written or the USB capture was not understood, 2 usage error.

Example:
  tarnock-devsim --pacing --dump-app app.bin --dump-ext ext.bin)";

// The command line, built from kOptions: each option applies its value to `settings`.
void AddOptions(CLI::App& app, Settings& settings) {
  for (const Option& o : kOptions) {
    const std::string name(o.name);
    // Runs later, during parsing, so what it refers to must still exist: `o` is an element of the
    // static table, and `settings` belongs to main.
    const auto apply = [&settings, &o, name](const std::string& value) {
      if (!o.apply(settings, value)) throw CLI::ValidationError(name, "bad value '" + value + "'");
    };
    if (o.arg.empty()) {
      app.add_flag_callback(
          name, [apply] { apply(""); }, std::string(o.help));
    } else {
      app.add_option_function<std::string>(name, apply, std::string(o.help))
          ->type_name(std::string(o.arg));
    }
  }
}

bool WriteDump(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk may show only here. The stream keeps its failure
  // state, so the one test below covers open, write and close.
  file.close();
  if (file) return true;
  std::cerr << "tarnock-devsim: cannot write " << path << ": " << std::strerror(errno) << '\n';
  return false;
}

// The port's link in the announce folder: the folder as opened, and the link's name there.
struct Announcement {
  // -1 means not announced. Otherwise the descriptor is open and belongs to the caller, who
  // removes the link through it and closes it.
  int dir = -1;
  std::string name;
};

// Announces the port by a link named after it, so port listings find it, but only in a folder
// that passes the same test the listings apply: a folder of the user's own that no one else
// can write to. Made with mode 0700 when missing. Says on stderr why the port is not announced.
Announcement Announce(const std::string& slavePath, const std::string& usbSerial) {
  const std::string dir = tarnock::SimulatorAnnounceDir();
  Announcement announced;
  std::string why;
  // An existing folder is fine at this point; whether it may be used is decided by
  // OpenAnnounceDir.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    why = std::strerror(errno);
  } else {
    announced.dir = tarnock::OpenAnnounceDir(dir, why);
  }
  if (announced.dir >= 0) {
    announced.name = tarnock::AnnounceLinkName(slavePath, usbSerial);
    // A link of that name was left behind by a simulator that did not end cleanly.
    unlinkat(announced.dir, announced.name.c_str(), 0);
    // Working relative to the open descriptor keeps the link in the folder that was tested, even
    // if its path is replaced meanwhile.
    if (symlinkat(slavePath.c_str(), announced.dir, announced.name.c_str()) == 0) return announced;
    // Saved before close, which may change errno.
    why = std::strerror(errno);
    ::close(announced.dir);
    announced.dir = -1;
  }
  std::cerr << "tarnock-devsim: the port is not announced in " << dir << ": " << why << '\n';
  return announced;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  CLI::App app(kDescription, "tarnock-devsim");
  tarnock::SetUpCommandLine(app, kFooter, std::string("tarnock-devsim ") + tarnock::Version());
  AddOptions(app, settings);
  // The condition tests whether there is a status, not its value, so a status of 0 ends the run as
  // well.
  if (const auto status =
          tarnock::ParseCommandLine(app, {argv + 1, argv + argc}, std::cout, std::cerr)) {
    return *status;
  }

  tarnock::devsim::Device device(settings.device);
  tarnock::devsim::PtyServer server(device);
  // Declared out here because the chip's error is read after Serve has returned.
  std::optional<tarnock::devsim::CaptureFile> capture;
  if (!settings.usbCapture.empty()) server.HearChip(capture.emplace(settings.usbCapture));
  std::string error;
  if (!server.Open(error)) {
    std::cerr << "tarnock-devsim: cannot open a pseudo-terminal: " << error << '\n';
    return 1;
  }
  std::ofstream frameLog;
  // The log is opened before any link is made, so a failure here leaves nothing to clean up.
  if (!settings.frameLog.empty()) {
    frameLog.open(settings.frameLog, std::ios::trunc);
    if (!frameLog) {
      std::cerr << "tarnock-devsim: cannot write " << settings.frameLog << '\n';
      return 1;
    }
  }
  // symlink fails when the path exists, so a link left from an earlier run is removed first.
  if (!settings.link.empty()) {
    ::unlink(settings.link.c_str());
    if (symlink(server.SlavePath().c_str(), settings.link.c_str()) != 0) {
      std::cerr << "tarnock-devsim: cannot link " << settings.link << ": " << std::strerror(errno)
                << '\n';
      return 1;
    }
  }
  // Comes after the last early return, so no error exit leaves an announced port behind. Failing
  // to announce is only reported, and the port is served all the same.
  const Announcement announced = Announce(server.SlavePath(), settings.usbSerial);

  // Zeroed flags mean no SA_RESTART: a blocking wait is interrupted by the signal instead of being
  // resumed.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // Printed after the handlers are in place, so whoever reads the path can signal at once and
  // still get the dumps. endl flushes; through a pipe the line would otherwise stay in the buffer.
  std::cout << server.SlavePath() << std::endl;
  server.Serve(stopRequested, frameLog.is_open() ? &frameLog : nullptr);

  if (announced.dir >= 0) {
    unlinkat(announced.dir, announced.name.c_str(), 0);
    ::close(announced.dir);
  }
  if (!settings.link.empty()) ::unlink(settings.link.c_str());
  bool dumped = true;
  // &= always evaluates its right side, so a failed application dump does not keep the external
  // flash from being written.
  if (!settings.dumpApp.empty()) dumped &= WriteDump(settings.dumpApp, device.AppMemory());
  if (!settings.dumpExt.empty()) dumped &= WriteDump(settings.dumpExt, device.ExtFlash());
  if (capture && !capture->Chip().Error().empty()) {
    std::cerr << "tarnock-devsim: " << settings.usbCapture << ": " << capture->Chip().Error()
              << '\n';
    dumped = false;
  }
  // Device errors are reported but leave the exit status alone.
  for (const std::string& e : device.Errors())
    std::cerr << "tarnock-devsim: device error: " << e << '\n';
  return dumped ? 0 : 1;
}
