// Which language a program speaks to people: English, the texts as written in the code, or a
// translation compiled in from the catalogs. Output that programs read (JSON events, record
// rows, exit statuses, trace lines) is English whatever the language.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace tarnock {

enum class Language { English, German };

// "en" or "de", as TARNOCK_LANG names them; also a locale name ("de_DE.UTF-8", "en_GB").
std::optional<Language> LanguageNamed(std::string_view name);

// An environment variable's value, or nullptr when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

// The language of a POSIX environment: TARNOCK_LANG when it names one; otherwise as gettext
// reads the locale: the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty; "C"
// or "POSIX" (or none) is English and then LANGUAGE is ignored; else, when LANGUAGE is set, the
// first entry of its colon-separated list that names a language we have (English when none
// does), and the locale's own language when it is not.
Language ChooseLanguage(const EnvLookup& env);

// This system's choice for the user: ChooseLanguage on the process environment on POSIX;
// on Windows TARNOCK_LANG, else the user's UI language.
Language SystemLanguage();

}  // namespace tarnock
