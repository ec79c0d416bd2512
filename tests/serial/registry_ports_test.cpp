// The Windows port source, and the tuning of an FTDI adapter, on a fake registry.
#include "ENUM/registry_ports.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "ENUM/adapter_tuning.h"

namespace tarnock::test {
namespace {

// The registry's type number for raw bytes. The tests need it for a value whose bytes read like a
// port name, so that only the type can keep it out of the list.
constexpr uint32_t kRegBinary = 3;

// Keys and their values as the test gives them; remembers which keys were asked for.
class FakeRegistry final : public RegistryReader {
 public:
  // `asked` is borrowed: it gets every key passed to Values, each followed by a semicolon, and
  // must outlive the registry. The tests keep it as a local because the port source takes the
  // registry over.
  explicit FakeRegistry(std::map<std::string, std::vector<RegistryValue>> keys, std::string* asked)
      : keys_(std::move(keys)), asked_(asked) {}
  // Sets the DWORD `name` of an existing `key`, as the registry stores it.
  void SetDword(const std::string& key, const std::string& name, uint32_t value) {
    // at() throws for a key the test did not set up, so a write can change a known device but
    // never create a key.
    std::vector<RegistryValue>& values = keys_.at(key);
    // Lowest byte first: 16 becomes the bytes 10 00 00 00 in hex. The braces build the string from
    // four single characters, so the zero bytes stay part of it.
    const std::string data{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF),
                           static_cast<char>(value >> 16 & 0xFF),
                           static_cast<char>(value >> 24 & 0xFF)};
    // Removing the old value first leaves one value per name. The new one goes to the end, so a
    // reader must find values by name and not by position.
    std::erase_if(values, [&](const RegistryValue& v) { return v.name == name; });
    values.push_back({name, kRegDword, data});
  }
  // The key is noted before the lookup, so a missing one shows up in the log as well. A missing
  // key gives nullopt, a key without values an empty list; the port source has to tell the two
  // apart.
  std::optional<std::vector<RegistryValue>> Values(const std::string& key) override {
    *asked_ += key + ";";
    const auto found = keys_.find(key);
    if (found == keys_.end()) return std::nullopt;
    return found->second;
  }
  // The next path step of every key below `key`.
  std::optional<std::vector<std::string>> Subkeys(const std::string& key) override {
    // Stays nullopt unless the key itself or one below it exists. Calls to this method are not
    // noted in `asked_`, so the log shows the reads of values only.
    std::optional<std::vector<std::string>> names;
    for (const auto& [path, values] : keys_) {
      if (path == key && !names) names.emplace();
      // The backslash belongs to the prefix, so a key whose name merely begins with the same
      // letters does not count as lying below, nor does the key itself.
      if (path.rfind(key + "\\", 0) != 0) continue;
      const std::string below = path.substr(key.size() + 1);
      // For the key A and the path A\B\C, `below` is B\C and the name is B. At the last step find
      // gives npos, and substr takes the whole rest.
      const std::string name = below.substr(0, below.find('\\'));
      if (!names) names.emplace();
      // The map is sorted, so in these tests the paths through one subkey follow each other and
      // comparing with the last name is enough: the instances 0000 and 0001 of one FTDI device
      // yield its name once.
      if (names->empty() || names->back() != name) names->push_back(name);
    }
    return names;
  }

 private:
  std::map<std::string, std::vector<RegistryValue>> keys_;
  std::string* asked_;
};

// Writes into a FakeRegistry, or fails with `error`; remembers what it was asked to write.
class FakeWriter final : public RegistryWriter {
 public:
  FakeWriter(FakeRegistry& registry, uint32_t error) : registry_(registry), error_(error) {}
  // Returns 0 for success, as the registry functions of Windows do. The request is noted even when
  // it fails, so a test sees attempts as well as changes; only a successful one reaches the
  // registry.
  uint32_t SetDword(const std::string& key, const std::string& name, uint32_t value) override {
    writes.push_back(key + " " + name + "=" + std::to_string(value));
    if (error_ == 0) registry_.SetDword(key, name, value);
    return error_;
  }
  std::vector<std::string> writes;

