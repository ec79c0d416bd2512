// The rig's virtual machine: Debian's kernel under QEMU (software emulation), with an xHCI
// controller on which QEMU's FTDI USB serial adapter is plugged and unplugged through QEMU's
// monitor (QMP). The guest runs shell commands the host sends on its second serial port and
// answers there (see init).
#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnock::test {

// Why the rig could not start or lost its guest; the text says what to do.
struct RigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct GuestResult {
  int status = -1;
  std::string out;  // stdout and stderr together, line ends as "\n"
};

class Guest {
 public:
  // Builds the guest image in `imageDir` (the kernel package is fetched there once) with the
  // programs of `binDir` and the files of `filesDir` under /rig, then boots it; runtime files
  // (sockets, console log) go to `runDir`. Throws RigError when QEMU or the kernel package is
  // missing, or the guest is not up within its boot time.
  Guest(const std::filesystem::path& imageDir, const std::filesystem::path& binDir,
        const std::filesystem::path& filesDir, const std::filesystem::path& runDir);
  ~Guest();
  Guest(const Guest&) = delete;
  Guest& operator=(const Guest&) = delete;

  // Runs `command` with the guest's sh and returns what it printed and its exit status.
  // Throws RigError when no answer comes within `timeout`.
  GuestResult Run(const std::string& command,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Plugs an FTDI adapter `id` whose line is the pseudo-terminal `line` (the far end of a
  // simulator), with USB serial number `serial`, recording its USB traffic to `capture`.
  // With `newLine` false the adapter's line is the one it had before its unplug.
  void Plug(const std::string& id, const std::string& line, const std::string& serial,
            const std::filesystem::path& capture, bool newLine = true);
  // Pulls adapter `id` out of the guest's USB bus; returns once QEMU says it is gone.
  void Unplug(const std::string& id);
  // Lets go of adapter `id`'s line once it is unplugged.
  void DropLine(const std::string& id);

  // The console (kernel messages) so far, for a failure's message.
  std::string Console() const;

 private:
  nlohmann::json Qmp(const std::string& execute, const nlohmann::json& arguments = {});
  nlohmann::json QmpReply();
  std::string ReadUntil(int fd, std::string& buffer, const std::string& marker,
                        std::chrono::milliseconds timeout, const std::string& what);
  void Quit();
  // Sends `text` on the socket `fd` to `what`; a RigError that says why, and whether QEMU
  // still runs, when it cannot.
  void Send(int fd, const std::string& text, const std::string& what);

  std::filesystem::path runDir_;
  int qemu_ = -1;  // pid
  int agent_ = -1;
  int qmp_ = -1;
  std::string agentIn_, qmpIn_;
  std::vector<std::string> deleted_;  // devices QEMU reported gone, not yet waited for
};

}  // namespace tarnock::test
