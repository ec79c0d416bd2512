// TSyncSer32 over the system's comm API on real pseudo-terminals.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <vector>

#include "ENUM/port_source.h"
#include "pty_fixture.h"
#include "temp_dir.h"

namespace tarnock::test {
namespace {

using Clock = std::chrono::steady_clock;
// Bound that proves no hang; far above every time-out in use.
constexpr auto kNoHang = std::chrono::seconds(2);

// The counter is an int because a char-sized one could never reach 256 and the loop would not end.
// The result starts with a NUL, so it has to be compared as a sized string; read as a C string it
// would look empty.
std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// Reads from the master side until `count` bytes arrived or no more come within 2 s.
std::string ReadMaster(int fd, size_t count) {
  std::string got;
  const auto deadline = Clock::now() + kNoHang;
  while (got.size() < count && Clock::now() < deadline) {
    pollfd pfd{fd, POLLIN, 0};
    // Waits in slices of 100 ms, so a quiet line brings control back to the deadline check. A poll
    // that times out or is interrupted counts as nothing yet, not as the end.
    if (::poll(&pfd, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of file or a failed read gives back what came so far, and the caller's comparison shows
    // the shortage. A read takes up to 512 bytes whatever `count` says, so surplus bytes show up
    // there too.
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// Polls Read as the command exchange does until `count` bytes arrived or 2 s passed.
std::string ReadPort(TSyncSer32& serial, size_t count) {
  std::string got;
  const auto deadline = Clock::now() + kNoHang;
  while (got.size() < count && Clock::now() < deadline) {
    std::string piece;
    // A fresh `piece` each turn and the check for 0 keep a failed read from adding anything. Other
    // codes, such as 107 for silence, are simply tried again until the deadline, so a lost port
    // shows as too little data rather than as an error.
    if (serial.Read(piece) == 0) got += piece;
  }
  return got;
}

// On Linux the termios calls on the master of a pseudo-terminal act on the slave's settings. This
// therefore shows what Open set on the port without opening the slave a second time, which the
// port's lock is there to refuse.
termios MasterSettings(int master) {
  termios tio{};
  EXPECT_EQ(::tcgetattr(master, &tio), 0);
  return tio;
}

// Masks the RTS field out of the flag word and shifts it down, so the result compares directly
// with the dcb::RTS_CONTROL_ values. It asks the API for the state of the open handle, not the
// port object for what it remembers.
uint32_t RtsControl(CommApi& api, CommHandle h) {
  CommState state;
  EXPECT_TRUE(api.GetCommState(h, state));
  return (state.Flags & dcb::fRtsControlMask) >> dcb::fRtsControlShift;
}

class SerialPortTest : public PtyTest {
 protected:
  // Must stay declared before `serial_`, which is built from a reference to it. Members are built
  // in this order and destroyed in reverse, so the API outlives the port that uses it.
  std::unique_ptr<CommApi> api_ = MakeSystemCommApi();
  TSyncSer32 serial_{*api_};
  void TearDown() override {
    // The port closes before the base fixture takes its own things down. A test that closed it
    // already does no harm, as Close on a closed port just returns true.
    serial_.Close();
    PtyTest::TearDown();
  }
};

// One row of settings and what the terminal must show after Open. `cflags` is compared under a
// mask of all size, parity and stop bits, so a flag left out must be clear: plain CS8 also demands
// no parity and one stop bit.
struct LineCase {
  int32_t baud;
  const char* parity;
  int32_t dataBits;
  int32_t stopBits;
  speed_t speed;
  tcflag_t cflags;  // size, parity and stop bits expected
};

// A pseudo-terminal keeps only the speed and the stop bits of these; parity and data bits
// are checked on the built state below.

TEST_F(SerialPortTest, OpenAppliesTheLineSettingsRaw) {
  const LineCase cases[] = {
      {19200, "N", 8, 1, B19200, CS8},
      {38400, "N", 8, 1, B38400, CS8},
      {115200, "N", 8, 1, B115200, CS8},
      {9600, "N", 8, 2, B9600, CS8 | CSTOPB},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.baud);
    // The setters come before Open because Open is what applies them to the terminal. Each round
    // ends with Close, so the next row goes through a complete open of its own.
    serial_.SetPort(slavePath_);
    serial_.SetBaudrate(c.baud);
    serial_.SetParity(c.parity);
    serial_.SetDataBits(c.dataBits);
    serial_.SetStopBits(c.stopBits);
    serial_.SetReadTimeout(10);
    serial_.SetWriteTimeout(100);
    ASSERT_EQ(serial_.Open(), 0) << serial_.LastSystemError();
    EXPECT_TRUE(serial_.Active());
    const termios tio = MasterSettings(master_);
    EXPECT_EQ(::cfgetospeed(&tio), c.speed);
    EXPECT_EQ(::cfgetispeed(&tio), c.speed);
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.cflags);
    // CLOCAL makes the driver ignore the modem lines and CREAD switches the receiver on. Without
    // CREAD no byte would ever arrive.
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    // ICANON would hold bytes back until a line end, ECHO would send them back to the device, and
    // ISIG would turn some byte values into signals. Binary frames need all three off.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    // With VMIN and VTIME both 0, a raw read returns at once with whatever is there. The driver
    // thus adds no wait of its own to the port's read time-out.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    EXPECT_TRUE(serial_.Close());
  }
}

TEST(PosixCommApi, BuildCommDCBReadsTheSettingsTextAndSwitchesFlowControlOff) {
  const uint32_t handshake = dcb::RTS_CONTROL_HANDSHAKE << dcb::fRtsControlShift;
  const uint32_t enable = dcb::RTS_CONTROL_ENABLE << dcb::fRtsControlShift;
  const uint32_t disable = dcb::RTS_CONTROL_DISABLE << dcb::fRtsControlShift;
  const uint32_t flowOn = dcb::fOutxCtsFlow | dcb::fOutxDsrFlow | dcb::fOutX | dcb::fInX;
  // Expected values stand in the order baud, flags, data bits, parity, stop bits. Parity n, o, e,
  // m, s becomes 0 to 4, and stop 1, 1.5, 2 becomes 0, 1, 2. So "parity=e data=7 stop=2" ends as
  // 7, 2, 2, with fParity set for everything but n. A handshake on RTS turns into plain enable,
  // while an enable stays as it was.
  const struct {
    const char* settings;
    uint32_t flagsBefore;
    CommState expected;
  } cases[] = {
      {"baud=19200 parity=n data=8 stop=1",
       flowOn | handshake,
       {19200, dcb::fBinary | enable, 8, 0, 0}},
      {"baud=9600 parity=e data=7 stop=2", disable, {9600, dcb::fBinary | dcb::fParity, 7, 2, 2}},
      {"BAUD=38400 parity=O data=5 stop=1.5", 0, {38400, dcb::fBinary | dcb::fParity, 5, 1, 1}},
      {"baud=115200 parity=m data=8 stop=1",
       enable,
       {115200, dcb::fBinary | dcb::fParity | enable, 8, 3, 0}},
      {"baud=12345 parity=s data=6 stop=1", 0, {12345, dcb::fBinary | dcb::fParity, 6, 4, 0}},
  };
  auto api = MakeSystemCommApi();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    // Starts from 4800 baud, a rate no row asks for, so a BaudRate that was never written cannot
    // pass for a right one.
    CommState state{4800, c.flagsBefore, 8, 0, 0};
    ASSERT_TRUE(api->BuildCommDCB(c.settings, state)) << api->LastErrorText();
    EXPECT_EQ(state.BaudRate, c.expected.BaudRate);
    EXPECT_EQ(state.Flags, c.expected.Flags);
    EXPECT_EQ(state.ByteSize, c.expected.ByteSize);
    EXPECT_EQ(state.Parity, c.expected.Parity);
    EXPECT_EQ(state.StopBits, c.expected.StopBits);
  }
  // The first text has a good baud rate ahead of its bad parity. BaudRate must still be 4800
  // afterwards, so a refused text may not leave its readable part behind in the state. The last
  // one shows that the short comma form is not taken.
  for (const char* refused :
       {"baud=19200 parity=x", "baud=fast", "data=4", "stop=3", "speed=1", "baud=19200,n,8,1"}) {
    SCOPED_TRACE(refused);
    CommState state{4800, 0, 8, 0, 0};
    EXPECT_FALSE(api->BuildCommDCB(refused, state));
    EXPECT_EQ(state.BaudRate, 4800u);
    EXPECT_EQ(api->LastErrorText(), std::string("settings not understood: ") + refused);
  }
}

TEST_F(SerialPortTest, EveryByteValuePassesUnchangedBothWays) {
  ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0) << serial_.LastSystemError();
  const std::string bytes = AllByteValues();
  std::string reported;
  // The event may come several times, once for each piece that Read delivers. The pieces joined
  // must equal what Read returned, so the handler neither misses nor repeats a byte.
  serial_.OnRead = [&](TSyncSer32& sender, const std::string& data) {
    EXPECT_EQ(&sender, &serial_);
    reported += data;
  };
  ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), 256);
  EXPECT_EQ(ReadPort(serial_, bytes.size()), bytes);
  EXPECT_EQ(reported, bytes);

