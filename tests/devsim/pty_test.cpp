// tarnock-devsim in real time on a pseudo-terminal, driven by a small raw-termios host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sim_line.h"
#include "support/flash_file.h"
#include "support/other_user.h"
#include "support/real_rig.h"

namespace tarnock::devsim::test {
namespace {

using tarnock::test::BuildBinDir;
using tarnock::test::DevsimProcess;
using tarnock::test::GiveAway;
using tarnock::test::OtherUid;
using tarnock::test::ReadFile;

namespace fs = std::filesystem;
using Ms = std::chrono::milliseconds;

// The host end: the slave opened raw at a baud rate, as the serial port class would.
class RawHost {
 public:
  // Leaves the descriptor at -1 and keeps the reason if the port does not open, so callers check
  // Ok() before anything else. O_NOCTTY stops the port from becoming the test's controlling
  // terminal.
  RawHost(const std::string& port, speed_t speed, bool rtscts = false) {
    fd_ = open(port.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0) {
      why_ = port + ": " + std::strerror(errno);
      return;
    }
    termios tio{};
    tcgetattr(fd_, &tio);
    // Without raw mode the terminal would treat bytes such as 03 as control characters, and could
    // echo or translate others, so frames would not pass unchanged.
    cfmakeraw(&tio);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    // A pseudo-terminal has no RTS/CTS wires; this flag in its settings is what tells the two
    // kinds of host apart.
    if (rtscts) tio.c_cflag |= CRTSCTS;
    tcsetattr(fd_, TCSANOW, &tio);
  }
  ~RawHost() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  // Why the port could not be opened.
  const std::string& Why() const { return why_; }

  // True when the other end went away within `wait`.
  bool HungUp(Ms wait) {
    // POLLHUP is reported without being asked for. Waiting input also ends the poll, so read the
    // expected reply before calling this.
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(wait.count())) == 1 && (p.revents & POLLHUP) != 0;
  }

