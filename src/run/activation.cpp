// Bringing the device's flashloader up through the enable modes the flash file lists.
#include <cstdio>
#include <vector>

#include "common/translate.h"
#include "fBin/fBin.h"
#include "fSyncSer32/comm_api.h"
#include "fSyncSer32/fSyncSer32.h"
#include "image/results.h"
#include "link/line_timing.h"
#include "run/enable_modes.h"
#include "run/run.h"
#include "vcl/vcl.h"

namespace {

using tarnock::kActivationFailed;
using tarnock::kAdapterTooOld;
using tarnock::N_;

using Command = uint16_t (tarnock::DeviceLink::*)(std::string& reply);

// What one step of an enable mode does. A step that fails ends its mode.
enum class Op {
  Status,          // show "Flashloader enable: [NN] " + text
  Pause,           // wait ms
  Open,            // COMM_Init at the mode's baud rate (RTS/CTS on afterwards where the mode says)
  Send,            // a command; its failure ends the mode
  SendUnchecked,   // a command whose result is not looked at
  AdapterVersion,  // the BT adapter's version from the last reply, against the required one
  AskLoader,       // the loader's version query; on 0 the loader answered
};

// How the adapter version is read from its "Firm..." line, 1-based positions.
enum class VersionField {
  None,
  Char18,           // one character
  Char18Or18And19,  // two characters, or character 18 alone when 19 is a blank
};

struct Step {
  Op op;
  const char* text = nullptr;  // Status: the text; Send: what was addressed, for diagnostics
  uint32_t ms = 0;
  Command command = nullptr;
  VersionField field = VersionField::None;
  bool tooOldEndsMode = false;
};

struct EnableMode {
  tarnock::EnableModeLine line;
  std::vector<Step> steps;
};

Step Status(const char* text) { return {Op::Status, text}; }
Step Wait(uint32_t ms) { return {Op::Pause, nullptr, ms}; }
Step Open() { return {Op::Open}; }
Step Send(Command command, const char* addressee) { return {Op::Send, addressee, 0, command}; }
Step SendUnchecked(Command command) { return {Op::SendUnchecked, nullptr, 0, command}; }
Step AdapterVersion(VersionField field, bool endsMode) {
  return {Op::AdapterVersion, nullptr, 0, nullptr, field, endsMode};
}
Step AskLoader() { return {Op::AskLoader}; }

constexpr const char* kBTAdapter = tarnock::N_("the BT adapter");
// How a mode ended whose port was found gone.
constexpr const char* kPortLost = tarnock::N_("the port was lost");

using tarnock::EntryWay;
using tarnock::kStepPauseMs;

// The enable modes, one row each; index 0 is mode 01.
const std::vector<EnableMode>& EnableModes() {
  static const std::vector<EnableMode> modes = {
      {{1, N_("BT adapter"), EntryWay::BtAdapter, 19200, false},
       {Status(N_("Port open")), Open(), Status(N_("Wait...")), Wait(5000),
        Status(N_("Get Version")),
        Send(&tarnock::DeviceLink::COMM_BTAdapter_GetVersion, kBTAdapter),
        AdapterVersion(VersionField::Char18, false), Status(N_("Check 1")), Wait(kStepPauseMs),
        Send(&tarnock::DeviceLink::COMM_BTAdapter_DebugModeEnable, kBTAdapter),
        Status(N_("Check 2")), Wait(kStepPauseMs),
        Send(&tarnock::DeviceLink::COMM_BTAdapter_DebugModeEnable, kBTAdapter),
        Status(N_("Enable")), Wait(kStepPauseMs),
        Send(&tarnock::DeviceLink::COMM_BTAdapter_FlashloaderEnable, kBTAdapter),
        Status(N_("Wait...")), Wait(5000), AskLoader()}},
      {{2, N_("direct"), EntryWay::Direct, 19200, false},
       {Status(N_("Port open")), Open(), Status(N_("Get version")), Wait(kStepPauseMs),
        AskLoader()}},
      {{3, N_("Corvane device"), EntryWay::Corvane, 19200, false},
       {Status(N_("Port open")), Open(), Status(N_("Enable")), Wait(kStepPauseMs),
        Send(&tarnock::DeviceLink::COMM_Corvane_FlashloaderEnable, "the device"),
        Wait(kStepPauseMs), AskLoader()}},
      {{4, N_("BT adapter"), EntryWay::BtAdapter, 115200, false},
       {Status(N_("Port open")),
        Open(),
        Wait(4000),
        Status(N_("Wait")),
        Wait(7000),
        Status(N_("Get Version")),
        Wait(kStepPauseMs),
        Send(&tarnock::DeviceLink::COMM_BTAdapter_GetVersion, kBTAdapter),
        AdapterVersion(VersionField::Char18Or18And19, true),
        Status(N_("Check 1")),
        Wait(1000),
        Send(&tarnock::DeviceLink::COMM_BTAdapter_DebugModeDisable, kBTAdapter),
        Status(N_("Check 2")),
        Send(&tarnock::DeviceLink::COMM_BTAdapter_DebugModeDisable, kBTAdapter),
        Status(N_("Enable")),
        Send(&tarnock::DeviceLink::COMM_BTAdapter_FlashloaderEnable8047, kBTAdapter),
        Status(N_("Wait...")),
        Wait(9000),
        Status(N_("Get Version")),
        Wait(1000),
        AskLoader()}},
      {{5, N_("direct"), EntryWay::Direct, 115200, false},
       {Status(N_("Port open")), Open(), Status(N_("Wait...")), Wait(kStepPauseMs),
        Status(N_("Get version")), Wait(kStepPauseMs), AskLoader()}},
      {{6, N_("BT opto adapter"), EntryWay::BtOptoAdapter, 115200, false},
       {Status(N_("Port open")), Open(), Status(N_("Wait...")), Wait(5000), Status(N_("Check 1")),
        Wait(kStepPauseMs),
        Send(&tarnock::DeviceLink::COMM_BTOptoAdapter_FlashloaderEnable, "the BT opto adapter"),
        Status(N_("Get version")), Wait(kStepPauseMs), AskLoader()}},
      {{7, N_("direct"), EntryWay::Direct, 115200, true},
       {Status(N_("Port open")), Open(), Status(N_("Wait...")), Wait(kStepPauseMs),
        Status(N_("Get version")), Wait(kStepPauseMs), AskLoader()}},
      // A later mode must ask the loader that mode 08 starts.
      {{8, N_("Vantor device"), EntryWay::Vantor, 115200, true},
       {Status(N_("Port open")), Open(), Status(N_("Wait...")), Wait(kStepPauseMs),
        SendUnchecked(&tarnock::DeviceLink::COMM_Vantor_FlashloaderEnable), Status(N_("Enable")),
        Wait(kStepPauseMs)}},
      {{9, N_("direct"), EntryWay::Direct, 38400, false},
       {Status(N_("Port open")), Open(), Status(N_("Wait...")), Wait(kStepPauseMs),
        Status(N_("Get version")), Wait(kStepPauseMs), AskLoader()}},
  };
  return modes;
}

// The row of mode `number`; nullptr for a number no mode has.
const EnableMode* FindMode(uint16_t number) {
  for (const EnableMode& mode : EnableModes()) {
    if (mode.line.number == number) return &mode;
  }
  return nullptr;
}

std::string ExchangeFailure(uint16_t code, const std::string& addressee) {
  return code == 1 ? tarnock::Format("the frame to %s could not be written", {addressee})
                   : tarnock::Format("no answer from %s", {addressee});
}

}  // namespace