  std::string written;
  serial_.OnWrite = [&](TSyncSer32&, const std::string& data) { written = data; };
  EXPECT_EQ(serial_.Write(bytes), 0);
  EXPECT_EQ(written, bytes);
  EXPECT_EQ(ReadMaster(master_, bytes.size()), bytes);
}

TEST_F(SerialPortTest, SilenceGives107WithDataEmptyAndNoEvent) {
  ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0);
  bool fired = false;
  serial_.OnRead = [&](TSyncSer32&, const std::string&) { fired = true; };
  std::string data = "old";
  EXPECT_EQ(serial_.Read(data), 107);
  // Silence empties the caller's string, whereas a closed port (111) leaves it as it was; the next
  // test holds that difference fast.
  EXPECT_EQ(data, "");
  EXPECT_FALSE(fired);
  EXPECT_FALSE(serial_.PortLost());
}

TEST_F(SerialPortTest, ClosedPortRefusesIoAndIgnoresLineControl) {
  bool fired = false;
  // One handler serves both events, so a single flag shows that neither fired.
  serial_.OnRead = serial_.OnWrite = [&](TSyncSer32&, const std::string&) { fired = true; };
  std::string data = "keep";
  EXPECT_EQ(serial_.Read(data), 111);
  EXPECT_EQ(data, "keep");
  EXPECT_EQ(serial_.Write("x"), 111);
  EXPECT_EQ(serial_.Purge(), 111);
  // Reading, writing and purging a closed port give 111, but the line-control calls report success
  // and do nothing. A caller may therefore set RTS without first asking whether the port is open.
  EXPECT_EQ(serial_.SetRTS(true), 0);
  EXPECT_EQ(serial_.RTSCTSFlowControl(true), 0);
  EXPECT_TRUE(serial_.Close());
  EXPECT_FALSE(fired);

  // The same after an open and a close.
  ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0);
  EXPECT_TRUE(serial_.Close());
  EXPECT_FALSE(serial_.Active());
  EXPECT_TRUE(serial_.Close());
  EXPECT_EQ(serial_.Read(data), 111);
  EXPECT_EQ(data, "keep");
}

