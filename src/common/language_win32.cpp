/*
 * Chooses the language on Windows; an unknown TARNOCK_LANG counts as unset.
 */
#include <windows.h>

#include <cstdlib>

#include "common/language.h"

namespace tarnock {

Language SystemLanguage() {
  if (const char* chosen = std::getenv("TARNOCK_LANG"))
    if (const auto language = LanguageNamed(chosen)) return *language;
  // PRIMARYLANGID drops the regional part, so Austrian German counts too.
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN ? Language::German
                                                                  : Language::English;
}

}  // namespace tarnock
