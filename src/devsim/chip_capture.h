// What the host's driver asked of an FTDI chip, heard from a capture of the chip's USB traffic:
// QEMU's emulated FTDI adapter records it with `pcap=FILE` as Linux usbmon records. The chip's
// vendor control requests carry what a pseudo-terminal behind the chip never sees: flow control,
// parity and data bits, the modem lines RTS and DTR, the latency timer. The baud rate and stop
// bits do reach the pseudo-terminal; the baud rate is read there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnock::devsim {

// The chip as the host has set it; a chip just plugged in has these values.
struct ChipSettings {
  enum class Flow { None, RtsCts, DtrDsr, XonXoff };
  enum class Parity { None, Odd, Even, Mark, Space };
  Flow flow = Flow::None;
  uint8_t dataBits = 8;
  Parity parity = Parity::None;
  uint8_t stopBits = 1;  // 1 or 2 (1.5 counts as 2)
  bool dtr = false;
  bool rts = false;
  uint8_t latencyMs = 16;
  // Times the host closed the port: both modem lines dropped while DTR was up.
  uint32_t closes = 0;

  bool operator==(const ChipSettings&) const = default;
};

// Reads a capture as it grows: bytes in any pieces, in order.
class ChipCapture {
 public:
  // Takes the next bytes of the capture. A capture of another kind (not pcap, or not of
  // usbmon records) is refused once: Error() says why, and later bytes are ignored.
  void Feed(std::string_view bytes);
  const ChipSettings& Settings() const { return settings_; }
  // Empty while the capture is understood.
  const std::string& Error() const { return error_; }

 private:
  void Header();
  void Record(std::string_view record);
  void Request(uint8_t request, uint16_t value, uint16_t index);

  std::string pending_;
  std::size_t usbHeader_ = 0;  // bytes before a record's data: 48 or 64; 0 before the header
  std::string error_;
  ChipSettings settings_;
};

// A capture file that its writer may replace by a new one (the chip plugged in anew).
class CaptureFile {
 public:
  explicit CaptureFile(std::string path);
  ~CaptureFile();
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // Reads what was added since the last call. True when a new file took the old one's place
  // (a chip plugged in anew, with its settings from the start); a file not yet there is read
  // once it appears.
  bool Update();
  const ChipCapture& Chip() const { return chip_; }

 private:
  std::string path_;
  int fd_ = -1;
  uint64_t inode_ = 0;
  ChipCapture chip_;
};

}  // namespace tarnock::devsim
