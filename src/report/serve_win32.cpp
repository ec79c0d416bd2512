/*
 * Takes the place of the live page on Windows: ServeLine fails at once with a reason, without
 * calling `listening`.
 */
#include "common/translate.h"
#include "report/serve.h"

namespace tarnock::report {

bool ServeLine(const std::string& /*target*/, const ServeAddress& /*address*/,
               const std::atomic<bool>& /*stop*/,
               const std::function<void(const std::string&)>& /*listening*/, std::string& error) {
  error = N_("the Windows program does not serve the live page; tarnock-cli on Linux does");
  return false;
}

}  // namespace tarnock::report
