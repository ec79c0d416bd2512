// The device model: a flashloader with its application memory, external flash and critical
// table, behind one of the ways in (direct, BT adapter, BT opto adapter, Corvane, Vantor).
// It only sees bytes and the host's line settings; the transports (SimComm in process,
// PtyServer on a pseudo-terminal) decide when bytes arrive, when the line is idle and how
// replies are timed.
//
// Frame delimiting. Loader frames carry no length field and their data may hold 02 and 03,
// so the loader delimits them as a device on a line can:
//  - bytes before a 02 are line noise and dropped;
//  - opcodes of known size complete at that size: 21 bytes for 01 02 05 08 0F, 7 for 13,
//    5+128 for 10, 5+256 for 15, 7+256 for 12;
//  - the variable opcodes 03 and 07 (5+n) and 11 (7+n), n <= 16, complete at their full
//    16-byte size, or earlier when the line goes idle (LineIdle) right after a byte 03;
//  - an unknown opcode is delimited like a variable one and answered with nothing.
// A known-size frame that stops short waits for its missing bytes, whatever the gap.
// Adapter and device frames before the loader runs are short fixed strings: they are matched
// byte by byte, and a byte that cannot begin or continue one of them is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/loader_features.h"
#include "run/enable_modes.h"

namespace tarnock::devsim {

// The line as the host has set it up.
struct LineSettings {
  uint32_t baud = 0;
  bool rtscts = false;  // RTS/CTS flow control on
};

struct DeviceConfig {
  // The loader answers only at `baud`, and only with RTS/CTS on when `rtscts`.
  uint32_t baud = 115200;
  bool rtscts = false;
  EntryWay entry = EntryWay::Direct;
  // The same for whatever stands before the loader (adapter or the device's own firmware).
  uint32_t adapterBaud = 115200;
  bool adapterRtscts = false;
  // Firmware version of the BT adapter (characters 18-19 of its version line, a blank after a
  // single digit) and of the opto adapter. 0..99.
  uint32_t adapterVersion = 12;

  // Version text fields, zero-padded decimal: loader 0..99, product 0..9999, variant 0..99,
  // software 0..99.
  uint32_t loaderVersion = 3;
  uint32_t product = 1234;
  uint32_t variant = 1;
  uint32_t software = 1;
  // Feature bytes of the feature reply (loader_features.h).
  uint8_t feature1 = kFeatureSuperBigBlocks;
  uint8_t feature2 = kFeatureExtFlash | kFeatureExtBigBlocks;

  uint32_t erasePageSize = 512;  // application memory page (erase, critical table)
  uint32_t extSize = 1u << 20;   // external flash bytes
  uint32_t extPageSize = 4096;   // external flash erase page

  // Transports deliver bytes at their real line time (10 bits each, both ways).
  bool pacing = false;
  // The host reaches the line through an FTDI-class USB serial chip with this latency timer
  // (see UsbAdapter); 0: no chip, replies reach the host as they leave the line.
  uint32_t latencyTimerMs = 0;

  // Faults. Frame numbers count every frame the device took in (adapter and loader), from 1.
  // After this many replies the device hangs: frames are still logged, not applied or answered.
  std::optional<uint32_t> silentAfterReplies;
  bool wakeOnClose = false;  // a silent device answers again once the host closes the port
  std::string garbage;       // sent before every reply
  uint32_t splitPieces = 1;  // every reply delivered in this many pieces
  std::optional<uint32_t> refuseFrame;        // not applied; a loader frame gets the NAK 02 15 03
  std::optional<uint32_t> unplugAfterFrames;  // the line is gone once this frame is answered

  // A device behind enable mode `mode`: its way in, and the way in and the loader at the
  // mode's baud rate and RTS/CTS.
  void Behind(const EnableModeLine& mode) {
    entry = mode.way;
    baud = adapterBaud = static_cast<uint32_t>(mode.baud);
    rtscts = adapterRtscts = mode.rtsCts;
  }
};

class Device {
 public:
  static constexpr std::size_t kAppSize = 0x10000;

