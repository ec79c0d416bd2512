#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/terminal.h"

namespace tarnock::cli {

// A terminal here takes the sequences as they are.
bool RedrawsInPlace(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

int TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace tarnock::cli
