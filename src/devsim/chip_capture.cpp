#include "devsim/chip_capture.h"

namespace tarnock::devsim {

namespace {

constexpr std::size_t kFileHeader = 24;
constexpr std::size_t kRecordHeader = 16;
// pcap's magic numbers as a little-endian machine writes them: microsecond and nanosecond stamps.
constexpr uint32_t kMagicMicro = 0xA1B2C3D4;
constexpr uint32_t kMagicNano = 0xA1B23C4D;
// Link types of Linux usbmon records and the size of their header before the data.
constexpr uint32_t kUsbLinux = 189;         // 48 bytes
constexpr uint32_t kUsbLinuxMmapped = 220;  // 64 bytes
// Where a usbmon record keeps what is read of it.
constexpr std::size_t kEventType = 8;   // 'S' submission, 'C' completion, 'E' error
constexpr std::size_t kTransfer = 9;    // 2: control
constexpr std::size_t kSetupFlag = 14;  // 0: the setup packet is captured
constexpr std::size_t kSetup = 40;      // the 8-byte setup packet
constexpr uint8_t kControl = 2;
// A vendor request to the device, host to device: every FTDI setting.
constexpr uint8_t kVendorOut = 0x40;

// The FTDI chip's vendor requests and their fields.
constexpr uint8_t kModemCtrl = 1;        // value: low byte the lines, high byte which are set
constexpr uint8_t kSetFlowCtrl = 2;      // index: high byte the handshake
constexpr uint8_t kSetData = 4;          // value: data bits, parity << 8, stop bits << 11
constexpr uint8_t kSetLatencyTimer = 9;  // value: milliseconds
constexpr uint16_t kDtr = 0x01;
constexpr uint16_t kRts = 0x02;
constexpr uint8_t kFlowRtsCts = 0x01;
constexpr uint8_t kFlowDtrDsr = 0x02;
constexpr uint8_t kFlowXonXoff = 0x04;

uint32_t Le32(std::string_view bytes, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

uint16_t Le16(std::string_view bytes, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

}  // namespace

void ChipCapture::Feed(std::string_view bytes) {
  if (!error_.empty()) return;
  pending_.append(bytes);
  if (usbHeader_ == 0) {
    if (pending_.size() < kFileHeader) return;
    Header();
    if (!error_.empty()) return;
  }
  std::size_t at = 0;
  while (pending_.size() - at >= kRecordHeader) {
    const std::size_t length = Le32(pending_, at + 8);
    if (pending_.size() - at - kRecordHeader < length) break;
    Record(std::string_view(pending_).substr(at + kRecordHeader, length));
    at += kRecordHeader + length;
  }
  pending_.erase(0, at);
}

void ChipCapture::Header() {
  const uint32_t magic = Le32(pending_, 0);
  const uint32_t link = Le32(pending_, 20);
  if (magic != kMagicMicro && magic != kMagicNano) {
    error_ = "not a pcap capture written on a little-endian machine";
  } else if (link != kUsbLinux && link != kUsbLinuxMmapped) {
    error_ = "a pcap capture of link type " + std::to_string(link) + ", not of USB (usbmon)";
  } else {
    usbHeader_ = link == kUsbLinux ? 48 : 64;
    pending_.erase(0, kFileHeader);
  }
  if (!error_.empty()) pending_.clear();
}

void ChipCapture::Record(std::string_view record) {
  // A control request counts once, when it is submitted with its setup packet.
  if (record.size() < usbHeader_ || record[kEventType] != 'S' ||
      static_cast<uint8_t>(record[kTransfer]) != kControl || record[kSetupFlag] != 0 ||
      static_cast<uint8_t>(record[kSetup]) != kVendorOut) {
    return;
  }
  Request(static_cast<uint8_t>(record[kSetup + 1]), Le16(record, kSetup + 2),
          Le16(record, kSetup + 4));
}

void ChipCapture::Request(uint8_t request, uint16_t value, uint16_t index) {
  ChipSettings& s = settings_;
  switch (request) {
    case kModemCtrl: {
      const uint16_t set = value >> 8;
      const bool wasOpen = s.dtr;
      if (set & kDtr) s.dtr = (value & kDtr) != 0;
      if (set & kRts) s.rts = (value & kRts) != 0;
      if (wasOpen && !s.dtr) ++s.closes;
      break;
    }
    case kSetFlowCtrl: {
      const uint8_t handshake = static_cast<uint8_t>(index >> 8);
      s.flow = handshake & kFlowRtsCts    ? ChipSettings::Flow::RtsCts
               : handshake & kFlowDtrDsr  ? ChipSettings::Flow::DtrDsr
               : handshake & kFlowXonXoff ? ChipSettings::Flow::XonXoff
                                          : ChipSettings::Flow::None;
      break;
    }
    case kSetData: {
      s.dataBits = static_cast<uint8_t>(value & 0xFF);
      const unsigned parity = (value >> 8) & 0x7;
      s.parity =
          parity <= 4 ? static_cast<ChipSettings::Parity>(parity) : ChipSettings::Parity::None;
      s.stopBits = ((value >> 11) & 0x7) == 0 ? 1 : 2;
      break;
    }
    case kSetLatencyTimer:
      s.latencyMs = static_cast<uint8_t>(value & 0xFF);
      break;
    default:  // reset, baud rate (read on the pseudo-terminal), event and error characters
      break;
  }
}

}  // namespace tarnock::devsim
