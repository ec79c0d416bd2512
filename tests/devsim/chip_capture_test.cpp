// The FTDI chip's settings heard from QEMU's capture of its USB traffic. The fixture is QEMU's
// capture of a guest's ftdi_sio: the adapter plugged in, `stty 57600 cs7 parenb cstopb crtscts`
// (an open and a close), then an open, the latency timer set to 1 through sysfs, "AB" written,
// and a close.
#include "devsim/chip_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_path.h"

namespace tarnock::devsim {
namespace {

using Flow = ChipSettings::Flow;
using Parity = ChipSettings::Parity;

std::string Fixture() {
  std::ifstream file(std::string(TARNOCK_DEVSIM_TESTS) + "/ftdi_7e2_rtscts.pcap", std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

ChipSettings Chip(Flow flow, uint8_t dataBits, Parity parity, uint8_t stopBits, bool lines,
                  uint8_t latencyMs, uint32_t closes) {
  return {flow, dataBits, parity, stopBits, lines, lines, latencyMs, closes};
}

std::string Describe(const ChipSettings& s) {
  std::ostringstream text;
  text << "flow " << static_cast<int>(s.flow) << ", " << int{s.dataBits} << " data bits, parity "
       << static_cast<int>(s.parity) << ", " << int{s.stopBits} << " stop bits, DTR " << s.dtr
       << ", RTS " << s.rts << ", latency " << int{s.latencyMs} << " ms, closes " << s.closes;
  return text.str();
}

// Fed a few bytes at a time, the capture gives every setting the driver made, in order.
TEST(ChipCapture, HearsEverySettingOfTheDriverInOrder) {
  const std::string capture = Fixture();
  ASSERT_GT(capture.size(), 1000u);
  ChipCapture chip;
  std::vector<std::string> heard{Describe(chip.Settings())};
  for (std::size_t at = 0; at < capture.size(); at += 7) {
    chip.Feed(std::string_view(capture).substr(at, 7));
    if (Describe(chip.Settings()) != heard.back()) heard.push_back(Describe(chip.Settings()));
  }
  EXPECT_EQ(chip.Error(), "");
  const std::vector<ChipSettings> expected = {
      Chip(Flow::None, 8, Parity::None, 1, false, 16, 0),    // plugged in
      Chip(Flow::None, 8, Parity::None, 1, false, 0, 0),     // the driver's latency
      Chip(Flow::XonXoff, 8, Parity::None, 1, false, 0, 0),  // stty's open
      Chip(Flow::XonXoff, 8, Parity::None, 1, true, 0, 0),
      Chip(Flow::XonXoff, 7, Parity::Even, 2, true, 0, 0),  // its settings
      Chip(Flow::RtsCts, 7, Parity::Even, 2, true, 0, 0),
      Chip(Flow::None, 7, Parity::Even, 2, true, 0, 0),  // its close
      Chip(Flow::None, 7, Parity::Even, 2, false, 0, 1),
      Chip(Flow::RtsCts, 7, Parity::Even, 2, false, 0, 1),  // the next open
      Chip(Flow::RtsCts, 7, Parity::Even, 2, true, 0, 1),
      Chip(Flow::RtsCts, 7, Parity::Even, 2, true, 1, 1),  // sysfs's latency_timer
      Chip(Flow::None, 7, Parity::Even, 2, true, 1, 1),    // the close
      Chip(Flow::None, 7, Parity::Even, 2, false, 1, 2),
  };
  std::vector<std::string> want;
  for (const ChipSettings& s : expected) want.push_back(Describe(s));
  EXPECT_EQ(heard, want);
}

// A capture of another kind is refused with its reason, and nothing of it is heard.
TEST(ChipCapture, RefusesAnotherKindOfCaptureWithItsReason) {
  const std::string header = Fixture().substr(0, 24);
  struct Case {
    std::string bytes;
    std::string error;
  };
  std::string ethernet = Fixture();
  ethernet[20] = 1;
  std::string bigEndian = Fixture();
  std::swap(bigEndian[0], bigEndian[3]);
  std::swap(bigEndian[1], bigEndian[2]);
  const Case cases[] = {
      {header, ""},
      {header.substr(0, 23), ""},
      {ethernet, "a pcap capture of link type 1, not of USB (usbmon)"},
      {bigEndian, "not a pcap capture written on a little-endian machine"},
      {std::string(200, 'x'), "not a pcap capture written on a little-endian machine"},
  };
  for (const Case& c : cases) {
    ChipCapture chip;
    chip.Feed(c.bytes);
    EXPECT_EQ(chip.Error(), c.error) << c.bytes.size() << " bytes";
    if (!c.error.empty()) {
      chip.Feed(Fixture().substr(24));  // later bytes change nothing once refused
      EXPECT_TRUE(chip.Settings() == ChipSettings()) << c.error;
    }
  }
}

// The file is read as it grows; a new file in its place is a chip plugged in anew.
TEST(CaptureFile, FollowsTheFileAndStartsOverOnANewOne) {
  const std::string capture = Fixture();
  const std::filesystem::path dir = test::MakeTempDir("tarnock-capture");
  const std::filesystem::path path = dir / "usb.pcap";
  CaptureFile file(path.string());
  EXPECT_FALSE(file.Update());  // not there yet
  const auto write = [&](std::size_t from, std::size_t to) {
    std::ofstream(path, std::ios::binary | std::ios::app).write(capture.data() + from, to - from);
  };
  write(0, capture.size() / 2);
  EXPECT_FALSE(file.Update());
  EXPECT_EQ(file.Chip().Settings().closes, 0u);
  write(capture.size() / 2, capture.size());
  EXPECT_FALSE(file.Update());
  EXPECT_EQ(Describe(file.Chip().Settings()),
            Describe(Chip(Flow::None, 7, Parity::Even, 2, false, 1, 2)));

  std::filesystem::remove(path);
  write(0, 24);
  EXPECT_TRUE(file.Update());
  EXPECT_FALSE(file.Update());
  EXPECT_EQ(Describe(file.Chip().Settings()), Describe(ChipSettings()));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnock::devsim