namespace tarnock {

std::span<const EnableModeLine> EnableModeLines() {
  // The table's first columns, copied once so that they lie side by side.
  static const std::vector<EnableModeLine> lines = [] {
    std::vector<EnableModeLine> all;
    for (const EnableMode& mode : EnableModes()) all.push_back(mode.line);
    return all;
  }();
  return lines;
}

const EnableModeLine* FindEnableMode(uint16_t number) {
  const EnableMode* mode = FindMode(number);
  return mode ? &mode->line : nullptr;
}

uint16_t TakeEnableMode(std::string& list) {
  const uint16_t number = HexStrToWord(vcl::Copy(list, 1, 2));
  list.erase(0, 2);
  return number;
}

std::string RemoveBlanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

}  // namespace tarnock

uint16_t tarnock::Run::EnterFlashMode() {
  ShowStatus(N_("Flashloader enable:"));
  Pause(tarnock::kStepPauseMs);

  std::string list = tarnock::RemoveBlanks(image_->EnableModes);
  bool loaderAnswered = false;
  bool adapterTooOld = false;
  do {
    link_.COMM_Release();
    // A pair that is no hexadecimal number (or an empty list) raises the conversion error.
    const uint16_t mode = tarnock::TakeEnableMode(list);
    if (FindMode(mode)) RunEnableMode(mode, loaderAnswered, adapterTooOld);
  } while (!list.empty() && !loaderAnswered && !adapterTooOld && !link_.Lost());

  const uint16_t result = adapterTooOld ? kAdapterTooOld : loaderAnswered ? 0 : kActivationFailed;
  ShowStatus(N_("Flashloader enable: Done"));
  Pause(tarnock::kStepPauseMs);
  return result;
}

