/*
 * Simulates a device that is flashed over a serial line, either directly or behind an adapter.
 * Receive gathers bytes in rx_, and Process gives them to the adapter's or the loader's parser, as
 * loaderRunning_ says. Each frame taken passes through Admit, which records it and decides whether
 * it is acted on; the method from the matching table row then does the work and returns the reply.
 * Answer queues replies for TakeOutput, and AfterFrame runs last because the simulated unplugging
 * depends on the number of recorded frames. Wrong writes and malformed frames are collected as
 * error texts.
 */
#include "devsim/device.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "fBin/fBin.h"

namespace tarnock::devsim {

using namespace std::string_view_literals;

namespace {

constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr std::string_view kAck = "\x02\x06\x03"sv;
constexpr std::string_view kNak = "\x02\x15\x03"sv;
constexpr std::size_t kShortFrame = 21;  // 02, opcode, 18 bytes of body, 03
constexpr std::size_t kAppHeader = 4;    // 02, opcode, AH AL
constexpr std::size_t kExtHeader = 6;    // 02, opcode, A3 A2 A1 A0

// The cast to uint8_t matters where char is signed: '\xFF' would otherwise widen to 0xFFFFFFFF.
uint32_t Byte(std::string_view s, std::size_t i) { return static_cast<uint8_t>(s[i]); }
// High byte first: 12 34 gives 0x1234.
uint32_t Word(std::string_view s, std::size_t i) { return Byte(s, i) << 8 | Byte(s, i + 1); }
uint32_t DWord(std::string_view s, std::size_t i) { return Word(s, i) << 16 | Word(s, i + 2); }

// A line with RTS/CTS on also reaches a device that does not need it, but not the other way round.
bool Reaches(const LineSettings& line, uint32_t baud, bool rtscts) {
  return line.baud == baud && (line.rtscts || !rtscts);
}

}  // namespace

// A loader opcode: its frame size (the full 16-byte size for the variable ones), the size
// of its header before the data, and what it does.
struct Device::LoaderOp {
  uint8_t opcode;
  std::size_t length;
  // True when a frame may be shorter than `length`; LineIdle takes such a frame.
  bool variable;
  std::size_t header;
  std::string (Device::*apply)(std::string_view frame);
};

// A fixed byte sequence that the adapter of kind `way` obeys. `act` returns the reply, empty when
// there is none.
struct Device::AdapterFrame {
  EntryWay way;
  std::string_view bytes;
  std::string (Device::*act)();
};

const Device::LoaderOp* Device::FindOp(char opcode) {
  // Each length counts the header, the data and the closing 03: opcode 0x10 takes 4 + 128 + 1 =
  // 133 bytes.
  static constexpr LoaderOp kLoaderOps[] = {
      {0x01, kShortFrame, false, 2, &Device::Version},
      {0x02, kShortFrame, false, kAppHeader, &Device::ErasePage},
      {0x03, kAppHeader + 16 + 1, true, kAppHeader, &Device::WriteApp},
      {0x05, kShortFrame, false, 2, &Device::Reset},
      {0x07, kAppHeader + 16 + 1, true, kAppHeader, &Device::AssembleTable},
      {0x08, kShortFrame, false, kAppHeader, &Device::CopyTable},
      {0x0F, kShortFrame, false, 2, &Device::Features},
      {0x10, kAppHeader + 128 + 1, false, kAppHeader, &Device::WriteApp},
      {0x11, kExtHeader + 16 + 1, true, kExtHeader, &Device::ExtWrite},
      {0x12, kExtHeader + 256 + 1, false, kExtHeader, &Device::ExtWrite},
      {0x13, kExtHeader + 1, false, kExtHeader, &Device::ExtErase},
      {0x15, kAppHeader + 256 + 1, false, kAppHeader, &Device::WriteApp},
  };
  for (const LoaderOp& op : kLoaderOps)
    if (op.opcode == static_cast<uint8_t>(opcode)) return &op;
  return nullptr;
}

std::span<const Device::AdapterFrame> Device::AdapterFrames() {
  // The sv suffix keeps the zero bytes inside a frame, where a plain C string would end.
  static constexpr AdapterFrame kAdapterFrames[] = {
      {EntryWay::BtAdapter, "\xFF\x56"sv, &Device::AdapterVersion},
      {EntryWay::BtAdapter, "\xFF\x44"sv, &Device::DebugOn},
      {EntryWay::BtAdapter, "\xFF\x46"sv, &Device::DebugOff},
      {EntryWay::BtAdapter, "\xFF\x39"sv, &Device::LoaderOn},
      {EntryWay::BtAdapter, "\xFF\x4C"sv, &Device::LoaderOn},
      // The opto adapter cannot tell its version query from its loader enable: it does both.
      {EntryWay::BtOptoAdapter, "\xFF\xF3\x00"sv, &Device::OptoVersionAndLoaderOn},
      {EntryWay::Corvane, "\x01\x00\xFF\x00\xFE\x01\x04"sv, &Device::LoaderOn},
      {EntryWay::Corvane, "\x01\x00\x11\x06\xFF\x00\xFF\x00\xFF\x00\x10\xE6\x04"sv,
       &Device::FactoryReset},
      {EntryWay::Vantor, "\x01\x01\xFF\x02"sv, &Device::LoaderOn},
  };
  return kAdapterFrames;
}

// Without an adapter nothing has to enable the loader, so it runs from the start. The memories
// begin erased, all FF, and a silentAfterReplies of 0 makes the device mute before its first
// reply.
Device::Device(DeviceConfig config)
    : config_(std::move(config)),
      loaderRunning_(config_.entry == EntryWay::Direct),
      silent_(config_.silentAfterReplies == 0u),
      app_(kAppSize, '\xFF'),
      ext_(config_.extSize, '\xFF'),
      table_(config_.erasePageSize, '\xFF') {}

void Device::Receive(std::string_view bytes, const LineSettings& line) {
  if (unplugged_) return;
  const bool reached = loaderRunning_ ? Reaches(line, config_.baud, config_.rtscts)
                                      : Reaches(line, config_.adapterBaud, config_.adapterRtscts);
  if (!reached) return;  // at another baud rate the device sees no frame at all
  rx_.append(bytes);
  Process();
}

// Takes a variable frame shorter than its full size, which ProcessLoader leaves waiting: opcode
// 0x03 with 8 data bytes has 13 bytes, not 21. ProcessLoader has left rx_ beginning at a 02, so
// rx_[1] is the opcode. A frame with an unknown opcode is taken here too, at whatever length it
// has.
void Device::LineIdle() {
  if (!loaderRunning_ || unplugged_ || rx_.size() < 3 || rx_.back() != kEtx) return;
  const LoaderOp* op = FindOp(rx_[1]);
  if (op != nullptr && !op->variable) return;  // a known size waits for its bytes
  TakeFrame(rx_.size());
}

// Gives at most `max` bytes and does not join queued pieces, so a reply split by Answer also
// arrives split.
std::string Device::TakeOutput(std::size_t max) {
  if (out_.empty()) return {};
  std::string& piece = out_.front();
  if (piece.size() <= max) {
    std::string all = std::move(piece);
    out_.pop_front();
    return all;
  }
  std::string part = piece.substr(0, max);
  piece.erase(0, max);
  return part;
}

void Device::DiscardOutput() { out_.clear(); }

void Device::PortClosed() {
  DiscardInput();
  DiscardOutput();
  if (config_.wakeOnClose) silent_ = false;
}

// The widths are fixed as long as the numbers fit: loader 3, product 42, variant 1 and software 7
// give "030042010007".
std::string Device::VersionText() const {
  return FormatText("%02u%04u%02u00%02u", config_.loaderVersion, config_.product, config_.variant,
                    config_.software);
}

std::string Device::AdapterVersionLine() const {
  // "Firmware Version " is 17 characters: the version stands at 18-19.
  return FormatText("Firmware Version %-2u (BT adapter)\r\n", config_.adapterVersion);
}

// A frame can start or stop the loader in the middle of rx_. The loop then hands the remaining
// bytes to the other parser, so a loader frame sent right behind the enabling frame is not left
// lying until the next Receive.
void Device::Process() {
  bool wasLoader;
  do {
    wasLoader = loaderRunning_;
    if (wasLoader)
      ProcessLoader();
    else
      ProcessAdapter();
  } while (wasLoader != loaderRunning_ && !unplugged_);
}

void Device::ProcessLoader() {
  while (loaderRunning_ && !unplugged_) {
    const std::size_t stx = rx_.find(kStx);
    rx_.erase(0, stx);  // npos empties it
    if (rx_.size() < 2) return;
    const LoaderOp* op = FindOp(rx_[1]);
    // An unknown opcode is taken as a short frame of 21 bytes, so that HandleLoaderFrame can
    // report it and parsing goes on behind it.
    const std::size_t length = op != nullptr ? op->length : kShortFrame;
    if (rx_.size() < length) return;
    TakeFrame(length);
  }
}

void Device::ProcessAdapter() {
  while (!loaderRunning_ && !unplugged_ && !rx_.empty()) {
    const AdapterFrame* whole = nullptr;
    bool begun = false;
    for (const AdapterFrame& f : AdapterFrames()) {
      if (f.way != config_.entry) continue;
      if (std::string_view(rx_).starts_with(f.bytes))
        whole = &f;
      else if (f.bytes.starts_with(rx_))
        begun = true;
    }
    // The start of a known frame waits for its remaining bytes. Otherwise one byte is dropped and
    // the next position tried, so 00 FF 56 still yields FF 56.
    if (whole == nullptr) {
      if (begun) return;
      rx_.erase(0, 1);
      continue;
    }
    std::string frame = rx_.substr(0, whole->bytes.size());
    rx_.erase(0, frame.size());
    // A refused adapter frame gets no answer at all, whereas the loader sends a NAK.
    if (Admit(frame)) {
      std::string reply = (this->*whole->act)();
      if (!reply.empty()) Answer(std::move(reply));
    }
    AfterFrame();
  }
}

void Device::TakeFrame(std::size_t length) {
  std::string frame = rx_.substr(0, length);
  rx_.erase(0, length);
  HandleLoaderFrame(frame);
  AfterFrame();
}

// Records the frame even when the device is silent, so silent frames count as well. Numbers start
// at 1 because the frame is added first: a refuseFrame of 3 refuses the third.
bool Device::Admit(const std::string& frame) {
  frames_.push_back(frame);
  return !silent_ && config_.refuseFrame != frames_.size();
}

// Only the input is cleared on unplugging; a reply already queued can still be fetched with
// TakeOutput.
void Device::AfterFrame() {
  if (config_.unplugAfterFrames == frames_.size()) {
    unplugged_ = true;
    rx_.clear();
  }
}

void Device::HandleLoaderFrame(const std::string& frame) {
  if (!Admit(frame)) {
    // Admit also fails for a silent device, which must not send even a NAK.
    if (!silent_) Answer(std::string(kNak));
    return;
  }
  const LoaderOp* op = FindOp(frame[1]);
  if (op == nullptr) return Error(FormatText("unknown opcode %02X", Byte(frame, 1)));
  // At least the header and the closing 03 must be there, or the data length computed by the write
  // methods would wrap below zero. For opcode 0x03 that is 4 + 1 = 5 bytes. A malformed frame is
  // noted as an error and gets no reply.
  if (frame.back() != kEtx || frame.size() < op->header + 1)
    return Error(
        FormatText("malformed frame of opcode %02X: %s", op->opcode, BinToHexStr(frame).c_str()));
  Answer((this->*op->apply)(frame));
}

void Device::Answer(std::string reply) {
  if (silent_) return;
  std::string line = config_.garbage + reply;
  // At least one piece, and no more pieces than bytes, so that none is empty.
  const std::size_t pieces = std::clamp<std::size_t>(config_.splitPieces, 1, line.size());
  const std::size_t size = line.size() / pieces;
  // The last piece takes the remainder: 10 bytes in 3 pieces go out as 3, 3 and 4.
  for (std::size_t i = 0; i < pieces; ++i)
    out_.push_back(i + 1 < pieces ? line.substr(i * size, size) : line.substr(i * size));
  ++repliesSent_;
  // The count matches only once, so a device woken by PortClosed does not fall silent again.
  if (config_.silentAfterReplies == repliesSent_) silent_ = true;
}

void Device::Error(std::string text) { errors_.push_back(std::move(text)); }

// Writes as flash does, without erasing. A write that would pass the end changes nothing; one onto
// used cells is carried out and reported once, with the number of such cells.
void Device::Program(std::string& memory, std::size_t address, std::string_view data,
                     const char* what) {
  if (address + data.size() > memory.size())
    return Error(
        FormatText("%s write at %06zX, %zu bytes: beyond the end", what, address, data.size()));
  std::size_t used = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    char& cell = memory[address + i];
    if (cell != '\xFF') ++used;
    // For example, F0 written over 3C leaves 30.
    cell = static_cast<char>(cell & data[i]);  // flash can only clear bits
  }
  if (used > 0)
    Error(FormatText("%s write at %06zX: %zu of %zu bytes not erased", what, address, used,
                     data.size()));
}

