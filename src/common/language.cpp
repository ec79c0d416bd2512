/*
 * Picks the language from environment values, falling back to English when none names a known one.
 */
#include "common/language.h"

#include <string>

namespace tarnock {

std::optional<Language> LanguageNamed(std::string_view name) {
  // Cuts at the first of these characters: "de_DE.UTF-8" gives "de". Without one, npos keeps the
  // whole name.
  const std::string_view code = name.substr(0, name.find_first_of("_.@"));
  if (code == "en") return Language::English;
  if (code == "de") return Language::German;
  return std::nullopt;
}

Language ChooseLanguage(const EnvLookup& env) {
  const auto set = [&](const char* name) -> std::string_view {
    const char* value = env(name);
    return value ? value : "";
  };
  // An unknown name here, such as "fr", falls through to the locale.
  if (const auto chosen = LanguageNamed(set("TARNOCK_LANG"))) return *chosen;
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (locale = set(name); !locale.empty()) break;
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C."))
    return Language::English;
  std::string_view list = set("LANGUAGE");
  if (list.empty()) return LanguageNamed(locale).value_or(Language::English);
  while (!list.empty()) {
    const size_t colon = list.find(':');
    if (const auto listed = LanguageNamed(list.substr(0, colon))) return *listed;
    // Emptying the list after its last entry is what ends the loop.
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  return Language::English;
}

}  // namespace tarnock
