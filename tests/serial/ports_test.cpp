// Port discovery: EnumCOMPorts on the combo box, the Linux source on a fake sysfs tree in a
// temp folder, and the simulator's announce folder.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "ENUM/ENUM.h"
#include "ENUM/sysfs_ports.h"
#include "support/other_user.h"
#include "support/scoped_env.h"
#include "temp_dir.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;

// A source that answers what the test gives it, nullopt included.
class GivenPorts final : public PortSource {
 public:
  // A plain vector converts to a filled optional, so a test can pass the result of Named()
  // directly.
  explicit GivenPorts(std::optional<std::vector<PortInfo>> ports) : ports_(std::move(ports)) {}
  // Hands out a copy, so that asking again gives the same answer.
  std::optional<std::vector<PortInfo>> ListPorts() override { return ports_; }

 private:
  // nullopt stands for a source that could not be read, an empty vector for one that was read and
  // had no ports. EnumCOMPorts tells the two apart by its result.
  std::optional<std::vector<PortInfo>> ports_;
};

// Ports with nothing but a name, which is what EnumCOMPorts puts into the box.
std::vector<PortInfo> Named(std::initializer_list<const char*> names) {
  std::vector<PortInfo> ports;
  for (const char* name : names) ports.emplace_back().Name = name;
  return ports;
}

class Form final : public vcl::TForm {
 public:
  // The form is handed the ownership of the box; this reference is good for as long as the form
  // keeps it.
  vcl::TComboBox& box = *AddControl(std::make_unique<vcl::TComboBox>(*this, "cbCOMPort", nullptr));
};