std::string Device::Version(std::string_view) { return "\x02\x01" + VersionText() + kEtx; }

std::string Device::Features(std::string_view) {
  return std::string{kStx, '\x0F', static_cast<char>(config_.feature1),
                     static_cast<char>(config_.feature2), kEtx};
}

std::string Device::ErasePage(std::string_view frame) {
  // Rounds down to the start of the page: with pages of 512 bytes, address 0x0345 gives 0x0200.
  // The min below keeps a page cut short by the end of the memory inside it.
  const std::size_t page = Word(frame, 2) / config_.erasePageSize * config_.erasePageSize;
  std::fill_n(app_.begin() + page, std::min<std::size_t>(config_.erasePageSize, kAppSize - page),
              '\xFF');
  return std::string(kAck);
}

std::string Device::WriteApp(std::string_view frame) {
  Program(app_, Word(frame, 2), frame.substr(kAppHeader, frame.size() - kAppHeader - 1), "app");
  return std::string(kAck);
}

// Both memories keep their contents, but a table not yet copied is lost. Behind an adapter the
// loader stops, and the adapter has to enable it again.
std::string Device::Reset(std::string_view) {
  ++resets_;
  loaderRunning_ = config_.entry == EntryWay::Direct;
  table_.assign(config_.erasePageSize, '\xFF');
  return std::string(kAck);
}

