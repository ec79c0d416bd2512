// The device model through the in-process line: replies, memories, reachability, ways in,
// faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_line.h"

namespace tarnock::devsim::test {
namespace {

using namespace std::string_literals;

// One frame for the loader and the whole reply expected back; the name labels a failing row.
struct FrameCase {
  const char* name;
  std::string frame;
  std::string reply;
};

// One device takes the rows in turn, so they share its memory. A new row must not write over app
// bytes an earlier row has set, since that records an error and breaks the check for an empty
// error list.
TEST(DeviceCommands, EveryFrameGetsItsAnswer) {
  const std::vector<FrameCase> cases = {
      {"version", kGetVersion,
       "\x02\x01"
       "031234010001"
       "\x03"},
      {"features", kGetFeatures, "\x02\x0F\x01\x03\x03"},
      {"erase page", PaddedApp('\x02', 0x1200), kAck},
      {"write, full line", AppFrame('\x03', 0x1200, Pattern(16)), kAck},
      {"write, short", AppFrame('\x03', 0x1300, "\x03\x02\x03"), kAck},
      {"write, empty", AppFrame('\x03', 0x1400, ""), kAck},
      {"assemble table", AppFrame('\x07', 0x0010, Pattern(16)), kAck},
      {"copy table", PaddedApp('\x08', 0x0400), kAck},
      {"big block", AppFrame('\x10', 0x2000, Pattern(128)), kAck},
      {"super-big block", AppFrame('\x15', 0x3000, Pattern(256)), kAck},
      {"external erase", ExtFrame('\x13', 0x12000, ""), kAck},
      {"external write", ExtFrame('\x11', 0x12340, Pattern(16)), kAck},
      {"external write, short", ExtFrame('\x11', 0x12400, "\x03"), kAck},
      {"external block", ExtFrame('\x12', 0x13000, Pattern(256)), kAck},
      {"reset", Pad('\x05'), kAck},
  };
  SimLine line;
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line.Exchange(c.frame), c.reply);
    // This is an ASSERT because back() on an empty list is undefined.
    ASSERT_FALSE(line.device.Frames().empty());
    EXPECT_EQ(line.device.Frames().back(), c.frame);
  }
  // The count shows that no frame was split in two or recorded twice, which comparing the last one
  // alone would miss.
  EXPECT_EQ(line.device.Frames().size(), cases.size());
  EXPECT_TRUE(line.device.Errors().empty());
  EXPECT_EQ(line.device.Resets(), 1u);
}

// The version reply is decimal text with leading zeros: 2, 42, 7 and 15 become 02, 0042, 07 and
// 0015, in that order.
TEST(DeviceCommands, VersionAndFeaturesComeFromTheConfig) {
  DeviceConfig config;
  config.loaderVersion = 2;
  config.product = 42;
  config.variant = 7;
  config.software = 15;
  config.feature1 = 0x00;
  config.feature2 = 0x02;
  SimLine line(config);
  EXPECT_EQ(line.Exchange(kGetVersion),
            "\x02\x01"
            "020042070015"
            "\x03"s);
  // The s suffix keeps the 00 byte; a plain literal would end there when made into a string.
  EXPECT_EQ(line.Exchange(kGetFeatures), "\x02\x0F\x00\x02\x03"s);
}

// The device drops the whole unknown frame, so the next one is read from its own start. If padding
// were left over, the version request after it could go unanswered.
TEST(DeviceCommands, UnknownOpcodeIsRecordedAndUnanswered) {
  SimLine line;
  EXPECT_EQ(line.Exchange(Pad('\x04')), "");
  ASSERT_EQ(line.device.Errors().size(), 1u);
  EXPECT_EQ(line.device.Errors()[0], "unknown opcode 04");
  EXPECT_EQ(line.Exchange(kGetVersion).substr(0, 2), "\x02\x01");  // still in step
}

// The skipped bytes leave no trace: the record holds the frame alone, without the noise in front.
TEST(DeviceCommands, NoiseBeforeAFrameIsSkipped) {
  SimLine line;
  EXPECT_EQ(line.Exchange("\xFF\x56\x00"s + kGetVersion).substr(0, 2), "\x02\x01");
  EXPECT_EQ(line.device.Frames(), std::vector<std::string>{kGetVersion});
}

