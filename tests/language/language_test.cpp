/*
 * Tests how the program picks its language from environment variables, how it translates finished
 * texts, and how it fills patterns. ChooseLanguage gets its variables through a lookup function,
 * so each case supplies a map and the real environment plays no part. Localized takes an English
 * text and answers in the language in force, which an InLanguage object sets for its scope. Each
 * text case runs twice, once in German and once with no language set, so English must be in force
 * whenever no such object is alive.
 */
#include "common/language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/translate.h"
#include "image/results.h"
#include "support/in_language.h"

namespace tarnock {
namespace {

struct LanguageCase {
  // A variable missing from the map is unset and looked up as null; one mapped to "" is set but
  // empty. The LC_ALL case below needs that difference.
  std::map<std::string, std::string> env;
  Language expected;
};

class ChooseLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(ChooseLanguageTest, ReadsTheVariablesAsGettextDoes) {
  const auto& env = GetParam().env;
  const Language chosen = ChooseLanguage([&](const char* name) -> const char* {
    const auto found = env.find(name);
    return found == env.end() ? nullptr : found->second.c_str();
  });
  EXPECT_EQ(chosen, GetParam().expected);
}

// In "fr:de_DE:en" the unsupported fr is passed over, de_DE decides for German, and en is not
// reached. Without any locale variable the locale counts as C, so LANGUAGE alone changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Variables, ChooseLanguageTest,
    ::testing::Values(
        LanguageCase{{}, Language::English},
        LanguageCase{{{"LANG", "de_DE.UTF-8"}}, Language::German},
        LanguageCase{{{"LANG", "de_DE.UTF-8"}, {"TARNOCK_LANG", "en"}}, Language::English},
        LanguageCase{{{"LANG", "C"}, {"TARNOCK_LANG", "de"}}, Language::German},
        // A value TARNOCK_LANG does not know leaves the choice to the locale.
        LanguageCase{{{"LANG", "de_AT"}, {"TARNOCK_LANG", "fr"}}, Language::German},
        LanguageCase{{{"LC_ALL", "en_GB.UTF-8"}, {"LC_MESSAGES", "de_DE"}}, Language::English},
        LanguageCase{{{"LC_MESSAGES", "de_DE"}, {"LANG", "en_US"}}, Language::German},
        LanguageCase{{{"LC_ALL", ""}, {"LANG", "de_CH"}}, Language::German},
        // LANGUAGE comes first, but not under the C locale.
        LanguageCase{{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:de_DE:en"}}, Language::German},
        LanguageCase{{{"LANG", "C"}, {"LANGUAGE", "de"}}, Language::English},
        LanguageCase{{{"LANGUAGE", "de"}}, Language::English},
        LanguageCase{{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, Language::English},
        LanguageCase{{{"LANG", "POSIX"}, {"LANGUAGE", "de"}}, Language::English},
        // A list of languages we lack is English, whatever the locale says.
        LanguageCase{{{"LANG", "de_DE"}, {"LANGUAGE", "fr:it"}}, Language::English},
        LanguageCase{{{"LANG", "fr_FR"}}, Language::English}));

struct TextCase {
  // Becomes the end of the test's name, so it must be unique and hold no spaces or punctuation.
  const char* name;
  std::string english;
  std::string german;
};

class LocalizedTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(LocalizedTest, GermanFromTheCatalog) {
  // Needs a name: an unnamed temporary would be gone before Localized runs.
  const test::InLanguage german(Language::German);
  EXPECT_EQ(Localized(GetParam().english), GetParam().german);
}

TEST_P(LocalizedTest, EnglishUnchanged) {
  EXPECT_EQ(Localized(GetParam().english), GetParam().english);
}

// A text can be matched as a pattern whose filled-in parts are translated in turn: in "[03] Port
// open" the number stays and "Port open" becomes "Port öffnen". Parts with no translation pass
// through unchanged, as do line ends. RunResultText is called while the cases are built, before a
// test switches to German, so it supplies the English text.
INSTANTIATE_TEST_SUITE_P(
    Texts, LocalizedTest,
    ::testing::Values(
        TextCase{"Whole", "Done", "Fertig"},
        TextCase{"PatternWithATranslatedPart", "Flashloader enable: [03] Port open",
                 "Flashloader starten: [03] Port öffnen"},
        TextCase{"PatternInAPattern", "mode 01: no answer from the loader",
                 "Modus 01: keine Antwort vom Loader"},
        TextCase{"WindowLinesKeepCrLf", RunResultText(kFlashFailed),
                 "Tarnock (00001): Fehler beim Flashvorgang\r\nBitte versuchen Sie es erneut!"},
        TextCase{"SerialTextStaysAsItIs", "Tarnock (00104): Serial subsystem: Zeitüberschreitung",
                 "Tarnock (00104): Serielles Subsystem: Zeitüberschreitung"},
        TextCase{"LineByLine", "Flash: Done\nsomething of its own\nInitialization\n",
                 "Flash: Fertig\nsomething of its own\nInitialisierung\n"},
        TextCase{"ListItems", "FTDI FT232R, USB 0403:6001, Bluetooth serial port",
                 "FTDI FT232R, USB 0403:6001, serielle Bluetooth-Schnittstelle"},
        TextCase{"Unknown", "COM5", "COM5"}, TextCase{"Empty", "", ""}),
    [](const auto& info) { return info.param.name; });

// %% yields a single percent sign and uses up no part, so "50" and "it" fill the two %s around it.
TEST(FormatTest, FillsEachPartInOrder) {
  EXPECT_EQ(Format("port %s at %s baud", {"COM5", "9600"}), "port COM5 at 9600 baud");
  EXPECT_EQ(Format("%s%% of %s", {"50", "it"}), "50% of it");
  EXPECT_EQ(Format("none", {}), "none");
}

}  // namespace
}  // namespace tarnock
