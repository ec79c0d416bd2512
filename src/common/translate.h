// People's texts in the language of the program (common/language.h). The code writes and
// composes every text in English; a face shows it through Localized just before people see
// it, so what programs read (JSON events, record rows, trace lines) stays English.
//
// The translations are gettext catalogs (po/<language>.po, the English text as the key),
// compiled into each program; scripts/po.sh gathers the texts marked N_, Localized or given to
// Format as a pattern. A text composed from parts is composed with Format ("Attempt %s of
// %s"): Localized finds the pattern the English text was made from, localizes its parts and
// puts them into the translated pattern.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/language.h"

namespace tarnock {

// Marks a text for the catalogs where it is written; it stays English there.
constexpr const char* N_(const char* english) { return english; }

// `pattern` with each "%s" replaced by the next of `parts`, in order ("%%" is "%"). Patterns
// hold no other conversion: numbers are given as text.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> parts);

// The language Localized translates into: SystemLanguage() until SetLanguage chose another.
Language CurrentLanguage();
void SetLanguage(Language language);

// `english` (UTF-8) in the current language: the catalog's translation of the whole text;
// else of the first pattern (longest fixed part first) it was formatted from, with its parts
// localized in turn; else, for a text of several lines, each line so; else, for a list joined
// by ", " (a port's description), each item so; else the text as it is.
// English gives every text back unchanged.
std::string Localized(std::string_view english);

}  // namespace tarnock
