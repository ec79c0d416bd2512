// The system's Plug and Play device list and registry (Windows; run under Wine): a device of the
// Ports class registered for the test is listed with what describes it, and an FTDI adapter's
// settings are tuned.
#include <windows.h>
// After windows.h; initguid.h first makes devguid.h define the class GUIDs here.
#include <devguid.h>
#include <gtest/gtest.h>
#include <initguid.h>
#include <setupapi.h>

#include <algorithm>
#include <string>

#include "ENUM/adapter_tuning.h"
#include "ENUM/registry_ports.h"

namespace tarnock::test {
namespace {

// A device of the Ports class, registered for one test and removed after it.
class RegisteredPort {
 public:
  RegisteredPort(const char* instanceId, const std::string& portName) {
    set_ = ::SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
    device_.cbSize = sizeof device_;
    created_ = set_ != INVALID_HANDLE_VALUE &&
               ::SetupDiCreateDeviceInfoA(set_, instanceId, &GUID_DEVCLASS_PORTS, nullptr, nullptr,
                                          0, &device_) &&
               ::SetupDiRegisterDeviceInfo(set_, &device_, 0, nullptr, nullptr, nullptr);
    if (!created_) return;
    const HKEY key =
        ::SetupDiCreateDevRegKeyA(set_, &device_, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    created_ = key != INVALID_HANDLE_VALUE &&
               ::RegSetValueExA(key, "PortName", 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(portName.c_str()),
                                static_cast<DWORD>(portName.size() + 1)) == ERROR_SUCCESS;
    if (key != INVALID_HANDLE_VALUE) ::RegCloseKey(key);
  }
  ~RegisteredPort() {
    if (created_) ::SetupDiRemoveDevice(set_, &device_);
    if (set_ != INVALID_HANDLE_VALUE) ::SetupDiDestroyDeviceInfoList(set_);
  }
  RegisteredPort(const RegisteredPort&) = delete;
  RegisteredPort& operator=(const RegisteredPort&) = delete;

  bool created() const { return created_; }

  // Sets a property as stored: texts with their zeros.
  bool Set(DWORD property, const std::string& data) {
    return ::SetupDiSetDeviceRegistryPropertyA(set_, &device_, property,
                                               reinterpret_cast<const BYTE*>(data.data()),
                                               static_cast<DWORD>(data.size())) != FALSE;
  }

 private:
  HDEVINFO set_ = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA device_{};
  bool created_ = false;
};

TEST(SystemPnpDeviceList, ListsAPortDeviceWithItsNamesAndIds) {
  using std::string_literals::operator""s;
  RegisteredPort registered("ROOT\\PORTS\\4242", "COM42");
  ASSERT_TRUE(registered.created()) << ::GetLastError();
  ASSERT_TRUE(registered.Set(SPDRP_FRIENDLYNAME, "USB Serial Port (COM42)\0"s));
  ASSERT_TRUE(registered.Set(SPDRP_MFG, "FTDI\0"s));
  ASSERT_TRUE(registered.Set(SPDRP_HARDWAREID,
                             "FTDIBUS\\COMPORT&VID_0403&PID_6001\0FTDIBUS\\COMPORT\0\0"s));
  const auto ports = MakeSystemPnpDeviceList()->Ports();
  const auto found = std::find_if(ports.begin(), ports.end(),
                                  [](const PnpPort& port) { return port.PortName == "COM42"; });
  ASSERT_NE(found, ports.end());
  EXPECT_EQ(found->InstanceId, "ROOT\\PORTS\\4242");
  EXPECT_EQ(found->FriendlyName, "USB Serial Port (COM42)");
  EXPECT_EQ(found->Maker, "FTDI");
  EXPECT_EQ(found->HardwareIds,
            (std::vector<std::string>{"FTDIBUS\\COMPORT&VID_0403&PID_6001", "FTDIBUS\\COMPORT"}));
  EXPECT_EQ(DescribePnpPort(*found), "USB Serial Port (COM42), FTDI, USB 0403:6001");
}

// --tune-adapter on the system's registry: the FTDI driver's settings of a device registered for
// the test are changed and put back; a port that is no FTDI adapter's is left alone.
TEST(SystemTuneAdapter, SetsAndRestoresARegisteredAdaptersTimer) {
  const std::string device = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+TUNE77A";
  const std::string key = device + "\\0000\\Device Parameters";
  HKEY handle;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  const char portName[] = "COM77";
  const DWORD sixteen = 16;
  ::RegSetValueExA(handle, "PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(portName),
                   sizeof portName);
  ::RegSetValueExA(handle, "LatencyTimer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&sixteen),
                   sizeof sixteen);
  ::RegCloseKey(handle);
  const auto timer = [] { return FtdiLatencyTimers(*MakeSystemRegistryReader()).at("COM77"); };

  const Tuning lowered = TuneAdapter("COM77", kTunedLatencyMs, false);
  EXPECT_TRUE(lowered.done);
  ASSERT_FALSE(lowered.lines.empty());
  EXPECT_EQ(lowered.lines[0], "COM77: LatencyTimer 16 ms -> 1 ms (" + key + ").");
  EXPECT_EQ(timer(), 1u);
  EXPECT_TRUE(TuneAdapter("COM77", kDefaultLatencyMs, false).done);
  EXPECT_EQ(timer(), 16u);
  EXPECT_FALSE(TuneAdapter("COM1", kTunedLatencyMs, false).done);

  ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, device.c_str());
}

}  // namespace
}  // namespace tarnock::test