// Names are ordered as text, character by character: "COM10" comes before "COM2" because '1' is
// less than '2' at the fourth character. A successful call returns 0, leaves the box sorted and
// moves the selection to the first item, whatever was selected before.
TEST(EnumCOMPorts, AppendsSortsAndSelectsTheFirst) {
  using Items = std::vector<std::string>;
  const struct {
    const char* what;
    Items before;
    // Index into `before`, -1 for no selection. The last row starts at 1 to show that an earlier
    // selection is not kept.
    int selectedBefore;
    std::vector<PortInfo> ports;
    Items after;
  } cases[] = {
      {"text order, not numeric",
       {},
       -1,
       Named({"COM2", "COM10", "COM1"}),
       {"COM1", "COM10", "COM2"}},
      {"device names",
       {},
       -1,
       Named({"ttyUSB2", "ttyUSB10", "ttyACM0"}),
       {"ttyACM0", "ttyUSB10", "ttyUSB2"}},
      {"added to what the box holds, duplicates and empty texts kept",
       {"COM3", "COM1"},
       1,
       Named({"COM1", "", "COM2"}),
       {"", "COM1", "COM1", "COM2", "COM3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Form form;
    // The box is not sorted yet, so the items stay in the row's order and the index set next means
    // the item the row intends.
    for (const std::string& item : c.before) form.box.Add(item);
    form.box.SetItemIndex(c.selectedBefore);
    GivenPorts source(c.ports);
    EXPECT_EQ(EnumCOMPorts(form.box, source), 0);
    // In the last row three ports join two items and all five remain: a name that is already in
    // the box is added a second time.
    EXPECT_EQ(form.box.Items(), c.after);
    EXPECT_TRUE(form.box.Sorted());
    EXPECT_EQ(form.box.ItemIndex(), 0);
    EXPECT_EQ(form.box.Text(), c.after.front());
  }
}

// The items are out of text order and the second one is selected, so that a sort or a selection
// reset to 0 would show up in the checks below.
TEST(EnumCOMPorts, UnreadableOrEmptySourceLeavesTheBoxAlone) {
  const struct {
    std::optional<std::vector<PortInfo>> ports;
    // 1 for a source that could not be read, 2 for one that has no ports.
    uint16_t result;
  } cases[] = {{std::nullopt, 1}, {std::vector<PortInfo>{}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    Form form;
    form.box.Add("COM7");
    form.box.Add("COM3");
    form.box.SetItemIndex(1);
    GivenPorts source(c.ports);
    EXPECT_EQ(EnumCOMPorts(form.box, source), c.result);
    EXPECT_EQ(form.box.Items(), (std::vector<std::string>{"COM7", "COM3"}));
    // The sorted flag must stay off as well: if it were set before the source's answer is known,
    // the box would be reordered with no port to add.
    EXPECT_FALSE(form.box.Sorted());
    EXPECT_EQ(form.box.ItemIndex(), 1);
  }
}

// A sorted box puts an item in its place; the selection stays on the item it was on.
TEST(EnumCOMPorts, ASortedBoxKeepsItsSelectionWhenAnItemGoesBeforeIt) {
  Form form;
  GivenPorts ports(Named({"COM3", "COM5"}));
  ASSERT_EQ(EnumCOMPorts(form.box, ports), 0);
  // Selects "COM5", the second of the two items.
  form.box.SetItemIndex(1);
  // Followed from index 1: "COM1" and "COM4" go in before the selected item and move it to 2 and
  // then 3; "COM9" goes after it, and the second "COM5" leaves the index at 3 too.
  for (const char* item : {"COM1", "COM4", "COM9", "COM5"}) form.box.Add(item);
  EXPECT_EQ(form.box.Items(),
            (std::vector<std::string>{"COM1", "COM3", "COM4", "COM5", "COM5", "COM9"}));
  EXPECT_EQ(form.box.Text(), "COM5");
  EXPECT_EQ(form.box.ItemIndex(), 3);
}

TEST(EnumCOMPorts, RefreshSelectsTheFirstAgainAndFollowsChanges) {
  Form form;
  GivenPorts first(Named({"COM1", "COM2", "COM10"}));
  ASSERT_EQ(EnumCOMPorts(form.box, first), 0);
  // In text order the box holds COM1, COM10, COM2, so this selects "COM2". That port is still
  // there after the refresh, yet the selection goes back to the first item.
  form.box.SetItemIndex(2);
  // The Refresh button empties the box before it asks again.
  form.box.Clear();
  // COM1 has gone and COM3 is new, so the list checked below can come from this source alone.
  GivenPorts second(Named({"COM2", "COM3", "COM10"}));
  ASSERT_EQ(EnumCOMPorts(form.box, second), 0);
  EXPECT_EQ(form.box.Items(), (std::vector<std::string>{"COM10", "COM2", "COM3"}));
  EXPECT_EQ(form.box.Text(), "COM10");
}

// Writes `text` into `file`, making its folders.
void WriteFile(const fs::path& file, const std::string& text) {
  // An output stream makes no folders; without this the file would silently not be written.
  fs::create_directories(file.parent_path());
  // The temporary stream is closed at the end of the statement, so the text is in the file when
  // the function returns. A file already there is overwritten.
  std::ofstream(file) << text;
}

// A pseudo-terminal held open for one test: its slave is what a simulator announces.
class Pty {
 public:
  // If no pseudo-terminal can be had, slavePath() stays empty, which a test can check before it
  // links to it.
  Pty() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) slavePath_ = name;
  }
  // Both ends stay open until here, because the slave's entry in /dev/pts goes away once the
  // master is closed, and links to it would then point at nothing.
  ~Pty() {
    ::close(master_);
    ::close(slave_);
  }
  // A copy would close the same two descriptors a second time.
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  const std::string& slavePath() const { return slavePath_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// A sysfs tree in a temp folder with the kinds of tty entries a machine shows.
class FakeSysfs : public ::testing::Test {
 protected:
  // Builds the tree as the kernel lays it out: device folders below devices, and class/tty entries
  // that link to them. Eight of the entries are to be listed: three ttyUSB, ttyACM0, ttyS1, ttyS2,
  // ttyS4 and rfcomm0. ttyS0 and the consoles are there to be left out.
  void SetUp() override {
    const fs::path usb = root() / "devices/pci0000:00/0000:00:14.0/usb1";
    // The ids and texts belong to the USB device, "1-1". The ports are linked further down, at its
    // interface "1-1:1.0" or below that, so the source has to climb to find them.
    AddUsbDevice(usb / "1-1", "0403", "6001", {"FTDI", "FT232R USB UART", "A9A5ZL3Q"});
    AddUsbDevice(usb / "1-2", "2341", "0043", {"Arduino", "Arduino Uno", "75735353038351F0E1A1"});
    // Has ids but no texts, so its ports are described by "USB 067b:2303".
    AddUsbDevice(usb / "1-3", "067b", "2303", {});
    AddPort("ttyUSB0", usb / "1-1/1-1:1.0/ttyUSB0");
    Bind(usb / "1-1/1-1:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
    // Read as 16 and shown as "16 ms" in Described(). Ports without this file have a latency of 0.
    WriteFile(usb / "1-1/1-1:1.0/ttyUSB0/latency_timer", "16\n");  // FTDI-class
    AddPort("ttyUSB10", usb / "1-3/1-3:1.0/ttyUSB10");
    Bind(usb / "1-3/1-3:1.0/ttyUSB10", "usb-serial", "pl2303");
    // Shares its USB device with ttyUSB10 but sits on another interface, 1-3:1.1, so the two have
    // the same id and different places.
    AddPort("ttyUSB2", usb / "1-3/1-3:1.1/ttyUSB2");  // no driver link
    AddPort("ttyACM0", usb / "1-2/1-2:1.0");          // CDC ACM: the port's device is the interface
    Bind(usb / "1-2/1-2:1.0", "usb", "cdc_acm");
    // Legacy 8250 slots: one with no UART behind it, one with a real 16550A.
    AddPort("ttyS0", root() / "devices/platform/serial8250", "0");
    // The slot has a driver and is still not listed: the type of 0 decides, not the driver.
    Bind(root() / "devices/platform/serial8250", "platform", "serial8250");
    AddPort("ttyS1", root() / "devices/pnp0/00:01", "4");
    Bind(root() / "devices/pnp0/00:01", "pnp", "serial");
    // Since kernel 6.3 the serial core's own devices stand between the UART and its tty.
    const fs::path ctrl = root() / "devices/platform/fe215040.serial/fe215040.serial:0";
    AddPort("ttyS2", ctrl / "fe215040.serial:0.0", "4");
    // The nearest driver is named "port" and the one above it "ctrl", which say nothing about the
    // hardware. The source has to pass both and take bus and driver from the platform device:
    // "bcm2835-aux-uart", a built-in port.
    Bind(ctrl / "fe215040.serial:0.0", "serial-base", "port");
    Bind(ctrl, "serial-base", "ctrl");
    Bind(ctrl.parent_path(), "platform", "bcm2835-aux-uart");
    // Has the same driver name as ttyS1; the bus, pci here and pnp there, is what makes one a PCI
    // port and the other a built-in one.
    AddPort("ttyS4", root() / "devices/pci0000:00/0000:00:16.3", "4");
    Bind(root() / "devices/pci0000:00/0000:00:16.3", "pci", "serial");
    // Without a device link, like the consoles below, so its name is all that marks it as a
    // Bluetooth port.
    fs::create_directories(root() / "class/tty/rfcomm0");
    // Consoles, virtual terminals and the pty multiplexer have no device.
    for (const char* name : {"console", "tty1", "ptmx"}) {
      fs::create_directories(root() / "class/tty" / name);
    }
    fs::create_directories(announce());
    // Sets 0700 whatever the umask is. A folder that its group or others can write to would be
    // ignored, and with it the simulators the tests announce.
    fs::permissions(announce(), fs::perms::owner_all);
  }

  // The tree and the announce folder lie side by side, so a test can give the source one without
  // the other.
  fs::path root() const { return dir_.path() / "sys"; }
  fs::path announce() const { return dir_.path() / "devsim"; }

  // A USB device with its ids and, where given, its maker, product and serial number texts.
  void AddUsbDevice(const fs::path& dir, const std::string& vendor, const std::string& product,
                    const std::array<std::string, 3>& texts) {
    // The files end in a newline, as in sysfs, which must not get into the id or the description.
    WriteFile(dir / "idVendor", vendor + "\n");
    WriteFile(dir / "idProduct", product + "\n");
    // In the order of `texts`: maker, product, serial number.
    const char* names[] = {"manufacturer", "product", "serial"};
    for (size_t i = 0; i < texts.size(); ++i) {
      // A device without a text has no such file at all, rather than an empty one.
      if (!texts[i].empty()) WriteFile(dir / names[i], texts[i] + "\n");
    }
  }

  // Links `device` to its bus and driver as the kernel does.
  void Bind(const fs::path& device, const std::string& bus, const std::string& driver) {
    fs::create_directories(device);
    // The link targets are never made, so a bus or driver name can come just from the last part of
    // the link's path, such as "pl2303". Making a link that exists throws, so a device is bound
    // once.
    fs::create_symlink(root() / "bus" / bus, device / "subsystem");
    fs::create_symlink(root() / "bus" / bus / "drivers" / driver, device / "driver");
  }

  // Without a type the entry gets no type file, as for the USB ports; the UARTs are the ones that
  // pass it.
  void AddPort(const std::string& name, const fs::path& device, const std::string& type = "") {
    const fs::path entry = root() / "class/tty" / name;
    fs::create_directories(entry);
    fs::create_directories(device);
    // The link is relative to the entry, as in sysfs: for ttyS4 it reads
    // "../../../devices/pci0000:00/0000:00:16.3". The entry's folder has to exist before a link
    // can be put into it.
    fs::create_directory_symlink(fs::relative(device, entry), entry / "device");
    if (!type.empty()) WriteFile(entry / "type", type + "\n");
  }

  // The ports of the source as "name: description" lines, with the latency timer and the USB
  // id and serial number where there are, in name order.
  static std::vector<std::string> Described(const std::vector<PortInfo>& ports) {
    std::vector<std::string> lines;
    for (const PortInfo& p : ports) {
      lines.push_back(p.Name + ": " + p.Description);
      if (p.LatencyTimerMs != 0) lines.back() += " " + std::to_string(p.LatencyTimerMs) + " ms";
      // A device without a serial number leaves a space before the bracket, as in "[067b:2303 ]".
      if (!p.UsbId.empty()) lines.back() += " [" + p.UsbId + " " + p.SerialNumber + "]";
    }
    // Folders are read in no fixed order, so the lines are sorted before they are compared.
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  TempDir dir_;
};

TEST_F(FakeSysfs, ListsSerialPortsWithTheirDescriptionsAndAnnouncedSimulators) {
  // Has to live to the end of the test; a link to a terminal that has gone is not listed.
  const Pty pty;
  ASSERT_FALSE(pty.slavePath().empty());
  fs::create_symlink(pty.slavePath(), announce() / "sim-live");

  auto source = MakeSysfsPortSource(root(), announce());
  const auto ports = source->ListPorts();
  ASSERT_TRUE(ports.has_value());
  // A simulator is listed under the full path of its link, not under that of the terminal it
  // points at.
  const std::string live = (announce() / "sim-live").string();
  EXPECT_EQ(
      Described(*ports),
      (std::vector<std::string>{
          live + ": Tarnock device simulator",
          "rfcomm0: Bluetooth serial port",
          "ttyACM0: Arduino Uno, USB 2341:0043, serial 75735353038351F0E1A1, driver cdc_acm "
          "[2341:0043 75735353038351F0E1A1]",
          "ttyS1: built-in serial port, driver serial",
          "ttyS2: built-in serial port, driver bcm2835-aux-uart",
          "ttyS4: PCI serial port, driver serial",
          "ttyUSB0: FTDI FT232R USB UART, USB 0403:6001, serial A9A5ZL3Q, driver ftdi_sio 16 ms "
          "[0403:6001 A9A5ZL3Q]",
          "ttyUSB10: USB 067b:2303, driver pl2303 [067b:2303 ]",
          "ttyUSB2: USB 067b:2303 [067b:2303 ]",
      }));
  // Leaving out ttyS0 and the consoles is ordinary and gives no note.
  EXPECT_EQ(source->Notes(), std::vector<std::string>{});

  Form form;
  ASSERT_EQ(EnumCOMPorts(form.box, *source), 0);
  EXPECT_EQ(form.box.Items(),
            (std::vector<std::string>{live, "rfcomm0", "ttyACM0", "ttyS1", "ttyS2", "ttyS4",
                                      "ttyUSB0", "ttyUSB10", "ttyUSB2"}));
  // The link's path starts with '/', which sorts before the letters of the kernel's names, so the
  // simulator comes first and is selected.
  EXPECT_EQ(form.box.Text(), live);
}

TEST_F(FakeSysfs, TellsEachPortsKind) {
  const Pty pty;
  ASSERT_FALSE(pty.slavePath().empty());
  fs::create_symlink(pty.slavePath(), announce() / "sim-live");
  const auto ports = MakeSysfsPortSource(root(), announce())->ListPorts();
  ASSERT_TRUE(ports.has_value());
  std::map<std::string, PortKind> kinds;
  // Keyed by name, so the order of listing does not matter, while a port too many or too few still
  // fails the comparison.
  for (const PortInfo& p : *ports) kinds[p.Name] = p.Kind;
  EXPECT_EQ(kinds, (std::map<std::string, PortKind>{
                       {(announce() / "sim-live").string(), PortKind::Simulator},
                       {"rfcomm0", PortKind::Bluetooth},
                       {"ttyACM0", PortKind::Usb},
                       {"ttyS1", PortKind::BuiltIn},
                       {"ttyS2", PortKind::BuiltIn},
                       {"ttyS4", PortKind::Pci},
                       {"ttyUSB0", PortKind::Usb},
                       {"ttyUSB10", PortKind::Usb},
                       {"ttyUSB2", PortKind::Usb},
                   }));
}

// A simulator announced with a USB serial number carries it in its link's name; the port has
// it as a USB device's port would.
TEST_F(FakeSysfs, AnAnnouncedSimulatorHasTheSerialNumberItsLinkNames) {
  const Pty pty;
  ASSERT_FALSE(pty.slavePath().empty());
  // The name is made from the terminal's number and, after an '@', the serial number: /dev/pts/7
  // with "A1B2C3" gives "devsim-pts7@A1B2C3".
  const std::string plain = AnnounceLinkName(pty.slavePath(), "");
  const std::string serial = AnnounceLinkName(pty.slavePath(), "A1B2C3");
  const std::string number = fs::path(pty.slavePath()).filename().string();
  EXPECT_EQ(plain, "devsim-pts" + number);
  EXPECT_EQ(serial, "devsim-pts" + number + "@A1B2C3");
  // Both links point at the same terminal and both are listed: ports go by their links, not by
  // their targets.
  fs::create_symlink(pty.slavePath(), announce() / plain);
  fs::create_symlink(pty.slavePath(), announce() / serial);
  // The sysfs folder does not exist, which leaves the announced simulators as the whole list.
  const auto ports = MakeSysfsPortSource(dir_.path() / "nowhere", announce())->ListPorts();
  ASSERT_TRUE(ports.has_value());
  std::vector<std::string> listed;
  for (const PortInfo& p : *ports)
    listed.push_back(p.Name + ": " + p.Description + " [" + p.SerialNumber + "]");
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{
                        (announce() / plain).string() + ": Tarnock device simulator []",
                        (announce() / serial).string() +
                            ": Tarnock device simulator, serial A1B2C3 [A1B2C3]",
                    }));
}

// udev's links in /dev/serial/by-id point at the port relative to their folder; a link to
// something that is no listed port, or no link at all, names nothing.
TEST_F(FakeSysfs, NamesEachPortByItsLinkInSerialById) {
  const fs::path byId = dir_.path() / "dev/serial/by-id";
  fs::create_directories(byId);
  const std::string ftdi = "usb-FTDI_FT232R_USB_UART_A9A5ZL3Q-if00-port0";
  const std::string uno = "usb-Arduino__www.arduino.cc__0043_75735353038351F0E1A1-if00";
  // Leads from dev/serial/by-id up to dev/ttyUSB0, which is not made here. The port has to be
  // matched by the path the link gives, without the device being there.
  fs::create_symlink("../../ttyUSB0", byId / ftdi);
  fs::create_symlink("../../ttyACM0", byId / uno);
  // No entry in class/tty has this name, so the link is given to no port.
  fs::create_symlink("../../ttyUSB7", byId / "usb-gone-if00-port0");
  WriteFile(byId / "not-a-link", "");

  const auto ports = MakeSysfsPortSource(root(), announce(), dir_.path() / "dev")->ListPorts();
  ASSERT_TRUE(ports.has_value());
  std::vector<std::string> named;
  // A port without a link has an empty ById and shows as its name and a space.
  for (const PortInfo& p : *ports) named.push_back(p.Name + " " + p.ById);
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{
                       "rfcomm0 ",
                       "ttyACM0 " + (byId / uno).string(),
                       "ttyS1 ",
                       "ttyS2 ",
                       "ttyS4 ",
                       "ttyUSB0 " + (byId / ftdi).string(),
                       "ttyUSB10 ",
                       "ttyUSB2 ",
                   }));
}

TEST_F(FakeSysfs, ReadsTheFoldersAfreshOnEveryCall) {
  auto source = MakeSysfsPortSource(root(), announce());
  // The eight ports of the fixture; no simulator is announced in this test.
  ASSERT_EQ(source->ListPorts()->size(), 8u);
  // Removes the entry and the link in it, but not the device folder the link points at. The source
  // must go by class/tty and no longer list the port.
  fs::remove_all(root() / "class/tty/ttyUSB0");
  // Has neither ids nor a driver above it, and is to be listed all the same.
  AddPort("ttyUSB1", root() / "devices/usb2/2-1/2-1:1.0/ttyUSB1");
  const auto ports = source->ListPorts();
  ASSERT_TRUE(ports.has_value());
  const auto has = [&](const std::string& name) {
    return std::any_of(ports->begin(), ports->end(),
                       [&](const PortInfo& p) { return p.Name == name; });
  };
  EXPECT_FALSE(has("ttyUSB0"));
  EXPECT_TRUE(has("ttyUSB1"));
}

// Where each USB port sits on the USB tree: the interface above it and, where its driver
// numbers the ports of an interface, the number.
TEST_F(FakeSysfs, AUsbPortIsPlacedByItsInterface) {
  const fs::path usb = root() / "devices/pci0000:00/0000:00:14.0/usb1";
  // The number becomes the suffix "-port0" after the interface's name. ttyUSB10 has no such file
  // and stays at "1-3:1.0", as does ttyACM0 at "1-2:1.0", whose device is the interface itself.
  WriteFile(usb / "1-1/1-1:1.0/ttyUSB0/port_number", "0\n");
  WriteFile(usb / "1-3/1-3:1.1/ttyUSB2/port_number", "1\n");
  const auto ports = MakeSysfsPortSource(root(), announce())->ListPorts();
  ASSERT_TRUE(ports.has_value());
  std::map<std::string, std::string> paths;
  // Ports that are not on USB are kept in the map with an empty path, so the comparison covers
  // them too.
  for (const PortInfo& p : *ports) paths[p.Name] = p.UsbPath;
  EXPECT_EQ(paths, (std::map<std::string, std::string>{
                       {"rfcomm0", ""},
                       {"ttyACM0", "1-2:1.0"},
                       {"ttyS1", ""},
                       {"ttyS2", ""},
                       {"ttyS4", ""},
                       {"ttyUSB0", "1-1:1.0-port0"},
                       {"ttyUSB10", "1-3:1.0"},
                       {"ttyUSB2", "1-3:1.1-port1"},
                   }));
}

TEST_F(FakeSysfs, MissingFoldersGiveNulloptOnlyWhenBothAreMissing) {
  const fs::path nowhere = dir_.path() / "nowhere";
  const fs::path empty = dir_.path() / "empty";
  // A class/tty folder with no entries: readable, and with nothing to list.
  fs::create_directories(empty / "class/tty");
  const struct {
    fs::path sysfs;
    fs::path announceDir;
    // nullopt when neither folder could be read; 0 when at least one was there but held no port.
    std::optional<size_t> count;
  } cases[] = {
      {nowhere, nowhere, std::nullopt},
      {empty, nowhere, 0},
      {nowhere, announce(), 0},
      {root(), nowhere, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sysfs.string() + " " + c.announceDir.string());
    const auto ports = MakeSysfsPortSource(c.sysfs, c.announceDir)->ListPorts();
    // Turns the list into an optional count, so that a missing list and an empty one remain
    // different in the comparison.
    EXPECT_EQ(ports ? std::optional<size_t>(ports->size()) : std::nullopt, c.count);
  }
}

// TARNOCK_DEVSIM_DIR comes first and is taken as it stands. XDG_RUNTIME_DIR comes next and gets
// "/tarnock-devsim" added. The last resort is a folder in /tmp with the user's id in its name, so
// that users do not share one: /tmp/tarnock-devsim-1000 for uid 1000.
TEST(SimulatorAnnounceDir, FollowsTheEnvironment) {
  const std::string fallback = "/tmp/tarnock-devsim-" + std::to_string(::getuid());
  const struct {
    const char* devsimDir;
    const char* runtimeDir;
    std::string expected;
  } cases[] = {
      {"/run/test/announce", "/run/user/1000", "/run/test/announce"},
      {nullptr, "/run/user/1000", "/run/user/1000/tarnock-devsim"},
      {"", "", fallback},
      {nullptr, nullptr, fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Both variables are given in every row, so that the environment the tests run in does not
    // decide the result.
    ScopedEnv devsim("TARNOCK_DEVSIM_DIR", c.devsimDir);
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtimeDir);
    EXPECT_EQ(SimulatorAnnounceDir(), c.expected);
  }
}

TEST(SystemPortSource, ListsThePortASimulatorAnnounced) {
  TempDir dir;
  const Pty pty;
  fs::create_symlink(pty.slavePath(), dir.path() / "tarnock-devsim-1");
  // Has to come before the source is made and asked, since the announce folder is taken from the
  // environment.
  ScopedEnv devsim("TARNOCK_DEVSIM_DIR", dir.path().c_str());
  const auto ports = MakeSystemPortSource()->ListPorts();
  ASSERT_TRUE(ports.has_value());
  const std::string link = (dir.path() / "tarnock-devsim-1").string();
  // This source lists the machine's real ports as well, so the test looks for its own link and
  // does not compare the whole list.
  EXPECT_TRUE(
      std::any_of(ports->begin(), ports->end(), [&](const PortInfo& p) { return p.Name == link; }));
}

// An announce folder in a temp folder with no kernel ports beside it, so that the source
// lists only what the folder announces.
class AnnounceDir : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test's body from running without a terminal to link to.
  void SetUp() override { ASSERT_FALSE(pty_.slavePath().empty()); }

  // A fresh folder of the user's own (0700) for one case.
  fs::path NewFolder(const std::string& name) {
    const fs::path dir = temp_.path() / name;
    fs::create_directory(dir);
    // Set explicitly, since the umask could leave a new folder writable by its group, which is one
    // of the cases to be refused.
    fs::permissions(dir, fs::perms::owner_all);
    return dir;
  }

  // The names the source lists from `dir`, and its notes.
  static std::pair<std::vector<std::string>, std::vector<std::string>> List(const fs::path& dir) {
    // "no-sysfs" is never made, so whatever is listed comes from `dir`.
    auto source = MakeSysfsPortSource(dir / "no-sysfs", dir);
    std::vector<std::string> names;
    // With `dir` missing too, ListPorts gives nullopt, which becomes an empty list here. value_or
    // returns a vector of its own, and the loop keeps that alive while it runs.
    for (const PortInfo& p : source->ListPorts().value_or(std::vector<PortInfo>{})) {
      names.push_back(p.Name);
    }
    // Asked for after ListPorts, so that the notes are those of the listing just made.
    return {names, source->Notes()};
  }

  TempDir temp_;
  Pty pty_;
};