TEST_F(SerialPortTest, PortsThatCannotBeOpenedGive100) {
  // A full path is used as it stands, while a bare name is looked up in the device folder. Both
  // ways of naming a missing port must give the same reason.
  const std::filesystem::path missing =
      std::filesystem::path(slavePath_).parent_path() / "no-such-port-4711";
  const struct {
    std::string port;
    const char* reason;
  } cases[] = {
      {"", "Is a directory"},  // the empty name opens the device folder itself
      {"no-such-port-4711", "No such file or directory"},
      {missing.string(), "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(OpenWithRunSettings(serial_, c.port), 100);
    EXPECT_FALSE(serial_.Active());
    EXPECT_EQ(serial_.LastSystemError(), c.reason);
  }
}

TEST_F(SerialPortTest, APortAlreadyHeldGives100) {
  ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0);
  // Both ports share one API object and one process, so the refusal has to come from the open
  // itself and not from a check between processes.
  TSyncSer32 second(*api_);
  EXPECT_EQ(OpenWithRunSettings(second, slavePath_), 100);
  EXPECT_EQ(second.LastSystemError(), "the port is in use by another program");
  EXPECT_FALSE(second.Active());
  ASSERT_TRUE(serial_.Close());
  EXPECT_EQ(OpenWithRunSettings(second, slavePath_), 0) << second.LastSystemError();
  EXPECT_TRUE(second.Close());
}

TEST_F(SerialPortTest, APlainLockHolderKeepsThePort) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process, and
  // O_NONBLOCK keeps the open from waiting for a carrier.
  const int holder = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0) << std::strerror(errno);
  // A flock lock belongs to the open file and not to the process, so this one conflicts with the
  // port's even though the same process holds both. Closing the descriptor releases it.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(OpenWithRunSettings(serial_, slavePath_), 100);
  EXPECT_EQ(serial_.LastSystemError(), "the port is in use by another program");
  ::close(holder);
  EXPECT_EQ(OpenWithRunSettings(serial_, slavePath_), 0) << serial_.LastSystemError();
}

