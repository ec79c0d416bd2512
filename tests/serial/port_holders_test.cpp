// Other programs that hold a port: found from /proc and from UUCP lock files, and refused by
// Open with their names.
#include "fSyncSer32/port_holders.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "ENUM/port_source.h"
#include "pty_fixture.h"
#include "support/flash_file.h"
#include "support/holding_process.h"
#include "support/other_user.h"
#include "support/planted_lock.h"
#include "temp_dir.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;

// The pid of a process that has ended.
pid_t EndedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

std::string BinaryLock(int32_t pid) { return std::string(reinterpret_cast<char*>(&pid), 4); }

class PortHoldersTest : public PtyTest {
 protected:
  void SetUp() override {
    PtyTest::SetUp();
    lock_ = std::make_unique<LockName>(slavePath_);
  }
  void TearDown() override {
    serial_.Close();
    lock_.reset();
    PtyTest::TearDown();
  }
  // The UUCP lock file of the port under test: LCK.. and the device's name.
  const std::string& LockFile() const { return lock_->path(); }

  std::unique_ptr<LockName> lock_;
  std::unique_ptr<CommApi> api_ = MakeSystemCommApi();
  TSyncSer32 serial_{*api_};
};

TEST_F(PortHoldersTest, AProgramHoldingThePortWithoutLockingIsNamedAndRefused) {
  {
    const HoldingProcess holder(slavePath_);
    const auto holders = FindPortHolders(slavePath_);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, holder.pid());
    EXPECT_EQ(holders[0].program, "sleep");
    EXPECT_EQ(OpenWithRunSettings(serial_, slavePath_), 100);
    EXPECT_EQ(serial_.LastSystemError(), "the port is in use by " + holder.Named());
    EXPECT_FALSE(serial_.Active());
    EXPECT_FALSE(fs::exists(LockFile()));  // the refused open leaves no lock file behind
  }
  EXPECT_EQ(OpenWithRunSettings(serial_, slavePath_), 0) << serial_.LastSystemError();
  EXPECT_TRUE(FindPortHolders(slavePath_).empty());  // this process is no other holder
}

TEST_F(PortHoldersTest, UucpLockFilesAreHonouredTakenAndReleased) {
  if (::access(kLockDir, W_OK) != 0) GTEST_SKIP() << "no writable " << kLockDir;
  // Alive, not holding the port itself, and another user's.
  const HoldingProcess live("/dev/null", "sleep", OtherUid());
  const std::string refusal =
      "the port is in use by " + live.Named() + ", as its lock file " + LockFile() + " says";
  const pid_t ended = EndedPid();
  const struct {
    const char* name;
    std::string content;
    bool refused;
  } cases[] = {
      {"live, ASCII", AsciiLock(live.pid()), true},
      {"live, binary", BinaryLock(live.pid()), true},
      {"live, short ASCII", std::to_string(live.pid()) + "\n", true},
      {"ended process", AsciiLock(ended), false},
      {"no pid", "", false},
      {"our own, left over", AsciiLock(::getpid()), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(LockFile(), std::ios::binary) << c.content;
    if (c.refused) {
      ASSERT_TRUE(GiveAway(LockFile()));
      EXPECT_EQ(OpenWithRunSettings(serial_, slavePath_), 100);
      EXPECT_EQ(serial_.LastSystemError(), refusal);
      EXPECT_EQ(ReadFile(LockFile()), c.content);  // a live lock stays as it was
      ASSERT_EQ(FindPortHolders(slavePath_).size(), 1u);
      EXPECT_EQ(FindPortHolders(slavePath_)[0].pid, live.pid());
      continue;
    }
    ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0) << serial_.LastSystemError();
    EXPECT_EQ(ReadFile(LockFile()), AsciiLock(::getpid()));
    EXPECT_EQ(fs::status(LockFile()).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                        fs::perms::group_read |
                                                        fs::perms::others_read);
    EXPECT_TRUE(serial_.Close());
    EXPECT_FALSE(fs::exists(LockFile()));
  }
}

// Every user can write to /run/lock. What another user plants there under the port's lock
// name, and is no lock file, keeps no run from the port and is left where it is.
TEST_F(PortHoldersTest, FilesPlantedAtTheLockNameAreNeitherHonouredNorRemoved) {
  if (::access(kLockDir, W_OK) != 0) GTEST_SKIP() << "no writable " << kLockDir;
  const HoldingProcess live("/dev/null");
  const TempDir dir;
  for (const PlantedFile& c : PlantedFiles(live.pid(), dir.path())) {
    SCOPED_TRACE(c.why);
    c.plant(LockFile());
    const std::string note = "ignored lock file " + LockFile() + ": " + c.why;
    std::string ignored;
    EXPECT_TRUE(FindPortHolders(slavePath_, &ignored).empty());
    EXPECT_EQ(ignored, note);
    EXPECT_EQ(OpenWithRunSettings(serial_, slavePath_), 0) << serial_.LastSystemError();
    EXPECT_TRUE(serial_.Close());
    {
      // An open refused for another reason says which file was passed over.
      const HoldingProcess holder(slavePath_);
      EXPECT_EQ(OpenWithRunSettings(serial_, slavePath_), 100);
      EXPECT_EQ(serial_.LastSystemError(), "the port is in use by " + holder.Named() + "; " + note);
    }
    EXPECT_EQ(fs::symlink_status(LockFile()).type(), c.type);
    fs::remove_all(LockFile());
  }
}

