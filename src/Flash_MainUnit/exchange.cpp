// The command exchange: opening the port with the run's line settings, and one frame with
// its reply collected between a start and an end marker.
#include "Flash_MainUnit/Flash_MainUnit.h"
#include "Flash_MainUnit/line_timing.h"
#include "fSyncSer32/fSyncSer32.h"

namespace {

constexpr int32_t kDataBits = 8;
constexpr const char* kParity = "N";
constexpr int32_t kStopBits = 1;
constexpr int32_t kQueueBytes = 4096;
// The bits a byte costs on the line follow from these settings.
static_assert(tarnock::kBitsPerByte == 1 + kDataBits + kStopBits, "start, data and stop bits");

}  // namespace

uint16_t TForm1::COMM_Init(int32_t Baudrate) {
  Serial->SetPort(cbCOMPort->Text());
  Serial->SetBaudrate(Baudrate);
  Serial->SetDataBits(kDataBits);
  Serial->SetParity(kParity);
  Serial->SetStopBits(kStopBits);
  Serial->SetInQueue(kQueueBytes);
  Serial->SetOutQueue(kQueueBytes);
  Serial->SetReadTimeout(tarnock::kReadTimeoutMs);
  Serial->SetWriteTimeout(tarnock::kWriteTimeoutMs);
  const uint16_t result = Serial->Open();
  Serial->RTSCTSFlowControl(false);
  Pause(tarnock::kStepPauseMs);
  return result;
}

std::string TForm1::PortPath() const {
  return Serial->Port().empty() ? std::string("(no port selected)")
                                : platform_.comm.DevicePath(Serial->Port());
}

bool TForm1::NoteLostPort() {
  if (!Serial->PortLost()) return false;
  LostPort = PortPath();
  return true;
}

uint16_t TForm1::COMM_Release() {
  Serial->Close();
  return 0;
}

uint16_t TForm1::COMM_PerformCommand(const std::string& Frame, std::string& Reply,
                                     const std::string& StartMarker, const std::string& EndMarker,
                                     bool NoReply) {
  RxBuffer.clear();
  // Bytes still queued from earlier traffic are not purged: the first read collects them
  // and the marker search trims them away.
  if (Serial->Write(Frame) != tarnock::kSerialOk) {
    NoteLostPort();
    return 1;
  }
  if (NoReply) {
    platform_.clock.Sleep(tarnock::kNoReplyWaitMs);
    platform_.app.ProcessMessages();
    return 0;
  }

  const bool markersGiven = !StartMarker.empty() && !EndMarker.empty();
  const uint32_t t0 = GetTicks(platform_.clock);
  bool complete = false;
  std::string chunk;
  for (;;) {
    // Sampled before the read: the pass that starts past the time-out still reads and tests.
    const uint32_t now = GetTicks(platform_.clock);
    platform_.app.ProcessMessages();
    chunk.clear();
    if (Serial->Read(chunk) == tarnock::kSerialReadFailed) {
      // A port that has gone away answers no more: waiting out the time-out only delays the
      // run's end. Any other failing read returns at once, so it waits as long as a read of
      // silence would; no wait spins.
      if (NoteLostPort()) break;
      platform_.clock.Sleep(tarnock::kReadTimeoutMs);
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
    if (complete || TicksElapsed(t0, now) > tarnock::kReplyTimeoutMs) break;
  }
  if (!complete) return 2;
  Reply = RxBuffer;
  return 0;
}
