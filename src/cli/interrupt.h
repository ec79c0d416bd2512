// Ctrl-C on the console: the one seam between the operating system's interrupt and the runs.
#pragma once

namespace tarnock::cli {

// From now on, Ctrl-C (SIGINT on POSIX, the console's Ctrl-C and Ctrl-Break events on
// Windows) sets gInterrupted instead of ending the process, so each run releases its port
// and the program ends with 130.
void CatchInterrupt();

}  // namespace tarnock::cli