TEST(DeviceFraming, KnownSizesHoldEtxInTheirData) {
  // Each burst is cut where 02 and 03 stand in the data; the loader still takes the frame
  // at its size and only then answers.
  SimLine line;
  const std::string frame = AppFrame('\x15', 0x0000, Pattern(256));
  // Six cuts make five bursts. The first holds the frame's start and opcode, the second the
  // address, the next two one data byte apiece, and the last the rest.
  const std::size_t cuts[] = {0, 2, 4, 5, 6, frame.size()};
  for (std::size_t i = 1; i < std::size(cuts); ++i) {
    ASSERT_TRUE(line.Send(frame.substr(cuts[i - 1], cuts[i] - cuts[i - 1])));
    // The reply is due only when i is 5, the last burst; an earlier one would mean the loader had
    // ended the frame before its full size.
    EXPECT_EQ(line.Receive(), i + 1 < std::size(cuts) ? "" : kAck);
  }
  EXPECT_EQ(line.device.AppMemory().substr(0, 256), Pattern(256));
}

// A short write has no fixed size, so its data may hold 03 and time alone tells which 03 is the
// last.
TEST(DeviceFraming, ShortWriteEndsWithTheGapAfterEtx) {
  SimLine line;
  // Two bursts without time between them are one frame, though the first ends in 03.
  line.Send(AppFrame('\x03', 0x0100, "\x03").substr(0, 5));
  // The first burst is 02 03 01 00 03. With these two bytes the data is 03 03 and the last 03
  // closes the frame, so the byte at 0x0102 stays FF.
  line.Send("\x03\x03");
  EXPECT_EQ(line.Receive(), kAck);
  EXPECT_EQ(line.device.AppMemory().substr(0x100, 3), "\x03\x03\xFF");
  // Time passing between bursts is the gap.
  line.Send(AppFrame('\x03', 0x0200, "\x03"));
  // Without this pause the next frame would count as more data of the first, as in the case above,
  // and there would be one ack instead of two.
  line.clock.Sleep(10);
  line.Send(AppFrame('\x03', 0x0300, "\x02"));
  EXPECT_EQ(line.Receive(), kAck + kAck);
  EXPECT_EQ(line.device.AppMemory()[0x200], '\x03');
  EXPECT_EQ(line.device.AppMemory()[0x300], '\x02');
}

// The three writes cover the 16, 128 and 256 byte frames. The gaps between them must still read
// FF, so a write that spills over or lands elsewhere shows up.
TEST(DeviceMemory, WritesLandWhereAddressed) {
  SimLine line;
  line.Exchange(AppFrame('\x03', 0x0010, Pattern(16, 0x80)));
  line.Exchange(AppFrame('\x10', 0x1000, Pattern(128, 1)));
  // 0xFF00 + 256 is 0x10000, so this block ends exactly at the end of memory and must still be
  // accepted.
  line.Exchange(AppFrame('\x15', 0xFF00, Pattern(256, 2)));
  const std::string& app = line.device.AppMemory();
  ASSERT_EQ(app.size(), 0x10000u);
  EXPECT_EQ(app.substr(0x0010, 16), Pattern(16, 0x80));
  EXPECT_EQ(app.substr(0x1000, 128), Pattern(128, 1));
  EXPECT_EQ(app.substr(0xFF00, 256), Pattern(256, 2));
  EXPECT_EQ(app.substr(0x0000, 16), std::string(16, '\xFF'));
  // The block at 0x1000 is 0x80 bytes long, so 0x1080 is the first byte after it.
  EXPECT_EQ(app.substr(0x1080, 16), std::string(16, '\xFF'));
  EXPECT_TRUE(line.device.Errors().empty());
}

TEST(DeviceMemory, ErasePageClearsTheWholeAlignedPageOnly) {
  DeviceConfig config;
  config.erasePageSize = 1024;
  SimLine line(config);
  // 0x03F0 + 256 is 0x04F0: 16 bytes fall in the first page of 1024 and 240 in the second, so an
  // erase of either page must leave the other part alone.
  line.Exchange(AppFrame('\x15', 0x03F0, Pattern(256, 0)));  // straddles 0x0400
  line.Exchange(PaddedApp('\x02', 0x0400));
  // This refers to the device's live memory, so the check after the second erase sees the change
  // without fetching it again.
  const std::string& app = line.device.AppMemory();
  EXPECT_EQ(app.substr(0x03F0, 16), Pattern(16, 0));
  EXPECT_EQ(app.substr(0x0400, 240), std::string(240, '\xFF'));
  // The address is the page's start, yet the bytes at its far end, 0x03F0 to 0x03FF, must go too.
  line.Exchange(PaddedApp('\x02', 0x0000));
  EXPECT_EQ(app.substr(0x03F0, 16), std::string(16, '\xFF'));
}

