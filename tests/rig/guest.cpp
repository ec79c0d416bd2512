/*
 * Boots a small Linux guest in QEMU and lets a test run commands in it and plug USB serial devices
 * in and out. The constructor builds the image, starts QEMU, connects to two sockets and waits for
 * the guest's ready line; from then on commands go through the agent socket and device changes
 * through QEMU's monitor (QMP). Both work by one request and one answer at a time, and what was
 * read beyond an answer stays in a buffer per socket. A late answer becomes a RigError that quotes
 * the guest's console, and Quit ends QEMU.
 */
#include "rig/guest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace tarnock::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Debian's kernel and udev come up in 4-7 s under software emulation on an idle machine; a
// machine busy with a parallel build takes several times that.
constexpr auto kBootTime = std::chrono::seconds(120);
constexpr auto kQemuStart = std::chrono::seconds(10);  // its sockets listening
constexpr auto kQmpReply = std::chrono::seconds(10);
constexpr auto kQuitWait = std::chrono::seconds(5);
constexpr const char* kQemu = "qemu-system-x86_64";
// The agent ends the output of a command with this and the exit status, as in "@@rig 0". A command
// whose own output holds it would be cut off there.
constexpr const char* kAgentEnd = "@@rig ";

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The last `count` lines of `text`.
std::string Tail(const std::string& text, int count) {
  std::size_t at = text.size();
  for (int n = 0; n <= count && at != std::string::npos && at > 0; ++n)
    at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at + 1);
}

// Starts `args` with its output in `log`; the pid, or -1 with `error` set.
int Spawn(const std::vector<std::string>& args, const std::filesystem::path& log, int& error) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the opening of descriptor 1, as the steps run in the order they were added; stderr
  // then shares the log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// True when `program` is on the PATH.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Connects to QEMU's socket `path` once QEMU listens there; -1 when QEMU ends or never does.
int Connect(const std::filesystem::path& path, int qemu) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  for (const auto end = Clock::now() + kQemuStart; Clock::now() < end;) {
    // A new socket for each try, as POSIX leaves the state of one whose connect failed
    // unspecified.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    if (waitpid(qemu, nullptr, WNOHANG) == qemu) return -1;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return -1;
}

}  // namespace

Guest::Guest(const std::filesystem::path& imageDir, const std::filesystem::path& binDir,
             const std::filesystem::path& filesDir, const std::filesystem::path& runDir)
    : runDir_(runDir) {
  if (!OnPath(kQemu)) {
    throw RigError(std::string("no ") + kQemu +
                   " on the PATH: install the Debian package qemu-system-x86");
  }
  const std::string build = std::string(TARNOCK_RIG_SOURCE) + "/make_guest.sh '" +
                            imageDir.string() + "' '" + binDir.string() + "' '" +
                            filesDir.string() + "' 2>'" + (runDir / "build.log").string() + "'";
  if (std::system(build.c_str()) != 0) throw RigError(ReadText(runDir / "build.log"));

  const auto console = runDir / "console.log";
  const auto agent = runDir / "agent.sock";
  const auto qmp = runDir / "qmp.sock";
  // Software emulation (TCG) on purpose: the rig must not depend on the host's virtualizer.
  int error = 0;
  // The order of the -serial options counts: the first is ttyS0, where the kernel command line
  // puts the console, and the second carries the agent. With panic=-1 a kernel panic reboots at
  // once and -no-reboot turns that into QEMU's end, so a dead guest closes its sockets instead of
  // running out the timeout. The id xhci gives the bus xhci.0 that Plug uses.
  qemu_ = Spawn({kQemu,
                 "-accel",
                 "tcg",
                 "-m",
                 "256",
                 "-nodefaults",
                 "-no-user-config",
                 "-display",
                 "none",
                 "-no-reboot",
                 "-kernel",
                 (imageDir / "vmlinuz").string(),
                 "-initrd",
                 (imageDir / "initramfs.cpio").string(),
                 "-append",
                 "console=ttyS0 quiet panic=-1",
                 "-chardev",
                 "file,id=console,path=" + console.string(),
                 "-serial",
                 "chardev:console",
                 "-chardev",
                 "socket,id=agent,server=on,wait=off,path=" + agent.string(),
                 "-serial",
                 "chardev:agent",
                 "-qmp",
                 "unix:" + qmp.string() + ",server=on,wait=off",
                 "-device",
                 "qemu-xhci,id=xhci"},
                runDir / "qemu.log", error);
  if (qemu_ < 0) throw RigError(std::string("cannot start ") + kQemu + ": " + std::strerror(error));
  agent_ = Connect(agent, qemu_);
  qmp_ = agent_ < 0 ? -1 : Connect(qmp, qemu_);
  if (qmp_ < 0) {
    // A constructor that throws gets no destructor call, so QEMU must be ended here.
    Quit();
    throw RigError(std::string(kQemu) + " did not start: " + ReadText(runDir / "qemu.log"));
  }
  // Left unread, this would be taken for the reply to the next request. QMP refuses other commands
  // until qmp_capabilities has been sent.
  QmpReply();  // the greeting
  Qmp("qmp_capabilities");
  try {
    ReadUntil(agent_, agentIn_, "@@rig ready\n", kBootTime, "the guest's boot");
  } catch (const RigError& e) {
    Quit();
    throw RigError(std::string("the guest did not boot in time: ") + e.what());
  }
  agentIn_.clear();
}

