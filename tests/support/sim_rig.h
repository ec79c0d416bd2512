// A window wired to the simulated device in virtual time: a whole run in milliseconds.
#pragma once

#include "devsim/device.h"
#include "devsim/sim_comm.h"
#include "fBin/fBin.h"
#include "support/window.h"

namespace tarnock::test {

struct SimRig {
  explicit SimRig(devsim::DeviceConfig config = {}) : device(std::move(config)) {}

  // The loader frames the device took in, as hex, without the adapter frames.
  std::vector<std::string> FramesHex() const {
    std::vector<std::string> hex;
    for (const std::string& f : device.Frames()) hex.push_back(BinToHexStr(f));
    return hex;
  }

  VirtualClock clock;
  devsim::Device device;
  devsim::SimComm comm{device, clock, "ttySIM0"};
  TestWindow window{comm, clock, {"ttySIM0"}};
  TForm1& form = *window.form;
};

}  // namespace tarnock::test