TEST_F(SerialPortTest, DeniedPortNamesItsGroup) {
  // Root opens anything, so the attempt is made as an unprivileged user in a child.
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() == 0 && !nobody) GTEST_SKIP() << "no unprivileged user to try as";
  TempDir dir;
  // Open for traversal, so that the file's own mode is what refuses the open.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const std::filesystem::path device = dir.path() / "ttyDenied";
  {
    std::FILE* f = std::fopen(device.c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
  }
  ASSERT_EQ(::chmod(device.c_str(), 0), 0);
  // A new file normally takes the effective group of the process that makes it, so the group
  // expected in the message is the test's own.
  const group* owner = ::getgrgid(::getegid());
  ASSERT_TRUE(owner);
  const std::string expected =
      std::string("permission denied; the port belongs to group ") + owner->gr_name;

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // Dropping root cannot be undone, so a child does it and sends the error text back through the
  // pipe. Its exit status is 0 if the open failed and the whole text was sent, 1 if not, and 2 if
  // it could not change user.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group has to go first: once the user id is dropped, the process may no longer change its
    // group.
    if (::geteuid() == 0 && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) {
      ::_exit(2);
    }
    auto api = MakeSystemCommApi();
    const bool failed = api->CreateFile(device.string()) == kInvalidCommHandle;
    const std::string reason = api->LastErrorText();
    const ssize_t n = ::write(pipeFds[1], reason.data(), reason.size());
    ::_exit(failed && n == static_cast<ssize_t>(reason.size()) ? 0 : 1);
  }
  ::close(pipeFds[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  char buffer[256] = {};
  // The parent closed its own write end before this. Were it still open, a child that wrote
  // nothing would leave this read waiting forever instead of giving it an end of file.
  const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer - 1);
  ::close(pipeFds[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), expected);
}

TEST_F(SerialPortTest, UnsupportedBaudRateGives104AndReleasesThePort) {
  // The settings text accepts 12345 as a number, so the refusal comes later, when the rate is
  // applied to a port already open. That is why the code is 104 and not the 103 of a text that
  // cannot be built.
  EXPECT_EQ(OpenWithRunSettings(serial_, slavePath_, 12345), 104);
  EXPECT_FALSE(serial_.Active());
  EXPECT_EQ(serial_.LastSystemError(), "unsupported baud rate 12345");
  // The failed open closed its handle, so the port is free again.
  EXPECT_EQ(OpenWithRunSettings(serial_, slavePath_), 0) << serial_.LastSystemError();
}

TEST_F(SerialPortTest, SettingsTextsThatCannotBeBuiltGive103) {
  const struct {
    const char* parity;
    int32_t dataBits;
    int32_t stopBits;
  } cases[] = {{"X", 8, 1}, {"", 8, 1}, {"N", 0, 1}, {"N", 9, 1}, {"N", 8, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parity << c.dataBits << c.stopBits);
    // This open must succeed although the case before left a bad value behind, so it puts the good
    // settings back. Only the values set below then differ from a port that works.
    ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0);
    ASSERT_TRUE(serial_.Close());
    serial_.SetParity(c.parity);
    serial_.SetDataBits(c.dataBits);
    serial_.SetStopBits(c.stopBits);
    EXPECT_EQ(serial_.Open(), 103);
    EXPECT_FALSE(serial_.Active());
    // rfind with position 0 can match only at the start, so this tests the prefix. The rest of the
    // text varies with the case.
    EXPECT_EQ(serial_.LastSystemError().rfind("settings not understood: baud=115200 ", 0), 0u)
        << serial_.LastSystemError();
  }
}

TEST_F(SerialPortTest, LostDeviceFailsReadAndWriteWithoutHanging) {
  ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0);
  // Closing the master is how a pseudo-terminal hangs up, much as a pulled adapter would. Read
  // then gives 106, apart from the 107 of mere silence, which is not a loss.
  CloseMaster();
  const auto start = Clock::now();
  std::string data = "old";
  EXPECT_EQ(serial_.Read(data), 106);
  EXPECT_EQ(data, "");
  EXPECT_EQ(serial_.LastSystemError(), "the port has gone away (hang-up)");
  EXPECT_TRUE(serial_.PortLost());
  // Lost for good: the write fails at once, for the reason the port went.
  EXPECT_EQ(serial_.Write("frame"), 108);
  EXPECT_EQ(serial_.LastSystemError(), "the port has gone away (hang-up)");
  EXPECT_TRUE(serial_.PortLost());
  EXPECT_LT(Clock::now() - start, kNoHang);
  EXPECT_TRUE(serial_.Close());
}

