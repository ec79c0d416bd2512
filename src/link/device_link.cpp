// The command exchange: opening the port with the run's line settings, and one frame with
// its reply collected between a start and an end marker.
#include "link/device_link.h"

#include "fSyncSer32/comm_api.h"
#include "fSyncSer32/fSyncSer32.h"
#include "link/line_timing.h"

namespace tarnock {
namespace {

constexpr int32_t kDataBits = 8;
constexpr const char* kParity = "N";
constexpr int32_t kStopBits = 1;
constexpr int32_t kQueueBytes = 4096;
// The bits a byte costs on the line follow from these settings.
static_assert(kBitsPerByte == 1 + kDataBits + kStopBits, "start, data and stop bits");

}  // namespace

DeviceLink::DeviceLink(Clock& clock, CommApi& comm, const CancelToken& cancel,
                       std::function<void()> pump)
    : clock_(clock),
      comm_(comm),
      cancel_(cancel),
      pump_(std::move(pump)),
      serial_(std::make_unique<TSyncSer32>(comm)) {}

// The port is closed before its object goes, as its owner must.
DeviceLink::~DeviceLink() { serial_->Close(); }

void DeviceLink::Pause(uint32_t ms) {
  const uint32_t start = GetTicks(clock_);
  uint32_t now;
  do {
    cancel_.Check();
    // A device that has gone answers nothing the pause waits for.
    if (CheckLost()) return;
    now = GetTicks(clock_);
    Pump();
    clock_.Sleep(1);
  } while (TicksElapsed(start, now) <= ms);
}

uint16_t DeviceLink::COMM_Init(int32_t Baudrate) {
  serial_->SetPort(port_);
  serial_->SetBaudrate(Baudrate);
  serial_->SetDataBits(kDataBits);
  serial_->SetParity(kParity);
  serial_->SetStopBits(kStopBits);
  serial_->SetInQueue(kQueueBytes);
  serial_->SetOutQueue(kQueueBytes);
  serial_->SetReadTimeout(kReadTimeoutMs);
  serial_->SetWriteTimeout(kWriteTimeoutMs);
  const uint16_t result = serial_->Open();
  serial_->RTSCTSFlowControl(false);
  Pause(kStepPauseMs);
  return result;
}

std::string DeviceLink::PortPath() const {
  return serial_->Port().empty() ? std::string("(no port selected)")
                                 : comm_.DevicePath(serial_->Port());
}

bool DeviceLink::CheckLost() {
  if (Lost()) return true;
  if (!serial_->Active() || !serial_->CheckLost()) return false;
  lostPort_ = PortPath();
  // Released at once: the system can give the name to the device when it comes back.
  serial_->Close();
  return true;
}

uint16_t DeviceLink::COMM_Release() {
  serial_->Close();
  return 0;
}

uint16_t DeviceLink::COMM_PerformCommand(const std::string& Frame, std::string& Reply,
                                         const std::string& StartMarker,
                                         const std::string& EndMarker, bool NoReply) {
  RxBuffer.clear();
  if (Lost()) return 1;
  // Bytes still queued from earlier traffic are not purged: the first read collects them
  // and the marker search trims them away.
  if (serial_->Write(Frame) != kSerialOk) {
    CheckLost();
    return 1;
  }
  if (NoReply) {
    cancel_.Check();
    clock_.Sleep(kNoReplyWaitMs);
    Pump();
    return 0;
  }

  const bool markersGiven = !StartMarker.empty() && !EndMarker.empty();
  const uint32_t t0 = GetTicks(clock_);
  bool complete = false;
  std::string chunk;
  for (;;) {
    cancel_.Check();
    // Sampled before the read: the pass that starts past the time-out still reads and tests.
    const uint32_t now = GetTicks(clock_);
    Pump();
    chunk.clear();
    if (serial_->Read(chunk) == kSerialReadFailed) {
      // A port that has gone away answers no more: waiting out the time-out only delays the
      // run's end. Any other failing read returns at once, so it waits as long as a read of
      // silence would; no wait spins.
      if (CheckLost()) break;
      clock_.Sleep(kReadTimeoutMs);
    }
    RxBuffer += chunk;
    if (markersGiven) {
      // Both positions are taken before trimming: an end marker among stray bytes ahead of
      // the start marker fails this pass, and the next pass tests the trimmed buffer.
      const size_t p = RxBuffer.find(StartMarker);
      const size_t q = RxBuffer.find(EndMarker);
      if (p != std::string::npos && p > 0) RxBuffer.erase(0, p);
      complete = p != std::string::npos && q != std::string::npos && p < q;
    }
    if (complete || TicksElapsed(t0, now) > kReplyTimeoutMs) break;
  }
  if (!complete) return 2;
  Reply = RxBuffer;
  return 0;
}

}  // namespace tarnock