  // Writes `frame`, then collects bytes until `reply` has come whole or `wait` passed.
  std::string Exchange(const std::string& frame, std::size_t replySize, Ms wait) {
    // A failed or short write returns an empty string at once, without waiting.
    if (write(fd_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return {};
    std::string got;
    // The deadline covers the whole reply, not one read, and the steady clock keeps it clear of
    // changes to the system time.
    const auto end = std::chrono::steady_clock::now() + wait;
    while (got.size() < replySize) {
      const auto left = std::chrono::duration_cast<Ms>(end - std::chrono::steady_clock::now());
      // Stopping here also keeps a negative timeout from poll, which would wait without end.
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      // A timeout or an interrupted poll goes round again, and the time left decides whether to go
      // on.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_ = -1;
  std::string why_;
};

// Gives a test its own folder for links, logs and captures, and sends the port announcements there
// too.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("tarnock-devsim-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // Set before a simulator is started, because the child process takes its environment from this
    // one. The folder itself is not made here.
    setenv("TARNOCK_DEVSIM_DIR", (dir_ / "announce").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(PtyTest, AnswersAtItsBaudOnly) {
  const fs::path link = dir_ / "port";
  DevsimProcess sim({"--baud", "19200", "--link", link.string(), "--dump-app",
                     (dir_ / "app.bin").string(), "--frame-log", (dir_ / "frames.txt").string()});
  ASSERT_FALSE(sim.port().empty());
  EXPECT_EQ(fs::read_symlink(link), sim.port());
  const fs::path announced = dir_ / "announce";
  // The count must be one before the next check, which dereferences the first entry.
  ASSERT_EQ(std::distance(fs::directory_iterator(announced), fs::directory_iterator()), 1);
  EXPECT_EQ(fs::read_symlink(fs::directory_iterator(announced)->path()), sim.port());
  // The mask drops special bits such as setgid, leaving exactly 0700 to compare.
  EXPECT_EQ(fs::status(announced).permissions() & fs::perms::all, fs::perms::owner_all);
  {
    RawHost host(link.string(), B115200);
    ASSERT_TRUE(host.Ok()) << host.Why();
    // Silence costs the whole wait, so it is kept short here; an expected reply returns as soon as
    // it is whole and can have a generous limit.
    EXPECT_EQ(host.Exchange(kGetVersion, 15, Ms(300)), "");
  }
  {
    RawHost host(link.string(), B19200);
    ASSERT_TRUE(host.Ok()) << host.Why();
    EXPECT_EQ(host.Exchange(kGetVersion, 15, Ms(3000)),
              "\x02\x01"
              "031234010001"
              "\x03");
    // A short write frame needs the quiet gap after its 03.
    EXPECT_EQ(host.Exchange(AppFrame('\x03', 0x0100, "\x02\x03"), 3, Ms(3000)), kAck);
  }
  EXPECT_EQ(sim.Stop(), 0);
  // A clean stop takes back both the link and the announcement.
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_empty(announced));
  const std::string app = ReadFile(dir_ / "app.bin");
  ASSERT_EQ(app.size(), Device::kAppSize);
  EXPECT_EQ(app.substr(0x0100, 3), "\x02\x03\xFF");
  // The version request appears once: the one sent at 115200 was not heard. The write's data holds
  // a 03 that did not end its frame.
  EXPECT_EQ(ReadFile(dir_ / "frames.txt"),
            "02 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03\n"
            "02 03 01 00 02 03 03\n");
}

// Three folders that must be turned down, each with its reason. A refused folder costs the
// announcement only: the port still answers and the exit status is 0.
TEST_F(PtyTest, AnnouncesOnlyIntoAFolderOfTheUsersOwnButServesAnyway) {
  const fs::path announce = dir_ / "announce";
  const fs::path own = dir_ / "own";
  const struct {
    const char* what;
    std::function<void()> make;
    std::string why;
  } cases[] = {
      {"owned by another user and writable by all",
       [&] {
         fs::create_directory(announce);
         fs::permissions(announce, fs::perms::all);
         // The folder is writable by others as well, yet the message expected names the owner, so
         // ownership is judged first.
         ASSERT_TRUE(GiveAway(announce));
       },
       "it is owned by another user (uid " + std::to_string(OtherUid()) + ")"},
      {"the user's own but group-writable",
       [&] {
         fs::create_directory(announce);
         // The mode is set apart from the creation because the umask would otherwise take bits
         // away.
         fs::permissions(announce, static_cast<fs::perms>(0770));
       },
       "others can write to it (mode 0770)"},
      {"a link to a folder of the user's own",
       [&] {
         fs::create_directory(own);
         // The target would pass by itself, so the link alone is the reason for the refusal.
         fs::permissions(own, fs::perms::owner_all);
         fs::create_directory_symlink(own, announce);
       },
       "it is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This removes a link and not what it points to, so the target folder is cleared separately.
    fs::remove_all(announce);
    fs::remove_all(own);
    c.make();
    const fs::path err = dir_ / "err.txt";
    DevsimProcess sim({}, err);
    ASSERT_FALSE(sim.port().empty());
    {
      RawHost host(sim.port(), B115200);
      ASSERT_TRUE(host.Ok()) << host.Why();
      EXPECT_EQ(host.Exchange(kGetFeatures, 5, Ms(3000)), "\x02\x0F\x01\x03\x03");
    }
    EXPECT_EQ(sim.Stop(), 0);
    // For the link this looks into its target, which must have stayed empty too.
    EXPECT_TRUE(fs::is_empty(announce));
    EXPECT_EQ(ReadFile(err), "tarnock-devsim: the port is not announced in " + announce.string() +
                                 ": " + c.why + "\n");
  }
}

// The first host starts the loader without flow control, since the way in does not ask for it. The
// loader keeps running when that host closes, and answers the second one.
TEST_F(PtyTest, FlowControlGarbageAndSplitReplies) {
  DevsimProcess sim({"--entry", "vantor", "--rtscts", "--garbage", "03 02", "--split", "3"});
  ASSERT_FALSE(sim.port().empty());
  {
    RawHost host(sim.port(), B115200);
    ASSERT_TRUE(host.Ok()) << host.Why();
    EXPECT_EQ(host.Exchange("\x01\x01\xFF\x02", 1, Ms(200)), "");
    EXPECT_EQ(host.Exchange(kGetFeatures, 1, Ms(300)), "");  // the loader wants RTS/CTS
  }
  RawHost host(sim.port(), B115200, true);
  ASSERT_TRUE(host.Ok()) << host.Why();
  // Two bytes of garbage and the five of the reply make seven; they arrive in pieces and are
  // gathered until the count is reached.
  EXPECT_EQ(host.Exchange(kGetFeatures, 7, Ms(3000)), "\x03\x02\x02\x0F\x01\x03\x03");
}

// Behind QEMU's FTDI chip RTS/CTS is what the chip was asked for in its USB capture, whatever
// the pseudo-terminal says, and the port closed there (DTR dropped) ends what was on the line.
// The fixture's records: up to 2935 the adapter plugged in (no flow control), up to 4537 a port
// opened with RTS/CTS, up to 6219 its close and the next open with RTS/CTS, then that one's
// close.
TEST_F(PtyTest, HearsTheChipInItsUsbCaptureNotInTheTerminal) {
  const std::string capture = ReadFile(fs::path(TARNOCK_DEVSIM_TESTS) / "ftdi_7e2_rtscts.pcap");
  const fs::path path = dir_ / "usb.pcap";
  const auto append = [&](std::size_t from, std::size_t to) {
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the next exchange.
    std::ofstream(path, std::ios::binary | std::ios::app).write(capture.data() + from, to - from);
  };
  append(0, 2935);
  DevsimProcess sim({"--mode", "07", "--usb-capture", path.string(), "--frame-log",
                     (dir_ / "frames.txt").string()});
  RawHost host(sim.port(), B115200, true);
  ASSERT_TRUE(host.Ok());
  const std::string features = "\x02\x0F\x01\x03\x03";
  // The terminal has RTS/CTS on, but the capture so far shows a chip without it, and the capture
  // wins.
  EXPECT_EQ(host.Exchange(kGetFeatures, 5, Ms(300)), "");
  append(2935, 4537);
  EXPECT_EQ(host.Exchange(kGetFeatures, 5, Ms(3000)), features);
  // Half a frame, then the port closed and opened again: the half is gone.
  EXPECT_EQ(host.Exchange(std::string(kGetFeatures).substr(0, 10), 1, Ms(100)), "");
  append(4537, 6219);
  EXPECT_EQ(host.Exchange(kGetFeatures, 5, Ms(3000)), features);
  append(6219, capture.size());
  EXPECT_EQ(host.Exchange(kGetFeatures, 5, Ms(300)), "");
  EXPECT_EQ(sim.Stop(), 0);
  const std::string frame = "02 0F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03\n";
  // The two answered requests are logged and nothing else. A leftover half would have shown up
  // joined to the second.
  EXPECT_EQ(ReadFile(dir_ / "frames.txt"), frame + frame);
}

TEST_F(PtyTest, UnplugClosesThePortAndExits) {
  DevsimProcess sim({"--unplug-after", "1"});
  ASSERT_FALSE(sim.port().empty());
  RawHost host(sim.port(), B115200);
  ASSERT_TRUE(host.Ok()) << host.Why();
  EXPECT_EQ(host.Exchange(kGetFeatures, 5, Ms(3000)), "\x02\x0F\x01\x03\x03");
  // The reply has been read above, so the next event on the port is the hang-up.
  EXPECT_TRUE(host.HungUp(Ms(3000)));
  // The simulator is waited for and not stopped, because it has to end by itself.
  EXPECT_EQ(sim.Wait(Ms(3000)), 0);
}

// Help exits with 0 and a bad option with 2. A program that could not be found would give the
// shell's 127 and fail the test as well.
TEST(DevsimOptions, HelpAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } const cases[] = {
      {{"--help"}, 0},           {{"--baud"}, 2},           {{"--baud", "fast"}, 2},
      {{"--entry", "modem"}, 2}, {{"--features", "01"}, 2}, {{"--split", "0"}, 2},
      {{"--frobnicate"}, 2},
  };
  for (const Case& c : cases) {
    std::string command = (BuildBinDir() / "tarnock-devsim").string();
    // The arguments reach the shell unquoted, so a new case must not hold spaces or characters
    // special to it.
    for (const std::string& a : c.args) command += " " + a;
    command += " >/dev/null 2>&1";
    SCOPED_TRACE(command);
    const int status = std::system(command.c_str());
    // system() returns a wait status, and the exit code can be taken from it only after a normal
    // exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
  }
}

}  // namespace
}  // namespace tarnock::devsim::test
