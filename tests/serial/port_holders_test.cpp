// Other programs that hold a port: found from /proc and from UUCP lock files, and refused by
// Open with their names.
#include "fSyncSer32/port_holders.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "pty_fixture.h"
#include "support/flash_file.h"
#include "support/holding_process.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLockDir = "/run/lock";

// The pid of a process that has ended.
pid_t EndedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

std::string AsciiLock(int pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", pid);
  return text;
}

std::string BinaryLock(int32_t pid) { return std::string(reinterpret_cast<char*>(&pid), 4); }

class PortHoldersTest : public PtyTest {
 protected:
  void TearDown() override {
    serial_.Close();
    fs::remove(LockFile());
    PtyTest::TearDown();
  }
  // The UUCP lock file of the port under test: LCK.. and the device's name.
  std::string LockFile() const {
    return std::string(kLockDir) + "/LCK.." + fs::path(slavePath_).filename().string();
  }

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
  const HoldingProcess live("/dev/null");  // alive, and not holding the port itself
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
      EXPECT_EQ(OpenWithRunSettings(serial_, slavePath_), 100);
      EXPECT_EQ(serial_.LastSystemError(), "the port is in use by " + live.Named());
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

TEST(PortInUseText, NamesEveryHolderAndTheKnownRemedy) {
  const struct {
    std::vector<PortHolder> holders;
    const char* text;
  } cases[] = {
      {{}, "the port is in use by another program"},
      {{{812, "ModemManager"}},
       "the port is in use by ModemManager (pid 812); ModemManager leaves a device alone that "
       "carries the udev property ID_MM_DEVICE_IGNORE=1"},
      {{{90, "minicom"}, {4711, ""}},
       "the port is in use by minicom (pid 90), a program (pid 4711)"},
  };
  for (const auto& c : cases) EXPECT_EQ(PortInUseText(c.holders), c.text);
}

}  // namespace
}  // namespace tarnock::test