// Flash bits can go from 1 to 0 but not back without an erase. The model keeps to that and records
// the mistake, while the host sees an ordinary ack.
TEST(DeviceMemory, WritingOverUnerasedBytesIsADeviceError) {
  SimLine line;
  line.Exchange(AppFrame('\x03', 0x0200, "\xF0\x0F"));
  // The write covers 0x0201, which holds 0F, and 0x0202, which is still FF. So one byte of two is
  // not erased: 0F and 3C leave 0C, and FF and 55 leave 55.
  EXPECT_EQ(line.Exchange(AppFrame('\x03', 0x0201, "\x3C\x55")), kAck);  // the device still acks
  ASSERT_EQ(line.device.Errors().size(), 1u);
  EXPECT_EQ(line.device.Errors()[0], "app write at 000201: 1 of 2 bytes not erased");
  EXPECT_EQ(line.device.AppMemory().substr(0x200, 3), "\xF0\x0C\x55");  // bits only cleared
  line.Exchange(PaddedApp('\x02', 0x0200));
  line.Exchange(AppFrame('\x03', 0x0200, "\x3C"));
  // The erase makes the same address writable again, so the count stays at the one error from
  // before.
  EXPECT_EQ(line.device.Errors().size(), 1u);
  EXPECT_EQ(line.device.AppMemory()[0x200], '\x3C');
}

// 0xFFF8 + 16 is 0x10008, eight bytes too far. The write is refused whole: even the eight bytes
// that would fit stay FF.
TEST(DeviceMemory, WriteBeyondTheEndIsRefused) {
  SimLine line;
  line.Exchange(AppFrame('\x03', 0xFFF8, Pattern(16)));
  ASSERT_EQ(line.device.Errors().size(), 1u);
  EXPECT_EQ(line.device.Errors()[0], "app write at 00FFF8, 16 bytes: beyond the end");
  EXPECT_EQ(line.device.AppMemory().substr(0xFFF8), std::string(8, '\xFF'));
}

// Frames with opcode 07 fill a table kept apart from app memory, by offset, and opcode 08 puts it
// in place of the page at its address. No erase comes first, and the old contents count as no
// error.
TEST(DeviceMemory, CriticalTableReplacesItsPage) {
  SimLine line;
  line.Exchange(AppFrame('\x15', 0x0400, Pattern(256, 9)));  // old contents of the page
  line.Exchange(AppFrame('\x07', 0x0000, Pattern(16, 0x40)));
  line.Exchange(AppFrame('\x07', 0x01F0, Pattern(16, 0x50)));  // last line of a 512 page
  line.Exchange(PaddedApp('\x08', 0x0400));
  const std::string& app = line.device.AppMemory();
  // Table bytes that no frame filled, here offsets 0x10 to 0x1EF, come out as FF and not as the
  // page's old contents.
  std::string page(512, '\xFF');
  page.replace(0, 16, Pattern(16, 0x40));
  page.replace(0x1F0, 16, Pattern(16, 0x50));
  EXPECT_EQ(app.substr(0x0400, 512), page);
  EXPECT_TRUE(line.device.Errors().empty());
  // The table starts empty again for the next page.
  line.Exchange(PaddedApp('\x08', 0x0600));
  // If the copy had left the table filled, the patterns 0x40 and 0x50 would turn up here again.
  EXPECT_EQ(app.substr(0x0600, 512), std::string(512, '\xFF'));
  // Offset 0x0200 is the first one past a page of 512 bytes, so even a single byte is refused.
  line.Exchange(AppFrame('\x07', 0x0200, Pattern(1)));
  ASSERT_EQ(line.device.Errors().size(), 1u);
  EXPECT_EQ(line.device.Errors()[0], "table data at offset 0200, 1 bytes: beyond the page");
}

