#include <csignal>

#include "cli/console.h"
#include "cli/interrupt.h"

namespace tarnock::cli {
namespace {

void OnSigint(int) { gInterrupted.store(true); }

}  // namespace

void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnSigint;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace tarnock::cli
