// A port's description, composed from its kind and the parts each system tells.
#include <gtest/gtest.h>

#include "ENUM/port_source.h"

namespace tarnock::test {
namespace {

TEST(DescribePort, ComposesTheKindAndThePartsEachSystemTells) {
  const struct {
    const char* what;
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
    EXPECT_EQ(DescribePort(c.port, c.texts), c.description) << c.what;
  }
}

}  // namespace
}  // namespace tarnock::test
