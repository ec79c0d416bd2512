// What the console face needs to know of the terminal, where the systems differ.
#pragma once

#include <cstdio>

namespace tarnock::cli {

// True when `stream` is a terminal (not a file or a pipe).
bool IsTerminal(std::FILE* stream);
// The width of the terminal behind `stream` in characters; 80 when it cannot be learnt.
int TerminalColumns(std::FILE* stream);

}  // namespace tarnock::cli
