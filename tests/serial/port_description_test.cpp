// A port's description, composed from its kind and the parts each system tells.
#include <gtest/gtest.h>

#include "ENUM/port_source.h"

namespace tarnock::test {
namespace {

// The parts come in a fixed order, joined by commas: the device's texts, the USB id or the words
// for the kind, the serial number, the driver. A part with nothing to say leaves no comma behind.
// On Linux maker and product are joined by a space, unless the product already starts with the
// maker: "Arduino" and "Arduino Uno" give "Arduino Uno", not "Arduino Arduino Uno".
TEST(DescribePort, ComposesTheKindAndThePartsEachSystemTells) {
  const struct {
    const char* what;
    // Fields a row leaves out keep their defaults. The default kind adds no words of its own, so a
    // port the system does not place is described by its texts alone.
    PortInfo port;
    PortTexts texts;
    std::string description;
  } cases[] = {
      // Linux, from sysfs: a USB device's maker and product texts, and the driver.
      {"USB adapter",
       {.Kind = PortKind::Usb, .UsbId = "0403:6001", .SerialNumber = "A9A5ZL3Q"},
       {.Maker = "FTDI", .Product = "FT232R USB UART", .Driver = "ftdi_sio"},
       "FTDI FT232R USB UART, USB 0403:6001, serial A9A5ZL3Q, driver ftdi_sio"},
      {"product that starts with its maker",
       {.Kind = PortKind::Usb, .UsbId = "2341:0043"},
       {.Maker = "Arduino", .Product = "Arduino Uno", .Driver = "cdc_acm"},
       "Arduino Uno, USB 2341:0043, driver cdc_acm"},
      {"maker without a product",
       {.Kind = PortKind::Usb, .UsbId = "067b:2303"},
       {.Maker = "Prolific"},
       "Prolific, USB 067b:2303"},
      {"USB device without texts",
       {.Kind = PortKind::Usb, .UsbId = "067b:2303"},
       {},
       "USB 067b:2303"},
      {"built-in UART",
       {.Kind = PortKind::BuiltIn},
       {.Driver = "serial8250"},
       "built-in serial port, driver serial8250"},
      {"PCI card", {.Kind = PortKind::Pci}, {.Driver = "serial"}, "PCI serial port, driver serial"},
      {"UART on another bus", {.Kind = PortKind::Serial}, {}, "serial port"},
      {"rfcomm binding", {.Kind = PortKind::Bluetooth}, {}, "Bluetooth serial port"},
      {"announced simulator", {.Kind = PortKind::Simulator}, {}, "Tarnock device simulator"},
      {"nothing told", {}, {}, ""},
      // Windows, from the device list: the friendly name and the maker, never joined as one.
      {"FTDI adapter",
       {.Kind = PortKind::Usb, .UsbId = "0403:6001", .SerialNumber = "A9A5ZL3Q"},
       {.FriendlyName = "USB Serial Port (COM5)", .Maker = "FTDI"},
       "USB Serial Port (COM5), FTDI, USB 0403:6001, serial A9A5ZL3Q"},
      {"friendly name that starts with the maker",
       {.Kind = PortKind::Usb, .UsbId = "0403:6001"},
       {.FriendlyName = "FTDI Port (COM9)", .Maker = "FTDI"},
       "FTDI Port (COM9), FTDI, USB 0403:6001"},
      {"Bluetooth enumerator's port",
       {.Kind = PortKind::Bluetooth},
       {.FriendlyName = "Standard Serial over Bluetooth link (COM4)", .Maker = "Microsoft"},
       "Standard Serial over Bluetooth link (COM4), Microsoft, Bluetooth serial port"},
      {"port the system does not place",
       {},
       {.FriendlyName = "Communications Port (COM1)", .Maker = "(Standard port types)"},
       "Communications Port (COM1), (Standard port types)"},
  };
  for (const auto& c : cases) {
    // The row's name goes into the failure message, and EXPECT lets the remaining rows run after a
    // mismatch.
    EXPECT_EQ(DescribePort(c.port, c.texts), c.description) << c.what;
  }
}

// With a serial number, the USB ids and the interface must agree too, but the socket may change:
// "1-1:1.0-port0" and "2-4.1:1.0-port0" share what follows the colon and match, while
// "1-1:1.1-port0" is another interface of the chip and does not. Without a serial number the whole
// path has to be the same.
TEST(SameDevice, TheSerialNumberDecidesWhereThereIsOneElseThePlaceOnTheUsbTree) {
  const PortInfo ftdi{.UsbId = "0403:6001", .SerialNumber = "A9A5ZL3Q", .UsbPath = "1-1:1.0-port0"};
  // Has no serial number, so its place on the USB tree is all that can tell it from another
  // adapter of the same type.
  const PortInfo plain{.UsbId = "1a86:7523", .UsbPath = "1-2:1.0-port0"};
  const struct {
    const char* what;
    PortInfo was, now;
    // None stands both for a different device and for ports that give nothing to compare, such as
    // two that share just a name.
    SameDeviceBy by;
  } cases[] = {
      {"same serial, another socket",
       ftdi,
       {.UsbId = "0403:6001", .SerialNumber = "A9A5ZL3Q", .UsbPath = "2-4.1:1.0-port0"},
       SameDeviceBy::UsbSerial},
      {"same serial, another interface of the chip",
       ftdi,
       {.UsbId = "0403:6001", .SerialNumber = "A9A5ZL3Q", .UsbPath = "1-1:1.1-port0"},
       SameDeviceBy::None},
      {"same serial, other USB ids",
       ftdi,
       {.UsbId = "0403:6015", .SerialNumber = "A9A5ZL3Q", .UsbPath = "1-1:1.0-port0"},
       SameDeviceBy::None},
      {"another serial in the same socket",
       ftdi,
       {.UsbId = "0403:6001", .SerialNumber = "B7C8", .UsbPath = "1-1:1.0-port0"},
       SameDeviceBy::None},
      {"no serial, the same socket", plain, plain, SameDeviceBy::UsbPath},
      {"no serial, another socket",
       plain,
       {.UsbId = "1a86:7523", .UsbPath = "1-3:1.0-port0"},
       SameDeviceBy::None},
      {"a simulator's serial number",
       {.Kind = PortKind::Simulator, .SerialNumber = "A1B2"},
       {.Kind = PortKind::Simulator, .SerialNumber = "A1B2"},
       SameDeviceBy::UsbSerial},
      {"nothing to tell by", {.Name = "ttyS0"}, {.Name = "ttyS0"}, SameDeviceBy::None},
      {"a port no longer listed", ftdi, {}, SameDeviceBy::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameDevice(c.was, c.now), c.by) << c.what;
  }
  // The device looked for stands second and in another socket than before, so the search has to go
  // past the first port and match by serial number.
  const std::vector<PortInfo> ports = {{.Name = "ttyUSB0", .UsbId = "1a86:7523"},
                                       {.Name = "ttyUSB3",
                                        .UsbId = "0403:6001",
                                        .SerialNumber = "A9A5ZL3Q",
                                        .UsbPath = "1-4:1.0-port0"}};
  // Stops the test on a null result, which the next line would dereference.
  ASSERT_NE(FindSameDevice(ports, ftdi), nullptr);
  EXPECT_EQ(FindSameDevice(ports, ftdi)->Name, "ttyUSB3");
  // ttyUSB0 has the same USB id as `plain`, but no serial number and no path. An equal id alone
  // does not make it the same device.
  EXPECT_EQ(FindSameDevice(ports, plain), nullptr);
}

}  // namespace
}  // namespace tarnock::test
