// The run without a window: given a clock, a comm API, a port, a file and an observer, it
// returns its outcome; cancelled wherever it waits, it releases the port and still says it
// finished.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devsim/device.h"
#include "devsim/sim_comm.h"
#include "image/results.h"
#include "run/run.h"
#include "support/flash_file.h"

namespace tarnock::test {
namespace {

// Puts a whole run through simulated hardware, with no window involved. Each round makes a Rig,
// which ties a virtual clock, a simulated device, a comm API on top of both and an observer to one
// Run. It then compares the returned outcome with what the observer heard and with the state in
// which device and port are left. One test goes through runs that end by themselves, the other
// cancels from inside the status callback at chosen points.
constexpr const char* kPort = "ttySIM0";

// Keeps what the run told, and cancels it once it shows `cancelAt`.
class Heard final : public RunObserver {
 public:
  explicit Heard(std::string cancelAt = "") : cancelAt_(std::move(cancelAt)) {}
  std::atomic<bool> cancel{false};
  std::vector<std::string> messages;
  std::vector<RunOutcome> finished;
  int statusesAfterCancel = 0;

 private:
  void Status(const std::string& text, int, int) override {
    // Counts before the comparison below, so the status that triggers the cancel is not itself
    // counted; only a later one raises the number.
    if (cancel.load()) ++statusesAfterCancel;
    if (text == cancelAt_) cancel.store(true);
  }
  void Message(MessageKind, const std::string& text, const std::string&) override {
    messages.push_back(text);
  }
  void Finished(const RunOutcome& outcome) override { finished.push_back(outcome); }
  const std::string cancelAt_;
};

// The members are built in the order they are declared, whatever the initializer list says: comm
// is made from device and clock, so both must stay above it.
struct Rig {
  explicit Rig(devsim::DeviceConfig config = {}, std::string cancelAt = "")
      : device(std::move(config)), heard(std::move(cancelAt)) {}
  RunOutcome Execute() {
    Run run(clock, comm, heard, CancelToken(heard.cancel));
    return run.Execute(kPort, {});
  }
  VirtualClock clock;
  devsim::Device device;
  devsim::SimComm comm{device, clock, kPort};
  Heard heard;
};

TEST(RunAloneTest, EachWayARunEndsIsItsOutcome) {
  const struct {
    const char* name;
    std::function<void(devsim::DeviceConfig&)> device;
    bool file;
    uint16_t code;
    // Set by a successful activation and kept when a later step fails: the mismatch and the
    // unplugged case still report 5, while a silent device leaves 0.
    uint16_t enableMode;
    const char* product;  // as the device told it; "": it was never asked
    std::vector<std::string> activationLog;
    const char* lostPort;
    std::string message;
  } cases[] = {
      {"flashed",
       [](devsim::DeviceConfig&) {},
       true,
       0,
       5,
       "1234",
       {"mode 05: the loader answered at 115200 baud"},
       "",
       "Flash was successful"},
      {"no flash file",
       [](devsim::DeviceConfig&) {},
       false,
       kCannotOpenFile,
       0,
       "",
       {},
       "",
       RunResultText(kCannotOpenFile)},
      {"another product",
       [](devsim::DeviceConfig& c) { c.product = 999; },
       true,
       kProductMismatch,
       5,
       "0999",
       {"mode 05: the loader answered at 115200 baud"},
       "",
       RunResultText(kProductMismatch)},
      {"silent device",
       [](devsim::DeviceConfig& c) { c.silentAfterReplies = 0; },
       true,
       kActivationFailed,
       0,
       "",
       {"mode 05: no answer from the loader"},
       "",
       RunResultText(kActivationFailed)},
      {"unplugged while programming",
       [](devsim::DeviceConfig& c) { c.unplugAfterFrames = 6; },
       true,
       kFlashFailed,
       5,
       "1234",
       {"mode 05: the loader answered at 115200 baud"},
       "/dev/ttySIM0",
       RunResultText(kFlashFailed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory each time keeps the FLASH.DAT of the first case out of the second, which
    // needs the open to fail.
    TempCwd cwd;
    if (c.file) FlashFile::Sample().Save("FLASH.DAT");
    devsim::DeviceConfig config;
    c.device(config);
    Rig rig(config);
    const RunOutcome outcome = rig.Execute();

    EXPECT_EQ(outcome.code, c.code);
    EXPECT_FALSE(outcome.conversionError);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.enableMode, c.enableMode);
    EXPECT_EQ(outcome.device ? outcome.device->product : "", c.product);
    EXPECT_EQ(outcome.activationLog, c.activationLog);
    EXPECT_EQ(outcome.lostPort, c.lostPort);
    EXPECT_EQ(rig.heard.messages, std::vector<std::string>{c.message});
    // Stops here when the count is wrong, because the next line reads element 0.
    ASSERT_EQ(rig.heard.finished.size(), 1u);
    EXPECT_EQ(rig.heard.finished[0].code, c.code);
    EXPECT_FALSE(rig.comm.IsOpen());
    if (c.code == 0) {
      // Compared as a bool, so that a mismatch does not print two whole memory images.
      EXPECT_TRUE(rig.device.AppMemory() == SampleAppMemory());
      EXPECT_TRUE(rig.device.ExtFlash() == SampleExtFlash());
    }
  }
}

TEST(RunAloneTest, ACancelledRunReleasesThePortAndSaysItFinished) {
  // A pause, the activation's wait for the loader, programming's exchanges, the last step.
  const char* const points[] = {"Initialization", "Flashloader enable: [05] Get version",
                                "Application: ERASE", "Flash: WRITE (BB)", "Check..."};
  for (const char* point : points) {
    SCOPED_TRACE(point);
    TempCwd cwd;
    FlashFile::Sample().Save("FLASH.DAT");
    Rig rig({}, point);
    const RunOutcome outcome = rig.Execute();

    // Also shows that the point was reached: a text the run never displays would let it end
    // uncancelled.
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.conversionError);
    ASSERT_EQ(rig.heard.finished.size(), 1u);
    EXPECT_TRUE(rig.heard.finished[0].cancelled);
    // front() is evaluated only when the check fails, and then there is a message to show.
    EXPECT_TRUE(rig.heard.messages.empty()) << rig.heard.messages.front();
    EXPECT_EQ(rig.heard.statusesAfterCancel, 0);
    EXPECT_FALSE(rig.comm.IsOpen());
    EXPECT_EQ(rig.device.Resets(), 0u);  // cancelled before its reset
  }
}

}  // namespace
}  // namespace tarnock::test
