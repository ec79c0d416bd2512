// Every command's frame byte for byte, its markers, and what it hands back.
#include <gtest/gtest.h>

#include <functional>

#include "fBin/fBin.h"
#include "support/scripted_comm.h"
#include "support/window.h"

namespace tarnock::test {
namespace {

const std::string k16 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
const std::string kData16 = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";

struct FrameCase {
  const char* name;
  std::function<uint16_t(TForm1&)> send;
  std::string frame;  // hex
  bool awaitsReply;
};

class CommandTest : public ::testing::TestWithParam<FrameCase> {
 protected:
  void SetUp() override { ASSERT_EQ(window.form->COMM_Init(115200), 0); }
  VirtualClock clock;
  bool answer = true;
  // A well-framed answer to every command that awaits one.
  ScriptedComm comm{clock, [this](const std::string& frame) {
                      if (!answer) return std::vector<Chunk>{};
                      std::string reply = "02 06 03";
                      if (frame.rfind(Bin("02 01"), 0) == 0) reply = "02 01 30 33 03";
                      if (frame.rfind(Bin("02 0F"), 0) == 0) reply = "02 0F 01 03";
                      if (frame == Bin("FF 56")) reply = "46 69 72 6D 0D 0A";
                      if (frame == Bin("FF F3 00")) reply = "FF F0 0D 0A";
                      if (frame[0] == '\x01') reply = "01 04";
                      return std::vector<Chunk>{{0, Bin(reply)}};
                    }};
  TestWindow window{comm, clock};
};

TEST_P(CommandTest, SendsItsFrame) {
  const uint32_t before = clock.Ticks();
  EXPECT_EQ(GetParam().send(*window.form), 0);
  ASSERT_EQ(comm.frames.size(), 1u);
  EXPECT_EQ(BinToHexStr(comm.frames[0]), GetParam().frame);
  // A command that awaits nothing returns after its 10 ms, whatever the device says.
  if (!GetParam().awaitsReply) {
    EXPECT_EQ(clock.Ticks() - before, 10u);
  }
}

TEST_P(CommandTest, FailedExchangeIsReportedByItsCode) {
  answer = false;
  EXPECT_EQ(GetParam().send(*window.form), GetParam().awaitsReply ? 2 : 0);
  comm.failWrites = true;
  EXPECT_EQ(GetParam().send(*window.form), 1);
}

uint16_t DropReply(uint16_t (TForm1::*command)(std::string&), TForm1& form) {
  std::string reply = "x";
  const uint16_t code = (form.*command)(reply);
  return code;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, CommandTest,
    ::testing::Values(
        FrameCase{"GetVersion", [](TForm1& f) { return DropReply(&TForm1::COMM_FL_GetVersion, f); },
                  "02 01 00 " + k16 + " 00 03", true},
        FrameCase{"ErasePage", [](TForm1& f) { return f.COMM_FL_ErasePage(0x1200); },
                  "02 02 12 00 " + k16 + " 03", true},
        FrameCase{"WriteBytes",
                  [](TForm1& f) { return f.COMM_FL_WriteBytesAtAdress(0x0200, Bin(kData16)); },
                  "02 03 02 00 " + kData16 + " 03", true},
        FrameCase{"WriteBytesEmpty",
                  [](TForm1& f) { return f.COMM_FL_WriteBytesAtAdress(0xABCD, ""); },
                  "02 03 AB CD 03", true},
        FrameCase{"Reset", [](TForm1& f) { return f.COMM_FL_ResetDevice(); },
                  "02 05 00 " + k16 + " 00 03", true},
        FrameCase{"Assemble",
                  [](TForm1& f) { return f.COMM_FL_AssembleInterruptTable(0x0030, Bin("02 03")); },
                  "02 07 00 30 02 03 03", true},
        FrameCase{"CopyTable", [](TForm1& f) { return f.COMM_FL_CopyIntTableToCodemem(0x0400); },
                  "02 08 04 00 " + k16 + " 03", true},
        FrameCase{"GetFeatures",
                  [](TForm1& f) { return DropReply(&TForm1::COMM_FL_GetFeatures, f); },
                  "02 0F 00 " + k16 + " 00 03", true},
        FrameCase{"BigBlock",
                  [](TForm1& f) { return f.COMM_FL_WriteBigBlockBytesAtAdress(0x1080, Bin("AA")); },
                  "02 10 10 80 AA 03", true},
        FrameCase{"StorWrite",
                  [](TForm1& f) { return f.COMM_FL_FlashWriteAtAdress(0x12340, Bin(kData16)); },
                  "02 11 00 01 23 40 " + kData16 + " 03", true},
        FrameCase{"StorWriteEmpty", [](TForm1& f) { return f.COMM_FL_FlashWriteAtAdress(1, ""); },
                  "02 11 00 00 00 01 03", true},
        FrameCase{
            "StorBigBlock",
            [](TForm1& f) { return f.COMM_FL_FlashBigBlockWriteAtAdress(0xA1B2C3D4, Bin("03")); },
            "02 12 A1 B2 C3 D4 03 03", true},
        FrameCase{"StorErasePage", [](TForm1& f) { return f.COMM_FL_FlashErasePage(0x12000); },
                  "02 13 00 01 20 00 03", true},
        FrameCase{
            "SuperBigBlock",
            [](TForm1& f) { return f.COMM_FL_WriteSuperBigBlockBytesAtAdress(0x1100, Bin("02")); },
            "02 15 11 00 02 03", true},
        FrameCase{"BTAdapterGetVersion",
                  [](TForm1& f) { return DropReply(&TForm1::COMM_BTAdapter_GetVersion, f); },
                  "FF 56", true},
        FrameCase{"BTAdapterDebugOn",
                  [](TForm1& f) { return DropReply(&TForm1::COMM_BTAdapter_DebugModeEnable, f); },
                  "FF 44", false},
        FrameCase{"BTAdapterDebugOff",
                  [](TForm1& f) { return DropReply(&TForm1::COMM_BTAdapter_DebugModeDisable, f); },
                  "FF 46", false},
        FrameCase{"BTAdapterLoader",
                  [](TForm1& f) { return DropReply(&TForm1::COMM_BTAdapter_FlashloaderEnable, f); },
                  "FF 39", false},
        FrameCase{
            "BTAdapterLoader8047",
            [](TForm1& f) { return DropReply(&TForm1::COMM_BTAdapter_FlashloaderEnable8047, f); },
            "FF 4C", false},
        FrameCase{"CorvaneLoader",
                  [](TForm1& f) { return DropReply(&TForm1::COMM_Corvane_FlashloaderEnable, f); },
                  "01 00 FF 00 FE 01 04", false},
        FrameCase{"CorvaneFactoryReset", [](TForm1& f) { return f.COMM_Corvane_FactoryReset(); },
                  "01 00 11 06 FF 00 FF 00 FF 00 10 E6 04", true},
        FrameCase{"BTOptoGetVersion",
                  [](TForm1& f) { return DropReply(&TForm1::COMM_BTOptoAdapter_GetVersion, f); },
                  "FF F3 00", true},
        FrameCase{
            "BTOptoLoader",
            [](TForm1& f) { return DropReply(&TForm1::COMM_BTOptoAdapter_FlashloaderEnable, f); },
            "FF F3 00", false},
        FrameCase{"VantorLoader",
                  [](TForm1& f) { return DropReply(&TForm1::COMM_Vantor_FlashloaderEnable, f); },
                  "01 01 FF 02", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The replies the query commands wait for, and what they hand back.
struct QueryCase {
  const char* name;
  uint16_t (TForm1::*command)(std::string&);
  const char* answer;  // hex
  uint16_t code;
  const char* reply;  // hex; empty on failure
};

class QueryTest : public ::testing::TestWithParam<QueryCase> {
 protected:
  VirtualClock clock;
  ScriptedComm comm{clock, [](const std::string&) {
                      return std::vector<Chunk>{{0, Bin(GetParam().answer)}};
                    }};
  TestWindow window{comm, clock};
};

TEST_P(QueryTest, HandsBackTheReplyFromItsStartMarker) {
  ASSERT_EQ(window.form->COMM_Init(19200), 0);
  std::string reply = "stale";
  EXPECT_EQ((window.form.get()->*GetParam().command)(reply), GetParam().code);
  EXPECT_EQ(BinToHexStr(reply), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, QueryTest,
    ::testing::Values(
        QueryCase{"Version", &TForm1::COMM_FL_GetVersion, "AA 02 01 30 33 03", 0, "02 01 30 33 03"},
        QueryCase{"VersionWrongCommandByte", &TForm1::COMM_FL_GetVersion, "02 05 30 03", 2, ""},
        QueryCase{"Features", &TForm1::COMM_FL_GetFeatures, "02 0F 01 02 03", 0, "02 0F 01 02 03"},
        QueryCase{"BTAdapter", &TForm1::COMM_BTAdapter_GetVersion, "00 46 69 72 6D 31 0D 0A", 0,
                  "46 69 72 6D 31 0D 0A"},
        QueryCase{"BTOpto", &TForm1::COMM_BTOptoAdapter_GetVersion, "FF F0 31 0D 0A", 0,
                  "FF F0 31 0D 0A"},
        QueryCase{"NoReplyCommandHandsBackEmpty", &TForm1::COMM_BTAdapter_DebugModeEnable,
                  "46 69 72 6D 0D 0A", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnock::test