 private:
  FakeRegistry& registry_;
  const uint32_t error_;
};

// A device list as the test gives it.
class FakeDevices final : public PnpDeviceList {
 public:
  explicit FakeDevices(std::vector<PnpPort> ports = {}) : ports_(std::move(ports)) {}
  std::vector<PnpPort> Ports() override { return ports_; }

 private:
  std::vector<PnpPort> ports_;
};

// The ports of a registry whose SERIALCOMM key holds `serialComm`, described by `devices`.
std::optional<std::vector<PortInfo>> ListedPorts(const std::vector<RegistryValue>& serialComm,
                                                 const std::vector<PnpPort>& devices) {
  // Outlives the source that logs into it: the temporary source goes away at the end of the return
  // statement, before this local does.
  std::string asked;
  return MakeRegistryPortSource(std::make_unique<FakeRegistry>(
                                    std::map<std::string, std::vector<RegistryValue>>{
                                        {"HARDWARE\\DEVICEMAP\\SERIALCOMM", serialComm}},
                                    &asked),
                                std::make_unique<FakeDevices>(devices))
      ->ListPorts();
}

std::vector<std::string> Names(const std::vector<PortInfo>& ports) {
  std::vector<std::string> names;
  for (const PortInfo& port : ports) names.push_back(port.Name);
  return names;
}

// The \0 inside an s literal stays part of the string, as the registry may store closing zeros
// with the text. Text values count whether they hold no closing zero, one or two; values of other
// types are passed over.
TEST(RegistryPortSource, NamesEachTextValueInEnumerationOrder) {
  using std::string_literals::operator""s;
  std::string asked;
  auto source = MakeRegistryPortSource(
      std::make_unique<FakeRegistry>(
          std::map<std::string, std::vector<RegistryValue>>{
              {"HARDWARE\\DEVICEMAP\\SERIALCOMM",
               {
                   {"\\Device\\Serial2", kRegSz, "COM3\0"s},
                   {"\\Device\\VCP0", kRegSz, "COM10"},  // stored without its zero
                   {"\\Device\\Serial0", kRegExpandSz, "COM1\0\0"s},
                   {"\\Device\\Odd", kRegDword, "\x05\0\0\0"s},  // names no port
                   {"\\Device\\Raw", kRegBinary, "COM9"},
                   {"\\Device\\Blank", kRegSz, "\0"s},  // an empty name, kept as the box keeps it
                   {"\\Device\\Serial1", kRegSz, "COM2\0"s},
               }},
          },
          &asked),
      std::make_unique<FakeDevices>());
  const auto ports = source->ListPorts();
  ASSERT_TRUE(ports);
  // The order is that of the values and not of the names: COM3 stays ahead of COM1. Five of the
  // seven values remain, as the DWORD and the raw one drop out.
  EXPECT_EQ(Names(*ports), (std::vector<std::string>{"COM3", "COM10", "COM1", "", "COM2"}));
  EXPECT_EQ(asked, "HARDWARE\\DEVICEMAP\\SERIALCOMM;");
  for (const PortInfo& port : *ports) EXPECT_EQ(port.Description, "");
}

// The FTDI driver's settings give its ports their latency timers, found by PortName.
TEST(RegistryPortSource, FtdiPortsCarryTheirLatencyTimer) {
  using std::string_literals::operator""s;
  // Below this key come the device, its instance such as 0000, and then "Device Parameters", which
  // holds both PortName and LatencyTimer. A search for a port has to walk these levels.
  const std::string ftdi = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\";
  std::string asked;
  auto source = MakeRegistryPortSource(
      std::make_unique<FakeRegistry>(
          std::map<std::string, std::vector<RegistryValue>>{
              {"HARDWARE\\DEVICEMAP\\SERIALCOMM",
               {
                   {"\\Device\\Serial0", kRegSz, "COM1\0"s},
                   {"\\Device\\VCP0", kRegSz, "COM5\0"s},
                   {"\\Device\\VCP1", kRegSz, "COM7\0"s},
                   {"\\Device\\VCP2", kRegSz, "COM8\0"s},
               }},
              {ftdi + "VID_0403+PID_6001+A50285BIA\\0000\\Device Parameters",
               {{"PortName", kRegSz, "COM5\0"s}, {"LatencyTimer", kRegDword, "\x10\0\0\0"s}}},
              {ftdi + "VID_0403+PID_6015+DN0123XY\\0000\\Device Parameters",
               {{"LatencyTimer", kRegDword, "\x02\0\0\0"s}, {"PortName", kRegSz, "COM7\0"s}}},
              // No timer of its own, and one that is no DWORD: the port shows none.
              {ftdi + "VID_0403+PID_6010+FT9A1B2C\\0000\\Device Parameters",
               {{"PortName", kRegSz, "COM8\0"s}, {"LatencyTimer", kRegSz, "16\0"s}}},
              {ftdi + "VID_0403+PID_6010+FT9A1B2C\\0001\\Device Parameters",
               {{"PortName", kRegSz, "COM9\0"s}}},
          },
          &asked),
      std::make_unique<FakeDevices>());
  const auto ports = source->ListPorts();
  ASSERT_TRUE(ports);
  // COM9 has FTDI settings but no SERIALCOMM value, so it must not appear: the settings describe
  // listed ports and never add any.
  ASSERT_EQ(Names(*ports), (std::vector<std::string>{"COM1", "COM5", "COM7", "COM8"}));
  std::vector<uint32_t> timers;
  for (const PortInfo& port : *ports) timers.push_back(port.LatencyTimerMs);
  // 0 stands for no timer. COM1 is no FTDI port; COM5 has the bytes 10 00 00 00, which is 16; COM7
  // has 2 although its values stand in the reverse order; COM8 stores the text "16", which is not
  // a DWORD and is not converted.
  EXPECT_EQ(timers, (std::vector<uint32_t>{0, 16, 2, 0}));
}

// The comm API learns an open port's timer, and where the user lowers it, from the same settings.
TEST(FtdiLatencyLookup, GivesTheTimerOfTheOpenedPortWithWhereToLowerIt) {
  using std::string_literals::operator""s;
  const std::string ftdi = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\";
  std::string asked;
  const LatencyLookup lookup = FtdiLatencyLookup(std::make_shared<FakeRegistry>(
      std::map<std::string, std::vector<RegistryValue>>{
          {ftdi + "VID_0403+PID_6001+A50285BIA\\0000\\Device Parameters",
           {{"PortName", kRegSz, "COM5\0"s}, {"LatencyTimer", kRegDword, "\x10\0\0\0"s}}},
          {ftdi + "VID_0403+PID_6015+DN0123XY\\0000\\Device Parameters",
           {{"PortName", kRegSz, "COM12\0"s}, {"LatencyTimer", kRegDword, "\x02\0\0\0"s}}},
          {ftdi + "VID_0403+PID_6010+FT9A1B2C\\0000\\Device Parameters",
           {{"PortName", kRegSz, "COM8\0"s}, {"LatencyTimer", kRegDword, "\0\0\0\0"s}}},
      },
      &asked));
  const auto lower = [](const std::string& port) {
    return "run tarnock-cli --tune-adapter " + port +
           " once (it asks for administrator rights), then unplug the adapter and plug it in "
           "again";
  };
  // The lookup gets a device path and must reduce it to the port name, which also goes into the
  // command: \\.\COM5 is found as COM5. The name has to match as a whole, or COM51 would get
  // COM5's timer and COM1 that of COM12.
  const struct {
    const char* devicePath;
    uint32_t ms;
    std::string howToLower;
  } cases[] = {
      {"\\\\.\\COM5", 16, lower("COM5")},
      {"\\\\.\\COM12", 2, lower("COM12")},
      {"\\\\.\\COM8", 0, ""},   // a timer of 0 is none
      {"\\\\.\\COM1", 0, ""},   // no FTDI port
      {"\\\\.\\COM51", 0, ""},  // not COM5's
  };
  for (const auto& c : cases) {
    const AdapterLatency latency = lookup(c.devicePath);
    EXPECT_EQ(latency.ms, c.ms) << c.devicePath;
    EXPECT_EQ(latency.howToLower, c.howToLower) << c.devicePath;
  }
}

// Each port is described from the device list's entry with its PortName, and a USB device's
// port carries its ids and serial number; the list keeps the registry's names and order,
// whatever the device list holds.
TEST(RegistryPortSource, DescribesEachPortFromTheDeviceList) {
  using std::string_literals::operator""s;
  // An FTDI instance carries one more letter after the serial number, so A9A5ZL3QA becomes
  // A9A5ZL3Q. An ampersand in that place marks an id made up by the system, and no serial number
  // is shown. The hex ids come out in lower case, 1A86 as 1a86. With neither ids nor serial
  // number, `usb` is just the space that joins the two.
  const struct {
    PnpPort device;
    std::string description;
    std::string usb;  // UsbId and SerialNumber
  } cases[] = {
      {{"COM5",
        "FTDIBUS\\VID_0403+PID_6001+A9A5ZL3QA\\0000",
        "USB Serial Port (COM5)",
        "FTDI",
        {"FTDIBUS\\COMPORT&VID_0403&PID_6001"}},
       "USB Serial Port (COM5), FTDI, USB 0403:6001, serial A9A5ZL3Q",
       "0403:6001 A9A5ZL3Q"},
      // A dual-channel chip without a serial number of its own: the system made one up.
      {{"COM6",
        "FTDIBUS\\VID_0403+PID_6010+5&2A2BB1E5&0&2B\\0000",
        "USB Serial Port (COM6)",
        "FTDI",
        {"FTDIBUS\\COMPORT&VID_0403&PID_6010"}},
       "USB Serial Port (COM6), FTDI, USB 0403:6010",
       "0403:6010 "},
      {{"COM7",
        "USB\\VID_2341&PID_0043\\75735353038351F0E1A1",
        "Arduino Uno (COM7)",
        "Arduino LLC (www.arduino.cc)",
        {"USB\\VID_2341&PID_0043&REV_0001", "USB\\VID_2341&PID_0043"}},
       "Arduino Uno (COM7), Arduino LLC (www.arduino.cc), USB 2341:0043, serial "
       "75735353038351F0E1A1",
       "2341:0043 75735353038351F0E1A1"},
      {{"COM8",
        "USB\\VID_1A86&PID_7523\\5&1F6A2B3C&0&2",
        "USB-SERIAL CH340 (COM8)",
        "wch.cn",
        {"USB\\VID_1A86&PID_7523&REV_0263", "USB\\VID_1A86&PID_7523"}},
       "USB-SERIAL CH340 (COM8), wch.cn, USB 1a86:7523",
       "1a86:7523 "},
      {{"COM4",
        "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&2B4E5F6&0&"
        "000000000000_00000000",
        "Standard Serial over Bluetooth link (COM4)",
        "Microsoft",
        {"BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002"}},
       "Standard Serial over Bluetooth link (COM4), Microsoft, Bluetooth serial port",
       " "},
      {{"COM1",
        "ACPI\\PNP0501\\1",
        "Communications Port (COM1)",
        "(Standard port types)",
        {"ACPI\\PNP0501", "*PNP0501"}},
       "Communications Port (COM1), (Standard port types)",
       " "},
      // What the system leaves out is left out; a hardware id without ids names none.
      {{"COM3", "ROOT\\PORTS\\0000", "", "", {"VID_04"}}, "", " "},
  };
  // The three lists grow in step, and the expected lines follow the order of the registry values,
  // because the listing must keep that order.
  std::vector<RegistryValue> serialComm;
  std::vector<PnpPort> devices;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    serialComm.push_back({"\\Device\\" + c.device.PortName, kRegSz, c.device.PortName + "\0"s});
    devices.push_back(c.device);
    expected.push_back(c.device.PortName + ": " + c.description + " [" + c.usb + "]");
  }
  // A port without a device, and a device that is no port of the registry's.
  serialComm.push_back({"\\Device\\com0com10", kRegSz, "CNCA0\0"s});
  expected.push_back("CNCA0:  [ ]");
  devices.push_back({"LPT1",
                     "ACPI\\PNP0400\\0",
                     "Printer Port (LPT1)",
                     "(Standard port types)",
                     {"ACPI\\PNP0400"}});
  const auto ports = ListedPorts(serialComm, devices);
  ASSERT_TRUE(ports);
  std::vector<std::string> described;
  for (const PortInfo& port : *ports) {
    described.push_back(port.Name + ": " + port.Description + " [" + port.UsbId + " " +
                        port.SerialNumber + "]");
  }
  EXPECT_EQ(described, expected);
}