TEST(DeviceMemory, ExternalFlashErasesAndWrites) {
  DeviceConfig config;
  config.extSize = 0x20000;
  config.extPageSize = 0x1000;
  SimLine line(config);
  const std::string& ext = line.device.ExtFlash();
  ASSERT_EQ(ext.size(), 0x20000u);
  line.Exchange(ExtFrame('\x11', 0x12340, Pattern(16, 3)));
  // 0x1FF00 + 256 is 0x20000, the size set above, so this write just fits.
  line.Exchange(ExtFrame('\x12', 0x1FF00, Pattern(256, 4)));
  EXPECT_EQ(ext.substr(0x12340, 16), Pattern(16, 3));
  EXPECT_EQ(ext.substr(0x1FF00, 256), Pattern(256, 4));
  // The address lies in the middle of a page: with pages of 0x1000 it stands for 0x12000 to
  // 0x12FFF, and the data at 0x12340, below the address given, goes as well.
  line.Exchange(ExtFrame('\x13', 0x12800, ""));
  EXPECT_EQ(ext.substr(0x12000, 0x1000), std::string(0x1000, '\xFF'));
  EXPECT_EQ(ext.substr(0x1FF00, 256), Pattern(256, 4));
  EXPECT_TRUE(line.device.Errors().empty());
  // 0x20000 is the first address past the end. The write after it starts inside but would run to
  // 0x200F0, so it is refused as well.
  line.Exchange(ExtFrame('\x13', 0x20000, ""));
  line.Exchange(ExtFrame('\x12', 0x1FFF0, Pattern(256)));
  EXPECT_EQ(line.device.Errors(),
            (std::vector<std::string>{"external erase at 00020000: beyond the end",
                                      "external write at 01FFF0, 256 bytes: beyond the end"}));
}

// Line settings of the device and of the host, and whether the two can talk.
struct ReachCase {
  const char* name;
  uint32_t deviceBaud;
  bool deviceRtscts;
  uint32_t hostBaud;
  bool hostRtscts;
  bool answers;
};

// Flow control counts one way: a device that needs RTS/CTS is deaf to a host without it, but a
// device that does not need it answers either way.
TEST(DeviceReach, AnswersOnlyAtItsBaudAndFlowControl) {
  const ReachCase cases[] = {
      {"same baud", 115200, false, 115200, false, true},
      {"other baud", 115200, false, 19200, false, false},
      {"38400", 38400, false, 38400, false, true},
      {"flow control needed and on", 115200, true, 115200, true, true},
      {"flow control needed, off", 115200, true, 115200, false, false},
      {"flow control not needed, on", 19200, false, 19200, true, true},
  };
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceConfig config;
    config.baud = c.deviceBaud;
    config.rtscts = c.deviceRtscts;
    SimLine line(config, c.hostBaud, c.hostRtscts);
    EXPECT_EQ(!line.Exchange(kGetVersion).empty(), c.answers);
    // A frame sent with the wrong settings is not even recorded, so it was not heard, rather than
    // heard and left unanswered.
    EXPECT_EQ(line.device.Frames().size(), c.answers ? 1u : 0u);
  }
}

// The bytes that start the loader through one way in, and what the way in itself replies to them,
// empty where it stays silent.
struct WayCase {
  const char* name;
  EntryWay way;
  std::string enable;
  std::string reply;
};

TEST(DeviceWaysIn, EachWayStartsTheLoader) {
  const WayCase cases[] = {
      {"BT adapter, mode 01", EntryWay::BtAdapter, "\xFF\x39", ""},
      {"BT adapter, mode 04", EntryWay::BtAdapter, "\xFF\x4C", ""},
      {"BT opto adapter", EntryWay::BtOptoAdapter, "\xFF\xF3\x00"s, "\xFF\xF0Opto adapter V12\r\n"},
      {"Corvane", EntryWay::Corvane, "\x01\x00\xFF\x00\xFE\x01\x04"s, ""},
      {"Vantor", EntryWay::Vantor, "\x01\x01\xFF\x02", ""},
  };
  for (const WayCase& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceConfig config;
    config.entry = c.way;
    // The way in and the loader get different bauds, so the test can tell which of the two is
    // listening.
    config.adapterBaud = 19200;
    config.baud = 38400;
    SimLine line(config, 19200);
    EXPECT_FALSE(line.device.LoaderRunning());
    EXPECT_EQ(line.Exchange(kGetVersion), "");  // the way in does not know loader frames
    EXPECT_EQ(line.Exchange(c.enable), c.reply);
    EXPECT_TRUE(line.device.LoaderRunning());
    EXPECT_EQ(line.Exchange(kGetVersion), "");  // the loader listens at its own baud
    // The host has to follow to the loader's baud itself; starting the loader does not change the
    // host's line.
    line.SetLine(38400, false);
    EXPECT_EQ(line.Exchange(kGetVersion).substr(0, 2), "\x02\x01");
    // Three version requests were sent but one is recorded: the first met the way in and the
    // second came at the wrong baud.
    EXPECT_EQ(line.device.Frames(), (std::vector<std::string>{c.enable, kGetVersion}));
    // A reset leaves the loader for the device's firmware behind the way in.
    EXPECT_EQ(line.Exchange(Pad('\x05')), kAck);
    EXPECT_FALSE(line.device.LoaderRunning());
  }
}

