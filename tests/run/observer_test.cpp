// What a run tells its observer, in order: the only way a face other than the window learns
// what happens.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "run/run_observer.h"
#include "support/flash_file.h"
#include "support/sim_rig.h"

namespace tarnock::test {
namespace {

// One line per call; the gauge's moves are kept apart, as they are many.
class Recorder final : public RunObserver {
 public:
  std::vector<std::string> calls;
  std::vector<int> gauge;

  void Status(const std::string& text, int gauge, int percent) override {
    calls.push_back("status " + text + " @" + std::to_string(gauge) + " " +
                    std::to_string(percent) + "%");
  }
  void Progress(int value, int) override { gauge.push_back(value); }
  void ProjectLoaded(const std::string& name) override { calls.push_back("project " + name); }
  void LoaderAnswered(uint16_t mode) override { calls.push_back("loader " + std::to_string(mode)); }
  void DeviceFound(const DeviceVersions& d) override {
    calls.push_back("device " + d.loader + "|" + d.product + "|" + d.variant + "|" + d.software);
  }
  void Message(MessageKind kind, const std::string& text, const std::string& detail) override {
    calls.push_back(std::string(kind == MessageKind::Error ? "error " : "information ") + text +
                    (detail.empty() ? "" : " / " + detail));
  }
  void Finished(const RunOutcome& outcome) override {
    calls.push_back("finished " + std::to_string(outcome.code) +
                    (outcome.conversionError ? " conversion" : ""));
  }
};

// The calls from the first that starts with `prefix` on.
std::vector<std::string> From(const std::vector<std::string>& calls, const std::string& prefix) {
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind(prefix, 0) == 0) return {calls.begin() + static_cast<long>(i), calls.end()};
  }
  return {};
}

struct ObserverTest : ::testing::Test {
  void Run(const FlashFile& file, devsim::DeviceConfig device = {}) {
    file.Save(cwd.path() / "FLASH.DAT");
    rig = std::make_unique<SimRig>(std::move(device));
    rig->form.Observe(recorder);
    rig->form.bCOMSelect_NextClick();
  }
  TempCwd cwd;
  std::unique_ptr<SimRig> rig;
  Recorder recorder;
};

TEST_F(ObserverTest, ASuccessfulRunIsToldStepByStep) {
  Run(FlashFile::Sample());
  const std::vector<std::string> head(recorder.calls.begin(), recorder.calls.begin() + 11);
  EXPECT_EQ(head, (std::vector<std::string>{
                      "status Initialization @10 1%",
                      "project Demo Meter 1.2",
                      "status Flashloader enable: @20 2%",
                      "status Flashloader enable: [05] Port open @20 2%",
                      "status Flashloader enable: [05] Wait... @20 2%",
                      "status Flashloader enable: [05] Get version @20 2%",
                      "loader 5",
                      "status Flashloader enable: Done @20 2%",
                      "status Software check: @30 3%",
                      "status Software check: Get Version @30 3%",
                      "device 03|1234|01|01",
                  }));
  EXPECT_EQ(From(recorder.calls, "information"),
            (std::vector<std::string>{"information Flash was successful", "finished 0"}));
  // The gauge only moves forward, and ends full.
  ASSERT_FALSE(recorder.gauge.empty());
  EXPECT_TRUE(std::is_sorted(recorder.gauge.begin(), recorder.gauge.end()));
  EXPECT_EQ(recorder.gauge.front(), 10);
  EXPECT_EQ(recorder.gauge.back(), 1000);
  EXPECT_EQ(rig->device.AppMemory(), SampleAppMemory());
}

TEST_F(ObserverTest, ARefusedFileIsToldWithItsProblemsAndNoProjectOrDevice) {
  FlashFile file = FlashFile::Sample();
  file.Set("Device", "ErasePageSize", "0");
  Run(file);
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{
                "status Initialization @10 1%",
                "error Tarnock (00202): Error while reading file: flash.dat / the erase page size "
                "is 0 bytes, but areas 1 to 3 have lines\n",
                "finished 202",
            }));
  EXPECT_TRUE(rig->device.Frames().empty());
}

TEST_F(ObserverTest, AFailedActivationIsToldWithHowEachModeEnded) {
  devsim::DeviceConfig device;
  device.baud = 19200;  // neither listed mode's rate
  FlashFile file = FlashFile::Sample();
  file.Set("Device", "EnableModes", "0905");
  Run(file, device);
  EXPECT_EQ(From(recorder.calls, "status Flashloader enable: Done"),
            (std::vector<std::string>{
                "status Flashloader enable: Done @20 2%",
                "error Tarnock (00203): Flashloader activation failed. Please try again / mode 09: "
                "no answer from the loader\nmode 05: no answer from the loader\n",
                "finished 203",
            }));
  for (const std::string& call : recorder.calls) {
    EXPECT_NE(call.rfind("device", 0), 0u) << call;
    EXPECT_NE(call.rfind("loader", 0), 0u) << call;
  }
}

TEST_F(ObserverTest, ATextThatIsNoNumberEndsTheRunAsAConversionError) {
  FlashFile file = FlashFile::Sample();
  file.Set("Flash", "Require_Product", "12x4");
  Run(file);
  EXPECT_EQ(From(recorder.calls, "error"),
            (std::vector<std::string>{"error '12x4' is not a valid integer value",
                                      "finished 0 conversion"}));
}

}  // namespace
}  // namespace tarnock::test