// The device list tells USB and Bluetooth ports apart, and nothing of the others.
TEST(RegistryPortSource, TellsEachPortsKind) {
  using std::string_literals::operator""s;
  // COM4 has neither description nor manufacturer, so its kind cannot rest on those texts. An
  // FTDIBUS device counts as USB although its id does not start with USB. COM1 has an entry, but
  // one that tells nothing about its kind.
  const std::vector<PnpPort> devices = {
      {"COM5",
       "FTDIBUS\\VID_0403+PID_6001+A9A5ZL3QA\\0000",
       "USB Serial Port (COM5)",
       "FTDI",
       {"FTDIBUS\\COMPORT&VID_0403&PID_6001"}},
      {"COM4",
       "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&2B4E5F6&0&0",
       "",
       "",
       {"BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002"}},
      {"COM1",
       "ACPI\\PNP0501\\1",
       "Communications Port (COM1)",
       "(Standard port types)",
       {"ACPI\\PNP0501", "*PNP0501"}},
  };
  std::vector<RegistryValue> serialComm;
  // CNCA0 has no entry in `devices`; it must stay in the list as Unknown, just like COM1, and not
  // be dropped.
  for (const char* name : {"COM5", "COM4", "COM1", "CNCA0"}) {
    serialComm.push_back({"\\Device\\" + std::string(name), kRegSz, name + "\0"s});
  }
  const auto ports = ListedPorts(serialComm, devices);
  ASSERT_TRUE(ports);
  std::vector<std::pair<std::string, PortKind>> kinds;
  for (const PortInfo& port : *ports) kinds.emplace_back(port.Name, port.Kind);
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string, PortKind>>{{"COM5", PortKind::Usb},
                                                                  {"COM4", PortKind::Bluetooth},
                                                                  {"COM1", PortKind::Unknown},
                                                                  {"CNCA0", PortKind::Unknown}}));
}