void tarnock::Run::RunEnableMode(uint16_t number, bool& loaderAnswered, bool& adapterTooOld) {
  const EnableMode& mode = *FindMode(number);
  const int32_t baud = mode.line.baud;
  char tag[8];
  std::snprintf(tag, sizeof tag, "%2.2u", static_cast<unsigned>(number));
  const auto log = [&](const std::string& how) {
    outcome_.activationLog.push_back(Format("mode %s: %s", {tag, how}));
  };
  // How the mode ended: a port found gone is the cause, whatever step found it.
  const auto ended = [&](const std::string& how) { log(link_.Lost() ? kPortLost : how); };

  std::string reply;
  for (const Step& step : mode.steps) {
    if (link_.Lost()) break;
    switch (step.op) {
      case Op::Status:
        ShowStatus(Format("Flashloader enable: [%s] %s", {tag, step.text}));
        break;
      case Op::Pause:
        Pause(step.ms);
        break;
      case Op::Open: {
        const uint16_t code = link_.COMM_Init(baud);
        if (code != tarnock::kSerialOk) {
          log(Format(
              "port %s could not be opened at %s baud: %s",
              {link_.PortPath(), std::to_string(baud),
               link_.Serial().LastSystemError().empty() ? link_.Serial().ErrorToText(code)
                                                        : link_.Serial().LastSystemError()}));
          return;
        }
        if (mode.line.rtsCts) link_.Serial().RTSCTSFlowControl(true);
        break;
      }
      case Op::Send: {
        const uint16_t code = (link_.*step.command)(reply);
        if (code != 0) {
          ended(ExchangeFailure(code, step.text));
          return;
        }
        break;
      }
      case Op::SendUnchecked:
        (link_.*step.command)(reply);
        break;
      case Op::AdapterVersion: {
        // Character 18 counts from the "F" of "Firm", where the reply starts.
        std::string text = vcl::Copy(reply, 18, 1);
        if (step.field == VersionField::Char18Or18And19 && vcl::Copy(reply, 19, 1) != " ") {
          text = vcl::Copy(reply, 18, 2);
        }
        const int32_t version = StrToInt(text);
        const int32_t required = StrToInt(image_->Require_Software);
        if (version < required) {
          adapterTooOld = true;
          log(Format("BT adapter version %s is older than the required %s",
                     {std::to_string(version), std::to_string(required)}));
          if (step.tooOldEndsMode) return;
        }
        break;
      }
      case Op::AskLoader: {
        const uint16_t code = link_.COMM_FL_GetVersion(reply);
        if (code != 0) {
          ended(ExchangeFailure(code, N_("the loader")));
          return;
        }
        loaderAnswered = true;
        outcome_.enableMode = number;
        log(Format("the loader answered at %s baud", {std::to_string(baud)}));
        observer_.LoaderAnswered(number);
        return;
      }
    }
  }
  ended(N_("loader start sent; a later mode must ask the loader"));
}
