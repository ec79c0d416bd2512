// A retry follows the device it was flashing when it comes back under another name: the same
// USB serial number, or the same place on the USB tree where it has none. The machine's ports
// are a sysfs tree in a temp folder, changed between the attempts as the kernel changes it
// when an adapter is unplugged and plugged in again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "ENUM/sysfs_ports.h"
#include "cli/console.h"
#include "flash/flash_port.h"
#include "common/translate.h"
#include "support/in_language.h"
#include "support/temp_path.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsb = "devices/pci0000:00/0000:00:14.0/usb1";

class FollowTest : public testing::Test {
 protected:
  FollowTest() : dir_(MakeTempDir("tarnock-follow")) {}
  ~FollowTest() override { fs::remove_all(dir_); }

  // An FTDI-class adapter with serial number `serial` ("" none) in USB socket `socket` (1-1),
  // its port named `name`.
  void Plug(const std::string& name, const std::string& socket, const std::string& serial) {
    const fs::path device = dir_ / "sys" / kUsb / socket;
    const fs::path port = device / (socket + ":1.0") / name;
    fs::create_directories(port);
    Write(device / "idVendor", "0403");
    Write(device / "idProduct", "6001");
    if (!serial.empty()) Write(device / "serial", serial);
    Write(port / "port_number", "0");
    const fs::path entry = dir_ / "sys/class/tty" / name;
    fs::create_directories(entry);
    fs::create_directory_symlink(fs::relative(port, entry), entry / "device");
  }
  void Unplug(const std::string& name, const std::string& socket) {
    fs::remove_all(dir_ / "sys/class/tty" / name);
    fs::remove_all(dir_ / "sys" / kUsb / socket);
  }
  std::unique_ptr<PortSource> Source() const {
    return MakeSysfsPortSource(dir_ / "sys", dir_ / "announce", dir_ / "dev");
  }
  // The port `name` as the source lists it now.
  PortInfo Listed(const std::string& name) const {
    for (const PortInfo& port : Source()->ListPorts().value_or(std::vector<PortInfo>{}))
      if (port.Name == name) return port;
    return {};
  }
  static void Write(const fs::path& file, const std::string& line) {
    std::ofstream(file) << line << "\n";
  }

  const fs::path dir_;
};

TEST_F(FollowTest, TheNextAttemptGoesWhereTheDeviceCameBack) {
  const struct {
    const char* name;
    const char* serial;  // of the device flashed; "" none
    const char* socket;  // where a device is plugged in again, and its port's name and serial
    const char* port;
    const char* serialThen;
    const char* next;   // the port the next attempt opens
    const char* shown;  // the line that says so, "" none
  } cases[] = {
      {"a new name, the same socket", "A9A5ZL3Q", "1-1", "ttyUSB1", "A9A5ZL3Q", "ttyUSB1",
       "The device returned as ttyUSB1 (same USB serial number A9A5ZL3Q)\n"},
      {"a new name, another socket", "A9A5ZL3Q", "1-4", "ttyUSB1", "A9A5ZL3Q", "ttyUSB1",
       "The device returned as ttyUSB1 (same USB serial number A9A5ZL3Q)\n"},
      {"the same name again", "A9A5ZL3Q", "1-4", "ttyUSB0", "A9A5ZL3Q", "ttyUSB0", ""},
      {"not back yet", "A9A5ZL3Q", "", "", "", "ttyUSB0", ""},
      {"no serial number, the same socket", "", "1-1", "ttyUSB1", "", "ttyUSB1",
       "The device returned as ttyUSB1 (same USB path 1-1:1.0-port0)\n"},
      {"no serial number, another socket", "", "1-4", "ttyUSB1", "", "ttyUSB0", ""},
      {"another device in the same socket", "A9A5ZL3Q", "1-1", "ttyUSB1", "B7C8", "ttyUSB0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plug("ttyUSB0", "1-1", c.serial);
    const PortInfo device = Listed("ttyUSB0");
    ASSERT_EQ(device.UsbPath, "1-1:1.0-port0");
    Unplug("ttyUSB0", "1-1");
    if (*c.socket) Plug(c.port, c.socket, c.serialThen);

    const auto face = cli::MakeFace(cli::FaceKind::Lines, {"ttyUSB0"});
    cli::RunConsole console(*face, {0, "ttyUSB0"});
    const auto source = Source();
    testing::internal::CaptureStdout();
    EXPECT_EQ(FollowDevice(*source, device, "ttyUSB0", console), c.next);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.shown);
    if (*c.socket) Unplug(c.port, c.socket);
  }
}

// Programs hear where the next attempt goes, and by what; people read it in their language.
TEST_F(FollowTest, TheMoveIsAnEventAndGerman) {
  Plug("ttyUSB0", "1-1", "A9A5ZL3Q");
  const PortInfo device = Listed("ttyUSB0");
  Unplug("ttyUSB0", "1-1");
  Plug("ttyUSB1", "1-1", "A9A5ZL3Q");
  const auto source = Source();

  const auto json = cli::MakeFace(cli::FaceKind::Json, {"ttyUSB0"});
  cli::RunConsole toPrograms(*json, {0, "ttyUSB0"});
  testing::internal::CaptureStdout();
  FollowDevice(*source, device, "ttyUSB0", toPrograms);
  const auto event = nlohmann::json::parse(testing::internal::GetCapturedStdout());
  EXPECT_EQ(event.at("event"), "followed");
  EXPECT_EQ(event.at("port"), "ttyUSB0");
  EXPECT_EQ(event.at("to"), "ttyUSB1");
  EXPECT_EQ(event.at("usb_serial"), "A9A5ZL3Q");

  const InLanguage german(Language::German);
  const auto lines = cli::MakeFace(cli::FaceKind::Lines, {"ttyUSB0"});
  cli::RunConsole toPeople(*lines, {0, "ttyUSB0"});
  testing::internal::CaptureStdout();
  FollowDevice(*source, device, "ttyUSB0", toPeople);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Das Gerät ist als ttyUSB1 zurückgekehrt (dieselbe USB-Seriennummer A9A5ZL3Q)\n");
}

}  // namespace
}  // namespace tarnock::test
