// The command exchange in virtual time against a scripted line.
#include <gtest/gtest.h>

#include <utility>

#include "fBin/fBin.h"
#include "fSyncSer32/fSyncSer32.h"
#include "support/scripted_comm.h"
#include "support/window.h"

namespace tarnock::test {
namespace {

const std::string kStart = Bin("02");
const std::string kEnd = Bin("03");

class ExchangeTest : public ::testing::Test {
 protected:
  // Opens the port, then scripts the reply to the next frame.
  void Script(std::vector<Chunk> reply) { next_ = std::move(reply); }
  uint16_t Exchange(std::string& reply, bool noReply = false, const std::string& start = kStart,
                    const std::string& end = kEnd) {
    started_ = clock.Ticks();
    const uint16_t code =
        window.form->COMM_PerformCommand(Bin("02 05 03"), reply, start, end, noReply);
    elapsed_ = clock.Ticks() - started_;
    return code;
  }
  void SetUp() override { ASSERT_EQ(window.form->COMM_Init(115200), 0); }

  VirtualClock clock;
  std::vector<Chunk> next_;
  ScriptedComm comm{clock, [this](const std::string&) { return std::exchange(next_, {}); }};
  TestWindow window{comm, clock};
  uint32_t started_ = 0;
  uint32_t elapsed_ = 0;
};

TEST_F(ExchangeTest, InitOpensWithTheRunsLineSettingsAndSettles) {
  EXPECT_EQ(comm.state.BaudRate, 115200u);
  EXPECT_EQ(comm.state.Flags & dcb::fOutxCtsFlow, 0u);
  EXPECT_TRUE(window.form->Serial->Active());
  EXPECT_GE(clock.Ticks(), 500u);
}

TEST_F(ExchangeTest, InitOfAPortThatDoesNotOpenStillPausesAndGives100) {
  window.form->COMM_Release();
  window.form->cbCOMPort->SetItemIndex(-1);  // no port selected: the empty name
  const uint32_t before = clock.Ticks();
  EXPECT_EQ(window.form->COMM_Init(19200), 100);
  EXPECT_GE(clock.Ticks() - before, 500u);
  EXPECT_EQ(window.form->COMM_Release(), 0);
}

struct ReplyCase {
  const char* name;
  std::vector<Chunk> chunks;
  uint16_t code;
  const char* reply;  // hex; the caller's value "keep" stays on failure
};

class ReplyTest : public ExchangeTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTest, CollectsBetweenMarkers) {
  std::vector<Chunk> chunks;
  for (const Chunk& c : GetParam().chunks) chunks.push_back({c.afterMs, Bin(c.bytes)});
  Script(chunks);
  std::string reply = "keep";
  EXPECT_EQ(Exchange(reply), GetParam().code);
  EXPECT_EQ(GetParam().code == 0 ? BinToHexStr(reply) : reply, GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyTest,
    ::testing::Values(
        ReplyCase{"whole", {{0, "02 06 03"}}, 0, "02 06 03"},
        ReplyCase{"pieces", {{5, "02 01 31"}, {30, "32"}, {55, "03"}}, 0, "02 01 31 32 03"},
        ReplyCase{"stray_before_start", {{0, "AA BB 02 06 03"}}, 0, "02 06 03"},
        ReplyCase{"bytes_after_end_kept", {{0, "02 06 03 44"}}, 0, "02 06 03 44"},
        ReplyCase{"stray_end_marker_first", {{0, "03 02 06 03"}}, 0, "02 06 03"},
        ReplyCase{"completes_in_pass_after_4000ms", {{4015, "02 06 03"}}, 0, "02 06 03"},
        ReplyCase{"too_late", {{4021, "02 06 03"}}, 2, "keep"},
        ReplyCase{"stray_end_marker_cut_too_late", {{4015, "03 02 06 03"}}, 2, "keep"},
        ReplyCase{"start_marker_missing", {{0, "06 03"}}, 2, "keep"},
        ReplyCase{"silence", {}, 2, "keep"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeTest, StrayEndMarkerCostsOneMoreReadPass) {
  Script({{0, Bin("03 02 06 03")}});
  std::string reply;
  ASSERT_EQ(Exchange(reply), 0);
  EXPECT_EQ(elapsed_, 10u);  // the cutting pass got the bytes at once, the next read waited
  EXPECT_EQ(BinToHexStr(window.form->RxBuffer), "02 06 03");
}

TEST_F(ExchangeTest, NeverGivesUpBefore4000ms) {
  std::string reply;
  ASSERT_EQ(Exchange(reply), 2);
  EXPECT_GT(elapsed_, 4000u);
  EXPECT_LE(elapsed_, 4020u);
}

TEST_F(ExchangeTest, EmptyMarkerNeverCompletes) {
  Script({{0, Bin("02 06 03")}});
  std::string reply = "keep";
  EXPECT_EQ(Exchange(reply, false, kStart, ""), 2);
  EXPECT_EQ(reply, "keep");
  EXPECT_EQ(BinToHexStr(window.form->RxBuffer), "02 06 03");  // what arrived stays for inspection
}

TEST_F(ExchangeTest, NoReplyAnswerIsCollectedByTheNextExchange) {
  Script({{0, Bin("02 06 03")}});
  std::string reply = "keep";
  ASSERT_EQ(Exchange(reply, true), 0);
  EXPECT_EQ(reply, "keep");
  EXPECT_EQ(elapsed_, 10u);
  EXPECT_TRUE(window.form->RxBuffer.empty());

  std::string second;
  ASSERT_EQ(Exchange(second), 0);  // the device says nothing this time
  EXPECT_EQ(BinToHexStr(second), "02 06 03");
}

TEST_F(ExchangeTest, WriteFailureGives1AndLeavesReply) {
  comm.failWrites = true;
  std::string reply = "keep";
  EXPECT_EQ(Exchange(reply), 1);
  EXPECT_EQ(reply, "keep");
  EXPECT_EQ(elapsed_, 0u);
}

TEST_F(ExchangeTest, PortLostDuringTheWaitEndsItAtOnceAsAMissingReply) {
  comm.failReads = ScriptedComm::ReadFailure::PortLost;
  std::string reply = "keep";
  EXPECT_EQ(Exchange(reply), 2);
  EXPECT_EQ(reply, "keep");
  EXPECT_EQ(elapsed_, 0u);
  EXPECT_EQ(comm.reads, 1);
  EXPECT_EQ(window.form->Link().LostPort(), "SIM");
}

TEST_F(ExchangeTest, OtherFailingReadsWaitLikeSilenceInsteadOfSpinning) {
  comm.failReads = ScriptedComm::ReadFailure::Other;
  std::string reply = "keep";
  EXPECT_EQ(Exchange(reply), 2);
  EXPECT_GT(elapsed_, 4000u);
  EXPECT_LE(elapsed_, 4020u);
  EXPECT_LE(comm.reads, 402);  // one read per 10 ms, as with a silent line
  EXPECT_EQ(window.form->Link().LostPort(), "");
}

TEST_F(ExchangeTest, ClosedPortGives1) {
  window.form->COMM_Release();
  std::string reply = "keep";
  EXPECT_EQ(Exchange(reply), 1);
  EXPECT_EQ(window.form->COMM_Release(), 0);  // closing twice does nothing
}

TEST_F(ExchangeTest, BufferStartsEmptyForEveryExchange) {
  Script({{0, Bin("02 06 03 AA")}});
  std::string reply;
  ASSERT_EQ(Exchange(reply), 0);
  Script({{0, Bin("02 07 03")}});
  ASSERT_EQ(Exchange(reply), 0);
  EXPECT_EQ(BinToHexStr(reply), "02 07 03");
}

TEST_F(ExchangeTest, LetsTheWindowProcessMessagesWhilePolling) {
  const long before = window.app.messagePasses;
  Script({{95, Bin("02 06 03")}});
  std::string reply;
  ASSERT_EQ(Exchange(reply), 0);
  EXPECT_GE(window.app.messagePasses - before, 10);
}

}  // namespace
}  // namespace tarnock::test
