// A comm API whose device is a script: each frame written is handed to a responder that
// says which bytes come back and when, in virtual time. For exchange and sequence tests
// that need exact control over reply timing; whole-device behaviour lives in the simulator.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fDateTime/fDateTime.h"
#include "fSyncSer32/comm_api.h"

namespace tarnock::test {

// Bytes that arrive `afterMs` after the frame was written.
struct Chunk {
  uint32_t afterMs;
  std::string bytes;
};

class ScriptedComm final : public CommApi {
 public:
  using Responder = std::function<std::vector<Chunk>(const std::string& frame)>;

  ScriptedComm(VirtualClock& clock, Responder responder)
      : clock_(clock), responder_(std::move(responder)) {}

  // Every frame written, in order.
  std::vector<std::string> frames;
  // Port state the host set last.
  CommState state;
  // Names that CreateFile accepts; any other fails.
  std::vector<std::string> openablePorts = {"SIM"};
  bool failWrites = false;
  // Reads fail from now on: as on a port that has gone away, or for a reason that says
  // nothing about the port.
  enum class ReadFailure { None, PortLost, Other };
  ReadFailure failReads = ReadFailure::None;
  int reads = 0;  // ReadFile calls
  bool open = false;
  int opens = 0;

  // Queues bytes that arrive `afterMs` from now, outside any frame.
  void Inject(uint32_t afterMs, std::string bytes);

  std::string DevicePath(const std::string& port) override { return port; }
  CommHandle CreateFile(const std::string& devicePath) override;
  bool SetupComm(CommHandle, uint32_t, uint32_t) override { return true; }
  bool GetCommState(CommHandle, CommState& s) override {
    s = state;
    return true;
  }
  bool BuildCommDCB(const std::string& settings, CommState& s) override;
  bool SetCommState(CommHandle, const CommState& s) override {
    state = s;
    return true;
  }
  bool SetCommTimeouts(CommHandle, const CommTimeouts& t) override {
    timeouts_ = t;
    return true;
  }
  bool PurgeComm(CommHandle, uint32_t) override { return true; }
  bool ReadFile(CommHandle, void* buffer, uint32_t size, uint32_t& got) override;
  bool WriteFile(CommHandle, const void* data, uint32_t size, uint32_t& written) override;
  bool CloseHandle(CommHandle) override {
    open = false;
    return true;
  }
  std::string LastErrorText() override { return "no such port"; }
  bool LastFailureLostPort() override { return failReads == ReadFailure::PortLost; }

 private:
  struct Pending {
    uint32_t due;
    std::string bytes;
  };
  VirtualClock& clock_;
  Responder responder_;
  CommTimeouts timeouts_;
  std::vector<Pending> pending_;
};

// Answers every loader frame with 02 06 03 at once, and nothing else.
std::vector<Chunk> AckLoaderFrames(const std::string& frame);

// Byte string from hex text: "02 01 00" (blanks ignored).
std::string Bin(const std::string& hex);

}  // namespace tarnock::test
