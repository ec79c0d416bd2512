/*
 * Applies the shared POSIX language rules to the process environment.
 */
#include <cstdlib>

#include "common/language.h"

namespace tarnock {

Language SystemLanguage() {
  return ChooseLanguage([](const char* name) { return std::getenv(name); });
}

}  // namespace tarnock
