// TSyncSer32 when one system call fails: the real comm API on a pseudo-terminal, with one
// chosen call made to fail.
#include "ENUM/port_source.h"
#include "pty_fixture.h"

namespace tarnock::test {
namespace {

// The calls a test can make fail; CreateFile to SetCommTimeouts stand in the order of Open's codes
// 100 to 105, and None matches no call. Reading and writing have no entry and cannot be made to
// fail here.
enum class Call {
  None,
  CreateFile,
  SetupComm,
  GetCommState,
  BuildCommDCB,
  SetCommState,
  SetCommTimeouts,
  PurgeComm,
  CloseHandle,
};

constexpr const char* kInjected = "injected failure";

// Passes every call to the real comm API, except `failing`, which fails without reaching it.
class FailingCommApi final : public CommApi {
 public:
  explicit FailingCommApi(CommApi& real) : real_(real) {}

  // Stays in force until a test changes it: every call of that kind fails, not just the next one.
  Call failing = Call::None;
  int closes = 0;  // CloseHandle calls that reached the system

  std::string DevicePath(const std::string& port) override { return real_.DevicePath(port); }
  CommHandle CreateFile(const std::string& path) override {
    return Fails(Call::CreateFile) ? kInvalidCommHandle : real_.CreateFile(path);
  }
  // The && stops at an injected failure, so the real port keeps its state. The other calls that
  // return bool and can fail work the same way, except CloseHandle.
  bool SetupComm(CommHandle h, uint32_t in, uint32_t out) override {
    return !Fails(Call::SetupComm) && real_.SetupComm(h, in, out);
  }
  bool GetCommState(CommHandle h, CommState& state) override {
    return !Fails(Call::GetCommState) && real_.GetCommState(h, state);
  }
  bool BuildCommDCB(const std::string& settings, CommState& state) override {
    return !Fails(Call::BuildCommDCB) && real_.BuildCommDCB(settings, state);
  }
  bool SetCommState(CommHandle h, const CommState& state) override {
    return !Fails(Call::SetCommState) && real_.SetCommState(h, state);
  }
  bool SetCommTimeouts(CommHandle h, const CommTimeouts& timeouts) override {
    return !Fails(Call::SetCommTimeouts) && real_.SetCommTimeouts(h, timeouts);
  }
  bool PurgeComm(CommHandle h, uint32_t flags) override {
    return !Fails(Call::PurgeComm) && real_.PurgeComm(h, flags);
  }
  bool ReadFile(CommHandle h, void* buffer, uint32_t size, uint32_t& got) override {
    return real_.ReadFile(h, buffer, size, got);
  }
  bool WriteFile(CommHandle h, const void* data, uint32_t size, uint32_t& written) override {
    return real_.WriteFile(h, data, size, written);
  }
  bool CloseHandle(CommHandle h) override {
    if (Fails(Call::CloseHandle)) {
      real_.CloseHandle(h);  // the handle must not outlive the test
      return false;
    }
    ++closes;
    return real_.CloseHandle(h);
  }
  // Answers for the last call checked by Fails. A later checked call that is not `failing` clears
  // the flag, closing the handle included, so TSyncSer32 must fetch the text before it cleans up
  // after a failed open.
  std::string LastErrorText() override { return injected_ ? kInjected : real_.LastErrorText(); }

 private:
  bool Fails(Call call) {
    injected_ = call == failing;
    return injected_;
  }