Guest::~Guest() { Quit(); }

// Each handle is set to -1 once dealt with, so a second call does nothing. The request is sent
// bare and not through Qmp, which can throw: this also runs in the destructor, where an exception
// would end the program.
void Guest::Quit() {
  if (qmp_ >= 0) {
    const std::string quit = R"({"execute":"quit"})";
    (void)!send(qmp_, quit.data(), quit.size(), MSG_NOSIGNAL);
  }
  if (qemu_ > 0) {
    const auto end = Clock::now() + kQuitWait;
    // waitpid gives 0 only while QEMU runs; the -1 it gives when Connect has already reaped QEMU
    // ends the loop too.
    while (waitpid(qemu_, nullptr, WNOHANG) == 0) {
      if (Clock::now() > end) {
        kill(qemu_, SIGKILL);
        waitpid(qemu_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    qemu_ = -1;
  }
  for (int* fd : {&agent_, &qmp_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

std::string Guest::Console() const { return Tail(ReadText(runDir_ / "console.log"), 30); }

// Returns the text up to and including the marker and keeps the rest for the next call. From
// "ok\n@@rig 0\n" the marker "@@rig " gives "ok\n@@rig " and leaves "0\n". The buffer is searched
// before the first read, since the marker may have come with an earlier chunk.
std::string Guest::ReadUntil(int fd, std::string& buffer, const std::string& marker,
                             milliseconds timeout, const std::string& what) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    if (const auto at = buffer.find(marker); at != std::string::npos) {
      std::string text = buffer.substr(0, at + marker.size());
      buffer.erase(0, at + marker.size());
      return text;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
    pollfd p{fd, POLLIN, 0};
    // A negative timeout would make poll wait forever, so the time left is checked first.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) {
      throw RigError(what + " gave no answer within " + std::to_string(timeout.count()) +
                     " ms; so far: " + buffer + "\nconsole:\n" + Console());
    }
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) throw RigError(what + ": QEMU closed its socket\nconsole:\n" + Console());
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

void Guest::Send(int fd, const std::string& text, const std::string& what) {
  // Without MSG_NOSIGNAL a QEMU gone would end the whole test program with SIGPIPE, unsaid.
  if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
    return;
  }
  // Taken first, as the calls below can change errno.
  const std::string reason = std::strerror(errno);
  int status = 0;
  std::string qemu = "QEMU still runs";
  if (waitpid(qemu_, &status, WNOHANG) == qemu_) {
    // QEMU is reaped now and its pid may go to another process; -1 keeps Quit from waiting for it
    // or killing it.
    qemu_ = -1;
    qemu = WIFSIGNALED(status) ? "QEMU was ended by signal " + std::to_string(WTERMSIG(status))
                               : "QEMU ended with " + std::to_string(WEXITSTATUS(status));
  }
  throw RigError("cannot reach " + what + ": " + reason + "; " + qemu +
                 "; its log: " + ReadText(runDir_ / "qemu.log") + "\nconsole:\n" + Console());
}

GuestResult Guest::Run(const std::string& command, milliseconds timeout) {
  const std::string line = command + "\n";
  Send(agent_, line, "the guest");
  std::string text =
      ReadUntil(agent_, agentIn_, kAgentEnd, timeout, "the guest's `" + command + "`");
  // A second read with a timeout of its own: after the marker come the status and a newline, at
  // which stoi stops.
  const std::string status = ReadUntil(agent_, agentIn_, "\n", timeout, "the guest's status");
  GuestResult result;
  result.status = std::stoi(status);
  result.out = text.substr(0, text.size() - std::strlen(kAgentEnd));
  return result;
}

nlohmann::json Guest::QmpReply() {
  for (;;) {
    const std::string line = ReadUntil(qmp_, qmpIn_, "\n", kQmpReply, "QEMU's monitor");
    nlohmann::json message = nlohmann::json::parse(line);
    // Events can arrive between a request and its reply. Those of removed devices are noted for
    // Unplug and the others dropped; a device without an id has no "device" in its event.
    if (!message.contains("event")) return message;
    if (message["event"] == "DEVICE_DELETED" && message["data"].contains("device")) {
      deleted_.push_back(message["data"]["device"]);
    }
  }
}

nlohmann::json Guest::Qmp(const std::string& execute, const nlohmann::json& arguments) {
  nlohmann::json request{{"execute", execute}};
  if (!arguments.empty()) request["arguments"] = arguments;
  const std::string text = request.dump() + "\n";
  Send(qmp_, text, "QEMU's monitor");
  nlohmann::json reply = QmpReply();
  if (reply.contains("error")) {
    throw RigError("QEMU refused " + request.dump() + ": " + reply["error"].dump());
  }
  return reply["return"];
}

void Guest::Plug(const std::string& id, const std::string& line, const std::string& serial,
                 const std::filesystem::path& capture, bool newLine) {
  // Unplug leaves the chardev in place, so a device plugged in again on the same line passes
  // false; at first and after DropLine it must be true.
  if (newLine) {
    Qmp("chardev-add",
        {{"id", id}, {"backend", {{"type", "serial"}, {"data", {{"device", line}}}}}});
  }
  // A capture file of its own for each plug: the simulator starts over on a new file, as the
  // chip does when it is plugged in.
  std::filesystem::remove(capture);
  Qmp("device_add", {{"driver", "usb-serial"},
                     {"id", id},
                     {"bus", "xhci.0"},
                     {"chardev", id},
                     {"serial", serial},
                     {"pcap", capture.string()}});
}

void Guest::Unplug(const std::string& id) {
  // device_del only asks: the device is gone when the guest has let go of it and QEMU sends
  // DEVICE_DELETED.
  Qmp("device_del", {{"id", id}});
  const auto end = Clock::now() + kQmpReply;
  while (std::find(deleted_.begin(), deleted_.end(), id) == deleted_.end()) {
    if (Clock::now() > end) throw RigError("QEMU did not unplug " + id);
    Qmp("query-status");  // reads the events that came meanwhile
    std::this_thread::sleep_for(milliseconds(5));
  }
  // A note left here would let the next Unplug of the same id return before its device is gone.
  deleted_.erase(std::find(deleted_.begin(), deleted_.end(), id));
}

// Only after Unplug: QEMU refuses to remove a chardev that a device still uses, and Qmp then
// throws.
void Guest::DropLine(const std::string& id) { Qmp("chardev-remove", {{"id", id}}); }

}  // namespace tarnock::test
