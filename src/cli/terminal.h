// What the console face needs to know of the terminal, where the systems differ.
#pragma once

#include <cstdio>

namespace tarnock::cli {

// True when `stream` is a terminal on which the console face may redraw its lines in place: one
// that takes the escape sequences of the bar and the board (ESC[K, cursor moves). A Windows
// console is switched to virtual-terminal output for them where it can be; one that cannot
// counts as no terminal and gets plain lines, as a file or a pipe does.
bool RedrawsInPlace(std::FILE* stream);
// The width of the terminal behind `stream` in characters; 80 when it cannot be learnt.
int TerminalColumns(std::FILE* stream);

}  // namespace tarnock::cli