// The version line holds the number left-aligned in two characters, so 9 is followed by a space.
// The debug commands get no reply and leave the loader off.
TEST(DeviceWaysIn, BtAdapterVersionLineAndDebugMode) {
  struct {
    uint32_t version;
    const char* digits;  // characters 18 and 19 of the line
  } const versions[] = {{12, "12"}, {9, "9 "}, {0, "0 "}};
  for (const auto& v : versions) {
    DeviceConfig config;
    config.entry = EntryWay::BtAdapter;
    config.adapterVersion = v.version;
    SimLine line(config);
    const std::string reply = line.Exchange("\xFF\x56");
    ASSERT_EQ(reply.substr(0, 4), "Firm");
    // Counted from zero, characters 18 and 19 are at index 17 and 18.
    EXPECT_EQ(reply.substr(17, 2), v.digits);
    EXPECT_EQ(reply.substr(reply.size() - 2), "\r\n");
    // The first line end found is also the last, so the reply is a single line.
    EXPECT_EQ(reply.find("\r\n"), reply.size() - 2);
  }
  DeviceConfig config;
  config.entry = EntryWay::BtAdapter;
  SimLine line(config);
  EXPECT_EQ(line.Exchange("\xFF\x44"), "");
  EXPECT_TRUE(line.device.DebugMode());
  EXPECT_EQ(line.Exchange("\xFF\x46"), "");
  EXPECT_FALSE(line.device.DebugMode());
  EXPECT_FALSE(line.device.LoaderRunning());
}

TEST(DeviceWaysIn, AdapterFramesArriveTogetherOrInBytes) {
  // Mode 04 without pauses between the commands: one burst holding them all.
  DeviceConfig config;
  config.entry = EntryWay::BtAdapter;
  SimLine line(config);
  // The trailing FF is the first half of a command, and the adapter must keep it until the next
  // burst brings the 4C.
  EXPECT_EQ(line.Exchange("\xFF\x46\xFF\x46\xFF"), "");
  // 4C completes the command and starts the loader in the middle of the burst; the bytes behind it
  // already go to the loader, which answers them.
  EXPECT_EQ(line.Exchange("\x4C"s + kGetVersion).substr(0, 2), "\x02\x01");
  EXPECT_EQ(line.device.Frames(),
            (std::vector<std::string>{"\xFF\x46", "\xFF\x46", "\xFF\x4C", kGetVersion}));
}

// This command is answered but does not start the loader, unlike the Corvane row above.
TEST(DeviceWaysIn, CorvaneFactoryResetAnswers) {
  DeviceConfig config;
  config.entry = EntryWay::Corvane;
  SimLine line(config);
  EXPECT_EQ(line.Exchange("\x01\x00\x11\x06\xFF\x00\xFF\x00\xFF\x00\x10\xE6\x04"s),
            "\x01\x00\x11\x06\x00\x04"s);
  EXPECT_FALSE(line.device.LoaderRunning());
}

// The baud stays the same throughout, so flow control alone decides whether the loader answers,
// and turning it on again is enough to bring the answers back.
TEST(DeviceWaysIn, VantorLoaderNeedsFlowControl) {
  DeviceConfig config;
  config.entry = EntryWay::Vantor;
  config.rtscts = true;
  SimLine line(config, 115200, true);
  line.Exchange("\x01\x01\xFF\x02");
  line.SetLine(115200, false);
  EXPECT_EQ(line.Exchange(kGetVersion), "");
  line.SetLine(115200, true);
  EXPECT_EQ(line.Exchange(kGetVersion).substr(0, 2), "\x02\x01");
}