  CommApi& real_;
  bool injected_ = false;
};

class SerialFaultTest : public PtyTest {
 protected:
  // The order of these members matters: `api_` refers to `real_` and `serial_` to `api_`.
  // Destruction runs in reverse, so each is gone before what it uses.
  std::unique_ptr<CommApi> real_ = MakeSystemCommApi();
  FailingCommApi api_{*real_};
  TSyncSer32 serial_{api_};
  void TearDown() override {
    // Otherwise a failure left set by the test would hit this cleanup too. The port is closed
    // before the base class closes the master side.
    api_.failing = Call::None;
    serial_.Close();
    PtyTest::TearDown();
  }
};

TEST_F(SerialFaultTest, EachFailingOpenStepHasItsCodeAndClosesTheHandle) {
  // A failing CreateFile leaves no handle, hence no close. Each later step fails with the handle
  // open, and Open must then close it exactly once.
  const struct {
    Call call;
    uint16_t code;
    int closes;  // handles closed again by the failed open
  } cases[] = {
      {Call::CreateFile, 100, 0},   {Call::SetupComm, 101, 1},    {Call::GetCommState, 102, 1},
      {Call::BuildCommDCB, 103, 1}, {Call::SetCommState, 104, 1}, {Call::SetCommTimeouts, 105, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    api_.failing = c.call;
    // The successful Close at the end of the previous round was counted too.
    api_.closes = 0;
    EXPECT_EQ(OpenWithRunSettings(serial_, slavePath_), c.code);
    EXPECT_FALSE(serial_.Active());
    EXPECT_EQ(api_.closes, c.closes);
    EXPECT_EQ(serial_.LastSystemError(), kInjected);
    // The port was released: the same object opens it at once.
    api_.failing = Call::None;
    ASSERT_EQ(serial_.Open(), 0) << serial_.LastSystemError();
    ASSERT_TRUE(serial_.Close());
  }
}

// Each of these changes needs the line state read and then written back, so it can fail at either
// step: 112 for reading, 113 for writing. The port stays open in both cases.
TEST_F(SerialFaultTest, FailingLineControlGives112And113) {
  ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0);
  const struct {
    Call call;
    uint16_t code;
  } cases[] = {{Call::GetCommState, 112}, {Call::SetCommState, 113}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    api_.failing = c.call;
    EXPECT_EQ(serial_.SetRTS(true), c.code);
    EXPECT_EQ(serial_.RTSCTSFlowControl(true), c.code);
    EXPECT_EQ(serial_.RTSCTSFlowControl(false), c.code);
    EXPECT_EQ(serial_.LastSystemError(), kInjected);
    EXPECT_TRUE(serial_.Active());
  }
  // Nothing changed on the port.
  api_.failing = Call::None;
  CommState state;
  ASSERT_TRUE(api_.GetCommState(serial_.GetCommHandle(), state));
  // The mask picks out the RTS control field and the CTS output flow bit. RTS must still be
  // enabled and the flow bit clear; a change made only in part would show in one of them.
  EXPECT_EQ(state.Flags & (dcb::fRtsControlMask | dcb::fOutxCtsFlow),
            dcb::RTS_CONTROL_ENABLE << dcb::fRtsControlShift);
}

TEST_F(SerialFaultTest, FailingPurgeGives110) {
  ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0);
  api_.failing = Call::PurgeComm;
  EXPECT_EQ(serial_.Purge(), 110);
  EXPECT_EQ(serial_.LastSystemError(), kInjected);
  EXPECT_TRUE(serial_.Active());
}

// The result of Close tells whether the system's close succeeded, not whether the port is still
// open: even after false, a read is refused with 111 and leaves the caller's string as it was.
TEST_F(SerialFaultTest, FailingCloseStillLeavesThePortClosed) {
  ASSERT_EQ(OpenWithRunSettings(serial_, slavePath_), 0);
  const CommHandle handle = serial_.GetCommHandle();
  api_.failing = Call::CloseHandle;
  EXPECT_FALSE(serial_.Close());
  EXPECT_FALSE(serial_.Active());
  // The old handle value stays readable after closing, so a caller must ask Active whether the
  // port is open.
  EXPECT_EQ(serial_.GetCommHandle(), handle);
  EXPECT_EQ(serial_.LastSystemError(), kInjected);
  std::string data = "keep";
  EXPECT_EQ(serial_.Read(data), 111);
  EXPECT_EQ(data, "keep");
}

// The texts are compared byte for byte, with each umlaut as a single byte, \xfc for ü. A literal
// is split where a letter from a to f would follow, since a hex escape takes in every hex digit
// after it. The number is padded to four digits, 5 as #0005, while 12345 is shown whole.
TEST(SerialErrorText, EveryCodeHasItsLine) {
  std::unique_ptr<CommApi> api = MakeSystemCommApi();
  const TSyncSer32 serial(*api);
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "TSyncSer32 (#0000): Befehl erfolgreich ausgef\xfchrt."},
      {100,
       "TSyncSer32 (#0100): Ger\xe4t konnte nicht ge\xf6"
       "ffnet werden."},
      {101,
       "TSyncSer32 (#0101): Puffergr\xf6\xdf"
       "e konnte nicht gesetzt werden."},
      {102, "TSyncSer32 (#0102): Status konnte nicht ermittelt werden."},
      {103,
       "TSyncSer32 (#0103): Ger\xe4te-Konfigurations-Block (DCB) konnte nicht erstellt "
       "werden."},
      {104, "TSyncSer32 (#0104): Kommunikationseigenschaften konnten nicht definiert werden."},
      {105, "TSyncSer32 (#0105): Grenzzeiten konnten nicht definiert werden."},
      {106, "TSyncSer32 (#0106): Von dem Ger\xe4t konnte nicht gelesen werden."},
      {107,
       "TSyncSer32 (#0107): Keine Daten empfangen - Grenzzeit \xfc"
       "berschritten."},
      {108, "TSyncSer32 (#0108): Auf das Ger\xe4t konnte nicht geschrieben werden."},
      {109,
       "TSyncSer32 (#0109): Gr\xf6\xdf"
       "enunterschied beim Senden von Daten (Senden <> Gesendet)."},
      {110, "TSyncSer32 (#0110): Leeren der Buffer nicht m\xf6glich."},
      {111,
       "TSyncSer32 (#0111): Anschlu\xdf wurde nicht ge\xf6"
       "ffnet."},
      {112, "TSyncSer32 (#0112): GetCommState fehlgeschlagen."},
      {113, "TSyncSer32 (#0113): SetCommState fehlgeschlagen."},
      {5, "TSyncSer32 (#0005): Unbekannter Fehler"},
      {99, "TSyncSer32 (#0099): Unbekannter Fehler"},
      {114, "TSyncSer32 (#0114): Unbekannter Fehler"},
      {12345, "TSyncSer32 (#12345): Unbekannter Fehler"},
  };
  for (const auto& c : cases) EXPECT_EQ(serial.ErrorToText(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace tarnock::test