// Root may signal every process; a user who may not must still take a lock file that names
// another user's live process as held.
TEST_F(PortHoldersTest, ALockNamingAnotherUsersProcessRefusesAUserWhoCannotSignalIt) {
  if (::access(kLockDir, W_OK) != 0) GTEST_SKIP() << "no writable " << kLockDir;
  ASSERT_EQ(::geteuid(), 0u) << "only root can run the port's user as another user";
  ASSERT_EQ(::chown(slavePath_.c_str(), OtherUid(), static_cast<gid_t>(-1)), 0);
  std::ofstream(LockFile(), std::ios::binary) << AsciiLock(::getpid());
  std::string self;
  std::getline(std::ifstream("/proc/self/comm"), self);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    if (::setuid(OtherUid()) != 0) ::_exit(1);
    const std::string seen = std::to_string(OpenWithRunSettings(serial_, slavePath_).code) + " " +
                             serial_.LastSystemError() + " " +
                             std::to_string(::kill(::getppid(), 0));
    ::_exit(::write(pipeFds[1], seen.data(), seen.size()) == static_cast<ssize_t>(seen.size()) ? 0
                                                                                               : 1);
  }
  ::close(pipeFds[1]);
  std::string seen;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, n);
  ::close(pipeFds[0]);
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen, "100 the port is in use by " + self + " (pid " + std::to_string(::getpid()) +
                      "), as its lock file " + LockFile() + " says -1");
}

// Old programs write the pid as four binary bytes, whose first ones may read as ASCII digits:
// pid 21552 is "0T\0\0". Such a lock names that pid, not pid 0.
TEST_F(PortHoldersTest, ABinaryLockThatStartsWithADigitNamesItsProcess) {
  if (::access(kLockDir, W_OK) != 0) GTEST_SKIP() << "no writable " << kLockDir;
  // A live process whose pid's low byte is an ASCII digit: one in 25 is.
  std::vector<pid_t> others;
  pid_t live = -1;
  while (live < 0 && others.size() < 2000) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::pause();
      ::_exit(0);
    }
    others.push_back(child);
    if (std::isdigit(child & 0xFF)) live = child;
  }
  ASSERT_GT(live, 0);
  std::ofstream(LockFile(), std::ios::binary) << BinaryLock(live);
  const auto holders = FindPortHolders(slavePath_);
  EXPECT_EQ(OpenWithRunSettings(serial_, slavePath_), 100);
  for (const pid_t child : others) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, live);
}

// Process ids come round (pid_max may be 32768): a lock file left by a killed program may name
// a process started since, which cannot own a file written before it started.
TEST_F(PortHoldersTest, ALockFileOlderThanTheProcessItNamesIsStale) {
  if (::access(kLockDir, W_OK) != 0) GTEST_SKIP() << "no writable " << kLockDir;
  const HoldingProcess live("/dev/null");
  const std::string refusal =
      "the port is in use by " + live.Named() + ", as its lock file " + LockFile() + " says";
  const struct {
    const char* name;
    time_t writtenAgoS;  // before now; the process started less than a second ago
    bool refused;
  } cases[] = {
      {"written an hour before", 3600, false},
      {"written five seconds before", 5, false},
      {"written since", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(LockFile(), std::ios::binary) << AsciiLock(live.pid());
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - c.writtenAgoS, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, LockFile().c_str(), times, 0), 0);
    EXPECT_EQ(FindPortHolders(slavePath_).size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_EQ(OpenWithRunSettings(serial_, slavePath_), 100);
      EXPECT_EQ(serial_.LastSystemError(), refusal);
      continue;
    }
    ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0);
    EXPECT_EQ(ReadFile(LockFile()), AsciiLock(::getpid()));  // the stale lock was replaced
    EXPECT_TRUE(serial_.Close());
  }
}

// Pseudo-terminal numbers come round at once (the lowest free one is given), as a replugged
// adapter's ttyUSB name does. A process that closes a port whose line has hung up takes its
// lock away before the name can pass on: the next opener of that name is never refused by it.
TEST(PortLockTest, APortClosedAfterAHangUpLeavesNoLockForTheNextOpener) {
  if (::access(kLockDir, W_OK) != 0) GTEST_SKIP() << "no writable " << kLockDir;
  constexpr int kRounds = 100;
  // A port opened, hung up and closed, over and over, by another process.
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    const auto api = MakeSystemCommApi();
    TSyncSer32 serial(*api);
    for (int i = 0; i < kRounds; ++i) {
      int master = -1, slave = -1;
      char name[256] = {};
      if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) ::_exit(1);
      ::close(slave);
      OpenWithRunSettings(serial, name);
      ::close(master);
      serial.Close();
    }
    ::_exit(0);
  }
  const auto api = MakeSystemCommApi();
  TSyncSer32 serial(*api);
  int refused = 0;
  std::string reason;
  for (int i = 0; i < kRounds; ++i) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    const Opened opened = OpenWithRunSettings(serial, name);
    if (opened.code != 0) {
      ++refused;
      reason = opened.reason;
    }
    serial.Close();
    ::close(master);
  }
  int status = -1;
  ::waitpid(other, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(refused, 0) << reason;
}

TEST(PortInUseText, NamesEveryHolderAndTheKnownRemedy) {
  const struct {
    std::vector<PortHolder> holders;
    const char* text;
  } cases[] = {
      {{}, "the port is in use by another program"},
      {{{812, "ModemManager", ""}},
       "the port is in use by ModemManager (pid 812); ModemManager leaves a device alone that "
       "carries the udev property ID_MM_DEVICE_IGNORE=1"},
      {{{90, "minicom", ""}, {4711, "", ""}},
       "the port is in use by minicom (pid 90), a program (pid 4711)"},
      {{{4711, "minicom", "/run/lock/LCK..ttyUSB0"}},
       "the port is in use by minicom (pid 4711), as its lock file /run/lock/LCK..ttyUSB0 says"},
  };
  for (const auto& c : cases) EXPECT_EQ(PortInUseText(c.holders), c.text);
}

}  // namespace
}  // namespace tarnock::test
