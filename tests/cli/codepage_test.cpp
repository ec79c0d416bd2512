// Windows-1252 to UTF-8 and UTF-16, as the faces show the core's texts.
#include "vcl/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(Codepage, Cp1252ToUtf8) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"COM-Port", "COM-Port"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\x9F", "\xC5\xB8"},      // Y with diaeresis
      {"\x81\x8D\x8F\x90\x9D", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xA0", "\xC2\xA0"},
      {"Ger\xE4t \xD6"
       "ffnen \xDF",
       "Ger\xC3\xA4t \xC3\x96"
       "ffnen \xC3\x9F"},
      {"\xFF", "\xC3\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(vcl::Cp1252ToUtf8(c.in), c.out) << c.in;
}

TEST(Codepage, Cp1252ToUtf16) {
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"", u""},
      {"COM-Port\r\n", u"COM-Port\r\n"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\x80\x9F", u"\u20AC\u0178"},
      {"\x81\x8D\x8F\x90\x9D", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"Ger\xE4t \xD6"
       "ffnen \xDF\xFF",
       u"Ger\u00E4t \u00D6ffnen \u00DF\u00FF"},
  };
  for (const auto& c : cases) EXPECT_TRUE(vcl::Cp1252ToUtf16(c.in) == c.out) << c.in;
}

TEST(Codepage, FaceTextTurnsWindowsLineBreaksIntoNewlines) {
  EXPECT_EQ(vcl::FaceText("Error\r\nPlease try again!\r\n"), "Error\nPlease try again!\n");
  EXPECT_EQ(vcl::FaceText("a\rb\nc\r\r\n"), "a\rb\nc\r\n");
  EXPECT_EQ(vcl::FaceText("\xC4nderung\r\n"), "\xC3\x84nderung\n");
}

TEST(Codepage, PrintableShowsControlCharactersAndStrayBytesAsEscapes) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Demo Meter 1.2", "Demo Meter 1.2"},
      {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
      {"two\nlines", "two\nlines"},
      {std::string("a\r\tb\x7f\0", 6), "a\\x0d\\x09b\\x7f\\x00"},
      // A backslash is itself, except where it would read as an escape.
      {"C:\\Tarnock\\xfiles\\", "C:\\Tarnock\\x5cxfiles\\"},
      {"Ger\xC3\xA4t \xE2\x82\xAC \xF0\x9F\x94\x8C \xC2\xA0",
       "Ger\xC3\xA4t \xE2\x82\xAC \xF0\x9F\x94\x8C \xC2\xA0"},
      {"\xC2\x9BJ", "\\xc2\\x9bJ"},  // the C1 control CSI
      {"\x9BJ", "\\x9bJ"},
      {"\xC0\x9B", "\\xc0\\x9b"},           // ESC's overlong form
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"end \xE2\x82", "end \\xe2\\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(vcl::Printable(c.in), c.out) << c.in;
  // What the Windows-1252 conversion makes of the bytes 80-9F stays as it shows them.
  EXPECT_EQ(vcl::Printable(vcl::FaceText("\x9B\x80")), "\xE2\x80\xBA\xE2\x82\xAC");
}

TEST(Codepage, Cp1252LineHoldsAnOutsideTextOnOneLineInTheCodePage) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"USB Serial Port (COM5), FTDI", "USB Serial Port (COM5), FTDI"},
      {"Ger\xC3\xA4t \xE2\x82\xAC \xC5\xB8", "Ger\xE4t \x80 \x9F"},
      {"two\nlines\r", "two\\x0alines\\x0d"},
      {"\x1b[2J", "\\x1b[2J"},
      {"\xE2\x84\xA2\xEF\xBF\xBD \xF0\x9F\x94\x8C \xE4\xB8\xAD",
       "\x99? ? ?"},  // TM in, the rest not
      {"stray \xFF", "stray \\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(vcl::Cp1252Line(c.in), c.out) << c.in;
}

TEST(Codepage, Utf8ToCp1252TakesOnlyWhatTheCodePageHolds) {
  const struct {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"", ""},
      {"Demo Meter 1.2", "Demo Meter 1.2"},
      {"Z\xC3\xA4hler \xE2\x82\xAC \xC5\xB8 \xE2\x84\xA2", "Z\xE4hler \x80 \x9F \x99"},
      {"C:\\x\tline\n", "C:\\x\tline\n"},  // controls and backslashes pass as they are
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       std::nullopt},                  // L with stroke is not in it
      {"\xC2\x81", std::nullopt},      // a C1 control has no byte there
      {"\xEF\xBF\xBD", std::nullopt},  // nor has the replacement character
      {"\xF0\x9F\x94\x8C", std::nullopt},
      {"stray \xFF", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vcl::Utf8ToCp1252(c.in), c.out) << c.in;
}

}  // namespace
