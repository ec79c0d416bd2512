// The station's port watch on Windows (run under Wine): the registry key that lists the serial
// ports, changed as a driver changes it, ends a wait at once; a change made while nobody
// waited ends the next wait.
#include "station/port_watch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "ENUM/registry_ports.h"

namespace tarnock::cli {
namespace {

constexpr const char* kValue = "\\Device\\TarnockWatchTest";

// A driver bringing up or removing its port.
void SetPort(bool present) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (present) {
    static const char kName[] = "COM42";
    EXPECT_EQ(
        RegSetValueExA(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(kName), sizeof kName),
        ERROR_SUCCESS);
  } else {
    EXPECT_EQ(RegDeleteValueA(key, kValue), ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

TEST(PortWatch, EndsItsWaitWhenTheRegistrysPortListChanges) {
  const auto watch = MakePortWatch();
  // The first wait starts watching: the list may have changed before.
  EXPECT_TRUE(watch->Wait(100));
  EXPECT_FALSE(watch->Wait(100)) << "nothing changed";
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "a port arrives" : "the port goes");
    std::thread driver([present] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      SetPort(present);
    });
    // Without the registry's notice the wait would end only at its time-out, with false.
    EXPECT_TRUE(watch->Wait(20000));
    driver.join();
  }
  // Between two waits, while the caller reads the list.
  SetPort(true);
  EXPECT_TRUE(watch->Wait(0));
  SetPort(false);
  EXPECT_TRUE(watch->Wait(0));
  EXPECT_FALSE(watch->Wait(100));
}

}  // namespace
}  // namespace tarnock::cli
