// The output mode of a Windows console, behind a seam so that a test can play a console that
// takes virtual-terminal output and one that refuses it. terminal_win32.cpp serves it with
// GetConsoleMode and SetConsoleMode.
#pragma once

#include <cstdint>

namespace tarnock::cli {

class ConsoleMode {
 public:
  virtual ~ConsoleMode() = default;
  // The console's output mode; false when it cannot be read (the handle is no console).
  virtual bool Get(uint32_t& mode) = 0;
  // Sets the output mode; false when the console refuses it.
  virtual bool Set(uint32_t mode) = 0;
};

// ENABLE_VIRTUAL_TERMINAL_PROCESSING: the console obeys escape sequences instead of printing them.
inline constexpr uint32_t kVirtualTerminalProcessing = 0x0004;

// Whether the console face may redraw in place on an output that is a character device
// (`terminal`) with `console`'s mode: true when the console takes escape sequences, switched
// to virtual-terminal processing now (its other mode bits kept) unless it was already. False,
// the mode left as it was, for no terminal, for a mode that cannot be read, and for a console
// that refuses the switch (one older than Windows 10), which would print the sequences raw.
bool RedrawsInPlace(bool terminal, ConsoleMode& console);

}  // namespace tarnock::cli
