// A window on a test platform: virtual clock, recording application, fixed port list, and
// the comm API the test brings (scripted or the simulated device).
#pragma once

#include <memory>

#include "Flash_MainUnit/Flash_MainUnit.h"
#include "support/fixed_ports.h"
#include "support/recording_app.h"

namespace tarnock::test {

struct TestWindow {
  TestWindow(CommApi& comm, VirtualClock& clock, std::vector<std::string> portNames = {"SIM"})
      : ports(std::move(portNames)), form(TForm1::Create({clock, app, comm, ports})) {}

  RecordingApp app;
  FixedPorts ports;
  std::unique_ptr<TForm1> form;
};

}  // namespace tarnock::test
