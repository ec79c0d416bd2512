#include <windows.h>

#include "cli/console.h"
#include "cli/interrupt.h"

namespace tarnock::cli {
namespace {

// Runs on a thread of its own that the system starts for the event. TRUE keeps the process
// alive: the runs notice the flag at their next message pass and end on their own.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  gInterrupted.store(true);
  return TRUE;
}

}  // namespace

void CatchInterrupt() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

}  // namespace tarnock::cli