TEST_F(AnnounceDir, ListsOnlyFromAFolderOfTheUsersOwn) {
  const std::string other = "it is owned by another user (uid " + std::to_string(OtherUid()) + ")";
  // Makes a step that sets the given mode. What counts is write permission for group or others,
  // the bits 0022: 0755 has neither and passes, 0770 has the group's, 01777 has both, and its
  // sticky bit does not excuse them. A failing permissions call throws, so the step returns true
  // whenever it returns.
  const auto chmod = [](fs::perms mode) {
    return [mode](const fs::path& dir) {
      fs::permissions(dir, mode);
      return true;
    };
  };
  const struct {
    const char* what;
    std::function<bool(const fs::path&)> make;  // turns the good folder into the case
    std::string why;                            // empty: the link is listed
  } cases[] = {
      {"the user's own, 0700", chmod(fs::perms::owner_all), ""},
      {"readable by all, 0755", chmod(static_cast<fs::perms>(0755)), ""},
      {"owned by another user", GiveAway, other},
      {"another user's and writable by all",
       [](const fs::path& dir) {
         // The mode is changed while the folder is still the user's own; after that, a user other
         // than root could not. Two reasons apply to this folder, and the note gives the owner,
         // not the mode.
         fs::permissions(dir, fs::perms::all);
         return GiveAway(dir);
       },
       other},
      {"group-writable", chmod(static_cast<fs::perms>(0770)), "others can write to it (mode 0770)"},
      {"world-writable and sticky", chmod(static_cast<fs::perms>(01777)),
       "others can write to it (mode 1777)"},
      {"a link to a folder of the user's own",
       [](const fs::path& dir) {
         // The folder behind the link is the one that passes in the first case, so the link itself
         // is the reason for the refusal.
         fs::rename(dir, dir.string() + "-real");
         fs::create_directory_symlink(dir.string() + "-real", dir);
         return true;
       },
       "it is a symbolic link"},
      {"a file",
       [](const fs::path& dir) {
         // The folder has to go first, since a file cannot be opened for writing under the name of
         // a folder.
         fs::remove_all(dir);
         std::ofstream(dir) << "not a folder";
         return true;
       },
       "it is not a folder"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for every case, because the one before may now belong to another user or be a
    // file.
    const fs::path dir = NewFolder("case" + std::to_string(++number));
    // Placed before the folder is changed, and good in itself: if it is not listed, the folder is
    // the reason.
    fs::create_symlink(pty_.slavePath(), dir / "sim");
    ASSERT_TRUE(c.make(dir));
    const auto [names, notes] = List(dir);
    if (c.why.empty()) {
      EXPECT_EQ(names, std::vector<std::string>{(dir / "sim").string()});
      EXPECT_EQ(notes, std::vector<std::string>{});
    } else {
      EXPECT_EQ(names, std::vector<std::string>{});
      // One note for the folder as a whole, and none for the link inside it.
      EXPECT_EQ(notes, std::vector<std::string>{"ignored folder " + dir.string() + ": " + c.why});
    }
  }
}

// Both folders are missing here, so the source answers nullopt, which List() turns into no names.
// That is told apart from a folder that is there but refused, which does leave a note.
TEST_F(AnnounceDir, AMissingFolderIsPassedOverWithoutANote) {
  const auto [names, notes] = List(temp_.path() / "never-made");
  EXPECT_EQ(names, std::vector<std::string>{});
  EXPECT_EQ(notes, std::vector<std::string>{});
}

TEST_F(AnnounceDir, ListsOnlyTheUsersOwnLinksToAPseudoTerminal) {
  const std::string pty = pty_.slavePath();
  const fs::path file = temp_.path() / "file";
  WriteFile(file, "not a terminal");
  // The target is captured by value, because the step runs from the table long after this call has
  // returned.
  const auto link = [](const std::string& target) {
    return [target](const fs::path& entry) {
      fs::create_symlink(target, entry);
      return true;
    };
  };
  const struct {
    const char* what;
    std::function<bool(const fs::path&)> make;  // makes the entry
    std::string why;                            // empty: the entry is listed
  } cases[] = {
      {"a link to a pseudo-terminal", link(pty), ""},
      {"a link owned by another user",
       [&](const fs::path& entry) {
         // The target is the same good terminal as in the first case, so the owner of the link
         // alone decides.
         fs::create_symlink(pty, entry);
         return GiveAway(entry);
       },
       "the link is owned by another user (uid " + std::to_string(OtherUid()) + ")"},
      {"a regular file", [](const fs::path& entry) { return std::ofstream(entry).good(); },
       "it is not a symbolic link"},
      {"a folder", [](const fs::path& entry) { return fs::create_directory(entry); },
       "it is not a symbolic link"},
      {"a link to /dev/null", link("/dev/null"), "it does not point at a pseudo-terminal"},
      {"a link to the pseudo-terminal multiplexer", link("/dev/ptmx"),
       "it does not point at a pseudo-terminal"},
      {"a link to a regular file", link(file.string()), "it does not point at a pseudo-terminal"},
      {"a link whose target is gone", link("/dev/pts/no-such-terminal"), "it points at nothing"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder passes the checks of the test above, so a note can only be about the entry in it.
    const fs::path dir = NewFolder("case" + std::to_string(++number));
    ASSERT_TRUE(c.make(dir / "entry"));
    const auto [names, notes] = List(dir);
    const std::string entry = (dir / "entry").string();
    if (c.why.empty()) {
      EXPECT_EQ(names, std::vector<std::string>{entry});
      EXPECT_EQ(notes, std::vector<std::string>{});
    } else {
      EXPECT_EQ(names, std::vector<std::string>{});
      // Names the entry by its full path and without the word "folder", which sets it apart from
      // the note on a refused folder.
      EXPECT_EQ(notes, std::vector<std::string>{"ignored " + entry + ": " + c.why});
    }
  }
}

}  // namespace
}  // namespace tarnock::test
