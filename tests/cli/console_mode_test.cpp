// The console face on a Windows console (run under Wine): it redraws in place only where the
// console takes escape sequences, switching it to virtual-terminal output where it can; a
// console that cannot gets plain lines, as a pipe does.
#include "cli/console_mode.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tarnock::cli {
namespace {

// A console whose mode a test sets, that takes or refuses a new one.
class FakeConsole final : public ConsoleMode {
 public:
  FakeConsole(std::optional<uint32_t> initial, bool takes) : mode(initial), takes_(takes) {}
  bool Get(uint32_t& out) override {
    if (mode) out = *mode;
    return mode.has_value();
  }
  bool Set(uint32_t asked) override {
    sets.push_back(asked);
    if (takes_) mode = asked;
    return takes_;
  }
  std::optional<uint32_t> mode;  // nullopt: it cannot be read
  std::vector<uint32_t> sets;    // every mode asked for

 private:
  bool takes_;
};

TEST(ConsoleModeTest, RedrawsOnlyWhereTheConsoleTakesEscapeSequences) {
  constexpr uint32_t kProcessed = 0x0003;  // ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT
  constexpr uint32_t kVt = kVirtualTerminalProcessing;
  const struct {
    const char* what;
    bool terminal;
    std::optional<uint32_t> mode;  // nullopt: the mode cannot be read
    bool takes;
    bool redraws;
    std::optional<uint32_t> modeAfter;
    std::vector<uint32_t> sets;
  } cases[] = {
      {"a Windows 10 console", true, kProcessed, true, true, kProcessed | kVt, {kProcessed | kVt}},
      {"a console already switched", true, kProcessed | kVt, true, true, kProcessed | kVt, {}},
      {"a console that refuses", true, kProcessed, false, false, kProcessed, {kProcessed | kVt}},
      {"a character device that is no console", true, std::nullopt, true, false, std::nullopt, {}},
      {"a pipe or a file", false, kProcessed, true, false, kProcessed, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeConsole console(c.mode, c.takes);
    EXPECT_EQ(RedrawsInPlace(c.terminal, console), c.redraws);
    EXPECT_EQ(console.mode, c.modeAfter);
    EXPECT_EQ(console.sets, c.sets);
  }
}

}  // namespace
}  // namespace tarnock::cli