TEST(RegistryPortSource, AMissingKeyIsUnreadableAnEmptyOneHoldsNoPorts) {
  std::string asked;
  // The parent key exists and only SERIALCOMM is missing. That must not pass for an empty list:
  // nullopt says the ports could not be read, an empty list says there are none.
  auto missing = MakeRegistryPortSource(
      std::make_unique<FakeRegistry>(
          std::map<std::string, std::vector<RegistryValue>>{{"HARDWARE\\DEVICEMAP", {}}}, &asked),
      std::make_unique<FakeDevices>());
  EXPECT_FALSE(missing->ListPorts().has_value());
  auto empty = MakeRegistryPortSource(std::make_unique<FakeRegistry>(
                                          std::map<std::string, std::vector<RegistryValue>>{
                                              {"HARDWARE\\DEVICEMAP\\SERIALCOMM", {}}},
                                          &asked),
                                      std::make_unique<FakeDevices>());
  const auto ports = empty->ListPorts();
  ASSERT_TRUE(ports);
  EXPECT_TRUE(ports->empty());
}

// --tune-adapter changes one FTDI port's LatencyTimer and no other value, says the old and the
// new value, asks for administrator rights where the user lacks them, and explains a refusal.
TEST(TuneFtdiLatency, SetsOnlyThatPortsTimerAndSaysWhatItChanged) {
  using std::string_literals::operator""s;
  const std::string key =
      "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000\\Device "
      "Parameters";
  // A second FTDI device whose timer is 16 as well, so that a change made under the wrong key
  // would show.
  const std::string other =
      "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6015+DN0123XY\\0000\\Device "
      "Parameters";
  const std::string changed16to1 = "COM5: LatencyTimer 16 ms -> 1 ms (" + key + ").";
  const std::string replug =
      "Unplug the adapter and plug it in again: its driver takes the value when the device "
      "starts.";
  const std::string noRights =
      "COM5: changing its LatencyTimer needs administrator rights, and Windows did not give them "
      "(the prompt was declined or cannot be shown); nothing was changed.";
  // `done` tells whether the port ends up with the wanted timer, not whether something was
  // written: it is true as well where 1 ms was set already. `after` is compared with the registry,
  // so a report of success without the change would fail.
  const struct {
    const char* name;
    std::string port;
    std::string timer;  // COM5's LatencyTimer as stored
    uint32_t ms;
    uint32_t error;  // what a write of this user gets
    bool elevation;  // the prompt grants the rights, and the change is made with them
    bool done;
    std::vector<std::string> lines;
    uint32_t after;  // COM5's timer afterwards
  } cases[] = {
      {"lowered", "COM5", "\x10\0\0\0"s, 1, 0, false, true, {changed16to1, replug}, 1},
      {"default put back",
       "COM5",
       "\x01\0\0\0"s,
       16,
       0,
       false,
       true,
       {"COM5: LatencyTimer 1 ms -> 16 ms (" + key + ").", replug},
       16},
      {"already so",
       "COM5",
       "\x01\0\0\0"s,
       1,
       0,
       false,
       true,
       {"COM5: LatencyTimer is 1 ms already; nothing to change."},
       1},
      {"no FTDI port",
       "COM1",
       "\x10\0\0\0"s,
       1,
       0,
       false,
       false,
       {"COM1 is not the port of an FTDI USB serial adapter: there is no LatencyTimer of its "
        "driver to change; nothing was changed."},
       16},
      {"no rights, prompt declined",
       "COM5",
       "\x10\0\0\0"s,
       1,
       kRegAccessDenied,
       false,
       false,
       {noRights,
        "Run tarnock-cli --tune-adapter COM5 from a command prompt opened with \"Run as "
        "administrator\"."},
       16},
      {"no rights, prompt granted",
       "COM5",
       "\x10\0\0\0"s,
       1,
       kRegAccessDenied,
       true,
       true,
       {changed16to1, replug},
       1},
      {"another error",
       "COM5",
       "\x10\0\0\0"s,
       1,
       2,
       false,
       false,
       {"COM5: the registry refused the change (error 2); nothing was changed."},
       16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string asked;
    // Built anew for each case, since a successful one changes the timer and the next must start
    // from its own `timer`.
    FakeRegistry registry(
        {{key, {{"PortName", kRegSz, "COM5\0"s}, {"LatencyTimer", kRegDword, c.timer}}},
         {other, {{"PortName", kRegSz, "COM12\0"s}, {"LatencyTimer", kRegDword, "\x10\0\0\0"s}}}},
        &asked);
    FakeWriter writer(registry, c.error);
    // The last argument stands for the administrator prompt. When it grants the rights it sets the
    // value in the registry directly, because `writer` would still refuse: with kRegAccessDenied
    // and `elevation` true the timer goes from 16 to 1 without the writer, and the tuning has to
    // report that as done. When declined it changes nothing and returns false.
    const Tuning tuning = TuneFtdiLatency(registry, writer, c.port, c.ms, [&] {
      if (c.elevation) registry.SetDword(key, "LatencyTimer", c.ms);
      return c.elevation;
    });
    EXPECT_EQ(tuning.done, c.done);
    EXPECT_EQ(tuning.lines, c.lines);
    // Read back as a map from port name to milliseconds. at() throws if a port has vanished from
    // it, which fails the test.
    const auto timers = FtdiLatencyTimers(registry);
    EXPECT_EQ(timers.at("COM5"), c.after);
    EXPECT_EQ(timers.at("COM12"), 16u) << "another device's value is never touched";
    // Refused attempts are checked too. No write is demanded here: where nothing needs changing,
    // the list may be empty.
    for (const std::string& write : writer.writes)
      EXPECT_EQ(write.rfind(key + " LatencyTimer=", 0), 0u);
  }
}

}  // namespace
}  // namespace tarnock::test