  explicit Device(DeviceConfig config = {});

  // Bytes from the host in one burst. Dropped whole when the stage now listening (the way in,
  // or the loader once it runs) is not reachable with `line`, or once the device unplugged.
  void Receive(std::string_view bytes, const LineSettings& line);
  // The line has been quiet for the idle gap: a pending variable frame that ends in 03 is
  // complete. Does nothing otherwise.
  void LineIdle();
  // True while received bytes wait for more bytes or for the idle gap.
  bool HasPartialFrame() const { return !rx_.empty(); }

  // Reply bytes on their way to the host, in pieces (one piece per reply unless split).
  bool HasOutput() const { return !out_.empty(); }
  // Takes up to `max` bytes of the first piece; the rest of the piece stays first.
  std::string TakeOutput(std::size_t max);
  // Forgets replies not yet delivered and bytes of an unfinished frame (port closed, purged).
  void DiscardOutput();
  void DiscardInput() { rx_.clear(); }
  // The host closed the port: bytes of an unfinished frame and replies not yet delivered are
  // gone, and with wakeOnClose a silent device answers again.
  void PortClosed();

  bool LoaderRunning() const { return loaderRunning_; }
  bool DebugMode() const { return debugMode_; }
  bool Unplugged() const { return unplugged_; }
  uint32_t Resets() const { return resets_; }
  uint32_t RepliesSent() const { return repliesSent_; }
  // Every frame taken in, as received.
  const std::vector<std::string>& Frames() const { return frames_; }
  // What real hardware would have got wrong or refused: writes over bytes that were not
  // erased, addresses out of range, malformed frames.
  const std::vector<std::string>& Errors() const { return errors_; }
  // Application memory (kAppSize bytes) and external flash (extSize bytes); erased is FF.
  const std::string& AppMemory() const { return app_; }
  const std::string& ExtFlash() const { return ext_; }
  const DeviceConfig& Config() const { return config_; }

  // The version text of the loader's version reply (12 characters).
  std::string VersionText() const;
  // The BT adapter's version line, "Firm..." up to and including CR LF.
  std::string AdapterVersionLine() const;

 private:
  struct LoaderOp;
  struct AdapterFrame;
  static const LoaderOp* FindOp(char opcode);
  static std::span<const AdapterFrame> AdapterFrames();

  void Process();
  void ProcessLoader();
  void ProcessAdapter();
  void TakeFrame(std::size_t length);
  void HandleLoaderFrame(const std::string& frame);
  bool Admit(const std::string& frame);  // logs the frame; false when it must be ignored
  void AfterFrame();
  void Answer(std::string reply);
  void Error(std::string text);
  void StartLoader() { loaderRunning_ = true; }

  // Loader operations: each gets its whole frame and returns its reply.
  std::string Version(std::string_view frame);
  std::string Features(std::string_view frame);
  std::string ErasePage(std::string_view frame);
  std::string WriteApp(std::string_view frame);
  std::string Reset(std::string_view frame);
  std::string AssembleTable(std::string_view frame);
  std::string CopyTable(std::string_view frame);
  std::string ExtErase(std::string_view frame);
  std::string ExtWrite(std::string_view frame);

  // Adapter actions; their reply or empty.
  std::string AdapterVersion();
  std::string DebugOn();
  std::string DebugOff();
  std::string LoaderOn();
  std::string OptoVersionAndLoaderOn();
  std::string FactoryReset();

  void Program(std::string& memory, std::size_t address, std::string_view data, const char* what);

  DeviceConfig config_;
  bool loaderRunning_;
  bool debugMode_ = false;
  bool unplugged_ = false;
  bool silent_ = false;
  uint32_t resets_ = 0;
  uint32_t repliesSent_ = 0;
  std::string rx_;
  std::deque<std::string> out_;
  std::vector<std::string> frames_;
  std::vector<std::string> errors_;
  std::string app_;
  std::string ext_;
  std::string table_;  // the critical table being assembled, one erase page
};

}  // namespace tarnock::devsim
