#include "devsim/sim_comm.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "link/line_timing.h"

namespace tarnock::devsim {

namespace {

constexpr CommHandle kSimHandle = 7;
constexpr uint32_t kPortDefaultBaud = 9600;

}  // namespace

SimComm::SimComm(Device& device, VirtualClock& clock, std::string port)
    : device_(device),
      clock_(clock),
      port_(std::move(port)),
      startTick_(clock.Ticks()),
      adapter_(std::chrono::milliseconds(device.Config().latencyTimerMs)) {
  state_.BaudRate = kPortDefaultBaud;
  state_.Flags = dcb::fBinary;
}

std::string SimComm::DevicePath(const std::string& port) {
  return port.find('/') == std::string::npos ? "/dev/" + port : port;
}

CommHandle SimComm::CreateFile(const std::string& devicePath) {
  if (devicePath != DevicePath(port_)) {
    lastError_ = "no such device";
    return kInvalidCommHandle;
  }
  if (device_.Unplugged()) {
    lastError_ = "no such device (unplugged)";
    return kInvalidCommHandle;
  }
  if (open_) {
    lastError_ = "device busy";
    return kInvalidCommHandle;
  }
  open_ = true;
  ++opens_;
  return kSimHandle;
}

bool SimComm::Valid(CommHandle h) {
  if (open_ && h == kSimHandle) return true;
  lastError_ = "bad handle";
  return false;
}

bool SimComm::SetupComm(CommHandle h, uint32_t, uint32_t) { return Valid(h); }

bool SimComm::GetCommState(CommHandle h, CommState& state) {
  if (!Valid(h)) return false;
  state = state_;
  return true;
}

bool SimComm::BuildCommDCB(const std::string& settings, CommState& state) {
  if (ApplyCommSettings(settings, state)) return true;
  lastError_ = "settings not understood: " + settings;
  return false;
}

bool SimComm::SetCommState(CommHandle h, const CommState& state) {
  if (!Valid(h)) return false;
  state_ = state;
  return true;
}

bool SimComm::SetCommTimeouts(CommHandle h, const CommTimeouts& timeouts) {
  if (!Valid(h)) return false;
  timeouts_ = timeouts;
  return true;
}

bool SimComm::PurgeComm(CommHandle h, uint32_t flags) {
  if (!Valid(h)) return false;
  if (flags & PURGE_RXCLEAR) DiscardReplies();
  return true;
}

bool SimComm::ReadFile(CommHandle h, void* buffer, uint32_t size, uint32_t& got) {
  got = 0;
  lost_ = false;
  if (!Valid(h)) return false;
  device_.LineIdle();  // the host reads: the line has gone quiet after its last burst
  if (device_.Config().latencyTimerMs != 0) {
    FeedAdapter();
    if (!taken_.empty() || adapter_.DueAt()) {
      ReadThroughAdapter(buffer, size, got);
      return true;
    }
  }
  if (!device_.HasOutput()) {
    if (device_.Unplugged()) {
      lastError_ = "device unplugged";
      lost_ = true;
      return false;
    }
    clock_.Advance(timeouts_.ReadTotalTimeoutConstant);
    return true;
  }
  // Everything waiting, as a driver hands it over; the pieces of a split reply one per read.
  const bool split = device_.Config().splitPieces > 1;
  do {
    const std::string piece = device_.TakeOutput(size - got);
    std::memcpy(static_cast<char*>(buffer) + got, piece.data(), piece.size());
    got += static_cast<uint32_t>(piece.size());
  } while (!split && got < size && device_.HasOutput());
  PassLineTime(got);
  return true;
}

bool SimComm::WriteFile(CommHandle h, const void* data, uint32_t size, uint32_t& written) {
  written = 0;
  lost_ = false;
  if (!Valid(h)) return false;
  if (device_.Unplugged()) {
    lastError_ = "device unplugged";
    lost_ = true;
    return false;
  }
  if (clock_.Ticks() != lastBurstTick_) device_.LineIdle();
  device_.Receive(std::string_view(static_cast<const char*>(data), size), Line());
  written = size;
  PassLineTime(size);
  lastBurstTick_ = clock_.Ticks();
  if (device_.Config().latencyTimerMs != 0) FeedAdapter();
  return true;
}

bool SimComm::CloseHandle(CommHandle h) {
  if (!Valid(h)) return false;
  open_ = false;
  DiscardReplies();
  device_.PortClosed();
  return true;
}

bool SimComm::ClearCommError(CommHandle h) {
  lost_ = false;
  if (!Valid(h)) return false;
  if (!device_.Unplugged() || RepliesPending()) return true;
  lastError_ = "device unplugged";
  lost_ = true;
  return false;
}

bool SimComm::RepliesPending() const {
  return device_.HasOutput() || !taken_.empty() || adapter_.DueAt().has_value();
}

AdapterLatency SimComm::LatencyTimer(CommHandle h) {
  if (!Valid(h) || device_.Config().latencyTimerMs == 0) return {};
  return {device_.Config().latencyTimerMs, "start tarnock-devsim with --adapter-latency 1"};
}

void SimComm::DiscardReplies() {
  device_.DiscardOutput();
  adapter_.Discard();
  taken_.clear();
}

UsbAdapter::Time SimComm::Now() const {
  return std::chrono::milliseconds(clock_.Ticks() - startTick_);
}

std::chrono::nanoseconds SimComm::LineTime(std::size_t bytes) const {
  if (!device_.Config().pacing || state_.BaudRate == 0) return {};
  return std::chrono::nanoseconds(static_cast<int64_t>(bytes) * kBitsPerByte * 1'000'000'000 /
                                  state_.BaudRate);
}

void SimComm::FeedAdapter() {
  while (device_.HasOutput()) {
    const std::string piece = device_.TakeOutput(SIZE_MAX);
    lineFree_ = std::max(Now(), lineFree_) + LineTime(piece.size());
    adapter_.Arrive(lineFree_, piece);
  }
}

void SimComm::ReadThroughAdapter(void* buffer, uint32_t size, uint32_t& got) {
  if (taken_.empty()) {
    const UsbAdapter::Time due = *adapter_.DueAt();
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Now());
    if (wait.count() > timeouts_.ReadTotalTimeoutConstant) {
      clock_.Advance(timeouts_.ReadTotalTimeoutConstant);
      return;
    }
    if (wait.count() > 0) clock_.Advance(static_cast<uint32_t>(wait.count()));
    taken_ = adapter_.Take(Now());
  }
  got = static_cast<uint32_t>(std::min<std::size_t>(size, taken_.size()));
  std::memcpy(buffer, taken_.data(), got);
  taken_.erase(0, got);
}

LineSettings SimComm::Line() const {
  return {state_.BaudRate, (state_.Flags & dcb::fOutxCtsFlow) != 0};
}

void SimComm::PassLineTime(std::size_t bytes) {
  if (!device_.Config().pacing || state_.BaudRate == 0) return;
  // Kept in bit-milliseconds so that no fraction of a byte time is lost between transfers.
  owedBitMs_ += bytes * kBitsPerByte * 1000u;
  clock_.Advance(static_cast<uint32_t>(owedBitMs_ / state_.BaudRate));
  owedBitMs_ %= state_.BaudRate;
}

}  // namespace tarnock::devsim
