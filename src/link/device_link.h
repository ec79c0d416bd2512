// The device link: the serial port to one device, the command exchange over it and the
// command set, with the clock every wait goes by. It knows nothing of a window: whoever runs
// it gives it the port's name, the clock, the comm API, a message pump and a cancel token.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fDateTime/fDateTime.h"
#include "link/cancel.h"

class TSyncSer32;

namespace tarnock {
class CommApi;

class DeviceLink {
 public:
  // `pump` keeps a window's messages going while the link waits (nothing for a console).
  // Every argument must outlive the link.
  DeviceLink(Clock& clock, CommApi& comm, const CancelToken& cancel,
             std::function<void()> pump = {});
  ~DeviceLink();  // closes the port

  // The port the next COMM_Init opens.
  void SetPort(const std::string& name) { port_ = name; }
  TSyncSer32& Serial() { return *serial_; }
  const TSyncSer32& Serial() const { return *serial_; }
  Clock& clock() { return clock_; }
  // What the last exchange received.
  std::string RxBuffer;

  // Waits `ms` while the pump runs, as fDateTime's Pause does, watching the open port: it
  // returns at once when the port is lost (LostPort), or has been since ForgetLostPort. Throws
  // RunCancelled once the token is cancelled.
  void Pause(uint32_t ms);

  // Opens the port given by SetPort with the run's line settings at `Baudrate`, switches
  // RTS/CTS off and pauses kStepPauseMs, whatever the open gave. Returns the open's code.
  uint16_t COMM_Init(int32_t Baudrate);
  // Closes the port; always 0.
  uint16_t COMM_Release();
  // Writes `Frame`; unless `NoReply`, polls until `StartMarker` stands before `EndMarker` in
  // RxBuffer or more than kReplyTimeoutMs have passed. 0 success (Reply := RxBuffer from the
  // start marker on); 1 the frame was not written (at once, nothing sent, once the port is
  // lost); 2 no complete reply (at once when the port is lost while it waits). Reply is
  // written only on 0 with a reply awaited. Throws RunCancelled once the token is cancelled.
  uint16_t COMM_PerformCommand(const std::string& Frame, std::string& Reply,
                               const std::string& StartMarker, const std::string& EndMarker,
                               bool NoReply);

  // The port's device path for detail lines, or "(no port selected)".
  std::string PortPath() const;
  // The port (as PortPath names it) that was found gone since ForgetLostPort, by a read, a
  // write or a wait; empty when none was lost. The port is closed the moment it is found gone,
  // and until ForgetLostPort every wait and exchange of the link returns at once.
  const std::string& LostPort() const { return lostPort_; }
  bool Lost() const { return !lostPort_.empty(); }
  // Lost(), or else whether the open port is found gone now (a read or write found it so, or
  // the system says so when asked), in which case it becomes the lost port.
  bool CheckLost();
  void ForgetLostPort() { lostPort_.clear(); }

  // The command set (commands.cpp): each one exchange; the result is the exchange's code.
  uint16_t COMM_FL_GetVersion(std::string& reply);
  uint16_t COMM_FL_GetFeatures(std::string& reply);
  uint16_t COMM_FL_ErasePage(uint16_t address);
  uint16_t COMM_FL_WriteBytesAtAdress(uint16_t address, const std::string& data);
  uint16_t COMM_FL_ResetDevice();
  uint16_t COMM_FL_AssembleInterruptTable(uint16_t offset, const std::string& data);
  uint16_t COMM_FL_CopyIntTableToCodemem(uint16_t address);
  uint16_t COMM_FL_WriteBigBlockBytesAtAdress(uint16_t address, const std::string& data);
  uint16_t COMM_FL_FlashWriteAtAdress(uint32_t address, const std::string& data);
  uint16_t COMM_FL_FlashBigBlockWriteAtAdress(uint32_t address, const std::string& data);
  uint16_t COMM_FL_FlashErasePage(uint32_t address);
  uint16_t COMM_FL_WriteSuperBigBlockBytesAtAdress(uint16_t address, const std::string& data);
  uint16_t COMM_BTAdapter_GetVersion(std::string& reply);
  uint16_t COMM_BTAdapter_DebugModeEnable(std::string& reply);
  uint16_t COMM_BTAdapter_DebugModeDisable(std::string& reply);
  uint16_t COMM_BTAdapter_FlashloaderEnable(std::string& reply);
  uint16_t COMM_BTAdapter_FlashloaderEnable8047(std::string& reply);
  uint16_t COMM_Corvane_FlashloaderEnable(std::string& reply);
  uint16_t COMM_Corvane_FactoryReset();
  uint16_t COMM_BTOptoAdapter_GetVersion(std::string& reply);
  uint16_t COMM_BTOptoAdapter_FlashloaderEnable(std::string& reply);
  uint16_t COMM_Vantor_FlashloaderEnable(std::string& reply);

 private:
  void Pump() {
    if (pump_) pump_();
  }
  // Sends a flashloader frame awaiting 02 ... 03; the reply is dropped.
  uint16_t SendLoaderFrame(const std::string& frame);
  // Sends a frame awaiting start ... end; `reply` gets the exchange's reply (empty on failure).
  uint16_t SendQuery(std::string_view frame, std::string_view start, std::string_view end,
                     std::string& reply);
  // Sends a frame that gets no answer; `reply` is set empty.
  uint16_t SendNoReply(std::string_view frame, std::string& reply);

  Clock& clock_;
  CommApi& comm_;
  const CancelToken& cancel_;
  std::function<void()> pump_;
  std::unique_ptr<TSyncSer32> serial_;
  std::string port_;
  std::string lostPort_;
};

}  // namespace tarnock