// Collects data in table_, a buffer of one page, until CopyTable puts it into the app memory. Data
// that would pass the page is reported and dropped, yet still acknowledged.
std::string Device::AssembleTable(std::string_view frame) {
  const std::size_t offset = Word(frame, 2);
  const std::string_view data = frame.substr(kAppHeader, frame.size() - kAppHeader - 1);
  if (offset + data.size() > table_.size())
    Error(
        FormatText("table data at offset %04zX, %zu bytes: beyond the page", offset, data.size()));
  else
    std::copy(data.begin(), data.end(), table_.begin() + offset);
  return std::string(kAck);
}

std::string Device::CopyTable(std::string_view frame) {
  const std::size_t page = Word(frame, 2) / config_.erasePageSize * config_.erasePageSize;
  const std::size_t size = std::min<std::size_t>(table_.size(), kAppSize - page);
  // Replaces the page outright instead of going through Program, so it needs no erase before it;
  // bytes never assembled become FF.
  std::copy_n(table_.begin(), size, app_.begin() + page);
  // Emptied so that the next table does not inherit bytes from this one.
  table_.assign(config_.erasePageSize, '\xFF');
  return std::string(kAck);
}

std::string Device::ExtErase(std::string_view frame) {
  const std::size_t address = DWord(frame, 2);
  // With an extSize of 0 every address ends here, and the fill below is not reached.
  if (address >= ext_.size()) {
    Error(FormatText("external erase at %08zX: beyond the end", address));
  } else {
    const std::size_t page = address / config_.extPageSize * config_.extPageSize;
    std::fill_n(ext_.begin() + page, std::min<std::size_t>(config_.extPageSize, ext_.size() - page),
                '\xFF');
  }
  return std::string(kAck);
}

std::string Device::ExtWrite(std::string_view frame) {
  Program(ext_, DWord(frame, 2), frame.substr(kExtHeader, frame.size() - kExtHeader - 1),
          "external");
  return std::string(kAck);
}

std::string Device::AdapterVersion() { return AdapterVersionLine(); }

std::string Device::DebugOn() {
  debugMode_ = true;
  return {};
}

std::string Device::DebugOff() {
  debugMode_ = false;
  return {};
}

// The empty reply makes ProcessAdapter send nothing, so the host gets no confirmation from the
// adapter.
std::string Device::LoaderOn() {
  StartLoader();
  return {};
}

std::string Device::OptoVersionAndLoaderOn() {
  StartLoader();
  return FormatText("\xFF\xF0Opto adapter V%02u\r\n", config_.adapterVersion);
}

// The sv literal carries the reply's two zero bytes into the string.
std::string Device::FactoryReset() { return std::string("\x01\x00\x11\x06\x00\x04"sv); }

}  // namespace tarnock::devsim