// The hang-up is there to be seen without a read or a write: a wait looks at it. Once seen it
// holds, past Close, until the next Open succeeds.
TEST_F(SerialPortTest, AHangUpIsSeenWithoutReadingAndHoldsUntilTheNextOpen) {
  EXPECT_FALSE(serial_.CheckLost());  // nothing to look at on a closed port
  ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0);
  EXPECT_FALSE(serial_.CheckLost());
  ASSERT_EQ(::write(master_, "reply", 5), 5);
  EXPECT_FALSE(serial_.CheckLost());  // bytes waiting are no loss
  EXPECT_FALSE(serial_.PortLost());
  CloseMaster();
  // CheckLost does more than answer: what it saw stays, so PortLost and the error text tell of the
  // hang-up with no Read or Write in between.
  EXPECT_TRUE(serial_.CheckLost());
  EXPECT_TRUE(serial_.PortLost());
  EXPECT_EQ(serial_.LastSystemError(), "the port has gone away (hang-up)");
  std::string data = "old";
  EXPECT_EQ(serial_.Read(data), 106);
  EXPECT_EQ(data, "");
  EXPECT_EQ(serial_.Write("frame"), 108);
  EXPECT_TRUE(serial_.Close());
  EXPECT_TRUE(serial_.PortLost());
  EXPECT_TRUE(serial_.CheckLost());

  PtyTest::SetUp();  // another device on a new pseudo-terminal
  ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0);
  EXPECT_FALSE(serial_.PortLost());
  EXPECT_FALSE(serial_.CheckLost());
}

TEST_F(SerialPortTest, WriteCutShortByItsTimeOutGives109WithoutEvent) {
  ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0);
  bool fired = false;
  serial_.OnWrite = [&](TSyncSer32&, const std::string&) { fired = true; };
  // Far more than the terminal buffers while nobody reads the master side.
  const auto start = Clock::now();
  // 1 << 20 is 1048576, the total in the message expected below. A write cut short gives 109 and
  // leaves the port open, while one that fails on a lost port gives 108.
  EXPECT_EQ(serial_.Write(std::string(1 << 20, 'x')), 109);
  EXPECT_LT(Clock::now() - start, kNoHang);
  EXPECT_FALSE(fired);
  // Not the text of some earlier failed call: the write itself did not fail.
  EXPECT_TRUE(std::regex_match(
      serial_.LastSystemError(),
      std::regex("only [0-9]+ of 1048576 bytes were written within the write time-out")))
      << serial_.LastSystemError();
  EXPECT_TRUE(serial_.Active());
}

TEST_F(SerialPortTest, PurgeDropsWhatWaits) {
  ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0);
  ASSERT_EQ(::write(master_, "stale", 5), 5);
  // Waits until the bytes have left the master, so that they are there to be purged. If Purge left
  // them, the Read below would return 0 with "stale" instead of 107.
  ASSERT_EQ(::tcdrain(master_), 0);
  EXPECT_EQ(serial_.Purge(), 0);
  std::string data;
  EXPECT_EQ(serial_.Read(data), 107);
}

TEST_F(SerialPortTest, FlowControlAndRtsFollowTheFlagWord) {
  ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0);
  const CommHandle h = serial_.GetCommHandle();
  EXPECT_EQ(RtsControl(*api_, h), dcb::RTS_CONTROL_ENABLE);

  EXPECT_EQ(serial_.RTSCTSFlowControl(true), 0);
  EXPECT_NE(MasterSettings(master_).c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(RtsControl(*api_, h), dcb::RTS_CONTROL_HANDSHAKE);

  EXPECT_EQ(serial_.RTSCTSFlowControl(false), 0);
  EXPECT_EQ(MasterSettings(master_).c_cflag & CRTSCTS, 0u);
  // Switching flow control off leaves RTS at disable, not at the enable it had after Open. A
  // caller that needs the line raised has to call SetRTS(true) afterwards, as the next step does.
  EXPECT_EQ(RtsControl(*api_, h), dcb::RTS_CONTROL_DISABLE);

  EXPECT_EQ(serial_.SetRTS(true), 0);
  EXPECT_EQ(RtsControl(*api_, h), dcb::RTS_CONTROL_ENABLE);
  EXPECT_EQ(serial_.SetRTS(false), 0);
  EXPECT_EQ(RtsControl(*api_, h), dcb::RTS_CONTROL_DISABLE);
  // The line settings survive the line-control changes.
  const termios tio = MasterSettings(master_);
  EXPECT_EQ(::cfgetospeed(&tio), B115200);
}

}  // namespace
}  // namespace tarnock::test
