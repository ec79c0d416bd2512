// The station's own pieces: the flash file's digest, the patterns that choose ports, which
// ports are devices by default, and the name a device listed under several goes by.
#include "station/station.h"

#include <gtest/gtest.h>

#include <string>

#include "common/sha256.h"
#include "station/glob.h"

namespace tarnock::cli {
namespace {

TEST(Sha256Test, KnownDigests) {
  const struct {
    std::string bytes, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first block's padding.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
       "mnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string("\0\xff", 2),
       "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(Sha256Hex(c.bytes), c.digest);
  }
  // Given in pieces that cross block boundaries, the digest is the same.
  Sha256 pieces;
  const std::string text(1000, 'x');
  for (size_t at = 0; at < text.size(); at += 37)
    pieces.Update(std::string_view(text).substr(at, 37));
  EXPECT_EQ(pieces.HexDigest(), Sha256Hex(text));
}

TEST(GlobTest, Patterns) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"ttyUSB*", "ttyUSB0", true},
      {"ttyUSB*", "ttyS0", false},
      {"ttyUSB?", "ttyUSB10", false},
      {"ttyUSB??", "ttyUSB10", true},
      {"*FTDI*", "/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0", true},
      {"0403:*", "0403:6001", true},
      {"0403:6015", "0403:6001", false},
      {"ttyACM[0-3]", "ttyACM2", true},
      {"ttyACM[0-3]", "ttyACM4", false},
      {"ttyACM[!0]", "ttyACM0", false},
      {"ttyACM[!0]", "ttyACM1", true},
      {"[]x]", "]", true},
      {"a[b", "a[b", true},  // a '[' without its ']' stands for itself
      {"*a*b", "xxaxxbxb", true},
      {"*a*b", "xxaxxbxc", false},
      {"", "", true},
      {"*", "", true},
      {"?", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlobMatch(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
  }
}

// The rate counts the devices that passed: failures and devices passed over lower the yield.
TEST(StationTotalsTest, TheRateCountsPassedDevices) {
  const struct {
    StationTotals totals;
    double perHour;
    std::string text;
  } cases[] = {
      {{12, 1, 0, 360}, 120, "passed 12, failed 1, 120 passed per hour, 0:06:00 since start"},
      {{0, 5, 0, 3600}, 0, "passed 0, failed 5, 0 passed per hour, 1:00:00 since start"},
      {{3, 0, 2, 5400},
       2,
       "passed 3, failed 0, already flashed 2, 2 passed per hour, 1:30:00 since start"},
      {{0, 0, 0, 0}, 0, "passed 0, failed 0, 0 passed per hour, 0:00:00 since start"},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.totals.PerHour(), c.perHour) << c.text;
    EXPECT_EQ(c.totals.Text(), c.text);
  }
}

TEST(StationPortTest, WhichPortsAreDevices) {
  const PortInfo usb{.Name = "ttyUSB0",
                     .Kind = PortKind::Usb,
                     .Description = "FT232R, USB 0403:6001, serial A50",
                     .ById = "/dev/serial/by-id/usb-FTDI_A50-if00",
                     .UsbId = "0403:6001",
                     .SerialNumber = "A50"};
  const PortInfo uart{.Name = "ttyS0", .Kind = PortKind::BuiltIn};
  const PortInfo rfcomm{.Name = "rfcomm0", .Kind = PortKind::Bluetooth};
  const PortInfo sim{.Name = "/run/sims/devsim-pts4", .Kind = PortKind::Simulator};
  const PortInfo elsewhere{.Name = "/tmp/devsim-pts4"};
  const struct {
    PortInfo port;
    std::vector<std::string> patterns;
    bool device;
  } cases[] = {
      {usb, {}, true},
      {uart, {}, false},  // a built-in UART, never by default
      {rfcomm, {}, false},
      {sim, {}, true},
      {elsewhere, {}, false},
      {uart, {"ttyS*"}, true},  // unless asked for
      {usb, {"ttyACM*"}, false},
      {usb, {"ttyACM*", "0403:*"}, true},
      {usb, {"usb-FTDI*"}, true},  // the by-id link's file name
      {usb, {"/dev/serial/by-id/*"}, true},
      {sim, {"devsim-*"}, true},
      {usb, {"devsim-*"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsStationPort(c.port, c.patterns), c.device)
        << c.port.Name << " " << testing::PrintToString(c.patterns);
  }
}

// One device under several names runs under the name a person would pick, whatever the order
// in which they are listed.
TEST(StationPortTest, DeviceGoesByThePreferredName) {
  const PortInfo usb{.Name = "ttyUSB0", .Kind = PortKind::Usb};
  const PortInfo usbById{.Name = "ttyUSB0",
                         .Kind = PortKind::Usb,
                         .ById = "/dev/serial/by-id/usb-FTDI_A50-if00-port0"};
  const PortInfo sim{.Name = "/run/sims/devsim-pts4", .Kind = PortKind::Simulator};
  const PortInfo simAgain{.Name = "/run/sims/meter", .Kind = PortKind::Simulator};
  const PortInfo link{.Name = "/run/sims/a-link"};  // listed, but no simulator's announcement
  const PortInfo com{.Name = "COM3"};
  const struct {
    std::vector<PortInfo> names;
    std::string name;
  } cases[] = {
      {{usb}, "ttyUSB0"},
      {{usbById}, "/dev/serial/by-id/usb-FTDI_A50-if00-port0"},
      {{sim, usbById}, "/dev/serial/by-id/usb-FTDI_A50-if00-port0"},  // the by-id link first
      {{sim}, "/run/sims/devsim-pts4"},
      {{sim, simAgain}, "/run/sims/devsim-pts4"},  // the least name among equals
      {{simAgain, sim}, "/run/sims/devsim-pts4"},
      {{link, simAgain}, "/run/sims/meter"},  // an announced link before a plain name
      {{com}, "COM3"},
  };
  for (const auto& c : cases) {
    std::string names;
    for (const PortInfo& port : c.names) names += port.Name + " ";
    EXPECT_EQ(PreferredPortName(c.names), c.name) << names;
  }
}

}  // namespace
}  // namespace tarnock::cli
