#include <io.h>
#include <windows.h>

#include "cli/console_mode.h"
#include "cli/terminal.h"

namespace tarnock::cli {
namespace {

static_assert(kVirtualTerminalProcessing == ENABLE_VIRTUAL_TERMINAL_PROCESSING);

HANDLE HandleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

class SystemConsoleMode final : public ConsoleMode {
 public:
  explicit SystemConsoleMode(HANDLE handle) : handle_(handle) {}
  bool Get(uint32_t& mode) override {
    DWORD value = 0;
    if (!GetConsoleMode(handle_, &value)) return false;
    mode = value;
    return true;
  }
  bool Set(uint32_t mode) override { return SetConsoleMode(handle_, mode) != 0; }

 private:
  HANDLE handle_;
};

}  // namespace

bool RedrawsInPlace(bool terminal, ConsoleMode& console) {
  uint32_t mode = 0;
  if (!terminal || !console.Get(mode)) return false;
  if (mode & kVirtualTerminalProcessing) return true;
  return console.Set(mode | kVirtualTerminalProcessing);
}

bool RedrawsInPlace(std::FILE* stream) {
  SystemConsoleMode console(HandleOf(stream));
  return RedrawsInPlace(_isatty(_fileno(stream)) != 0, console);
}

int TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(HandleOf(stream), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

}  // namespace tarnock::cli