// The device hangs after its second reply. Later frames are still recorded, hence four of them,
// but the write of 22 at address 1 leaves FF there.
TEST(DeviceFaults, SilentAfterReplies) {
  DeviceConfig config;
  config.silentAfterReplies = 2;
  SimLine line(config);
  EXPECT_EQ(line.Exchange(PaddedApp('\x02', 0)), kAck);
  EXPECT_EQ(line.Exchange(AppFrame('\x03', 0, "\x11")), kAck);
  EXPECT_EQ(line.Exchange(AppFrame('\x03', 1, "\x22")), "");
  EXPECT_EQ(line.Exchange(kGetVersion), "");
  EXPECT_EQ(line.device.Frames().size(), 4u);
  EXPECT_EQ(line.device.AppMemory().substr(0, 2), "\x11\xFF");  // a hung device applies nothing
}

TEST(DeviceFaults, GarbageBeforeEveryReply) {
  DeviceConfig config;
  // The garbage holds both 03 and 02, the bytes that end and start a frame, so a host cannot take
  // the first 02 it sees as the start of the reply.
  config.garbage = "\x03\x00\x02"s;
  SimLine line(config);
  EXPECT_EQ(line.Exchange(PaddedApp('\x02', 0)), "\x03\x00\x02"s + kAck);
  EXPECT_EQ(line.Exchange(kGetFeatures), "\x03\x00\x02\x02\x0F\x01\x03\x03"s);
}

TEST(DeviceFaults, SplitRepliesComeOnePiecePerRead) {
  DeviceConfig config;
  config.splitPieces = 3;
  SimLine line(config);
  line.Send(kGetVersion);
  std::vector<std::string> pieces;
  // A read that succeeds with zero bytes means nothing is waiting, and ends the loop.
  for (;;) {
    char buffer[64];
    uint32_t got = 0;
    ASSERT_TRUE(line.comm.ReadFile(line.handle, buffer, sizeof buffer, got));
    if (got == 0) break;
    pieces.emplace_back(buffer, got);
  }
  // The reply is 15 bytes, two in front, twelve digits and the closing 03, so three pieces hold
  // five apiece. The first literal is broken after 01 because a hex escape would take in the
  // digits behind it.
  EXPECT_EQ(pieces, (std::vector<std::string>{"\x02\x01"
                                              "031",
                                              "23401", "0001\x03"}));
}

// Frames are counted from one, and the refusal hits that frame alone: address 1 stays FF while the
// writes before and after it take effect.
TEST(DeviceFaults, RefusedFrameIsNakedAndNotApplied) {
  DeviceConfig config;
  config.refuseFrame = 2;
  SimLine line(config);
  EXPECT_EQ(line.Exchange(AppFrame('\x03', 0, "\x11")), kAck);
  EXPECT_EQ(line.Exchange(AppFrame('\x03', 1, "\x22")), "\x02\x15\x03");
  EXPECT_EQ(line.Exchange(AppFrame('\x03', 2, "\x33")), kAck);
  EXPECT_EQ(line.device.AppMemory().substr(0, 3), "\x11\xFF\x33");
}

TEST(DeviceFaults, UnplugAfterFrames) {
  DeviceConfig config;
  config.unplugAfterFrames = 2;
  SimLine line(config);
  EXPECT_EQ(line.Exchange(kGetFeatures).size(), 5u);
  // Sending and reading are done apart here, to see that the device is already gone while its last
  // reply still waits to be read.
  ASSERT_TRUE(line.Send(kGetVersion));
  EXPECT_TRUE(line.device.Unplugged());
  char buffer[64];
  uint32_t got = 0;
  ASSERT_TRUE(line.comm.ReadFile(line.handle, buffer, sizeof buffer, got));  // the last reply
  EXPECT_EQ(std::string(buffer, got).substr(0, 2), "\x02\x01");
  EXPECT_FALSE(line.comm.ReadFile(line.handle, buffer, sizeof buffer, got));
  // A failed read also sets the count to zero; it still held the last reply's size before.
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(line.Send(kGetVersion));
  EXPECT_EQ(line.comm.LastErrorText(), "device unplugged");
  line.comm.CloseHandle(line.handle);
  // The port does not come back once its handle is closed: opening it again fails.
  EXPECT_EQ(line.comm.CreateFile(line.comm.DevicePath("ttySIM0")), kInvalidCommHandle);
}

}  // namespace
}  // namespace tarnock::devsim::test
