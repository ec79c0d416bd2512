/*
 * Checks TfQIni, which keeps each value in a line of the form (Section, Key) = "value" and finds
 * it again by searching the lines. An object is open either for writing, which starts from an
 * emptied file and adds one line per call, or for reading, which needs a file that is not empty;
 * calls that do not fit the state give their own codes. A search tries the line after the last one
 * found and goes back to the top once on a mismatch, so the order of calls decides which of two
 * equal keys is returned.
 */
#include <gtest/gtest.h>

#include <string>

#include "fQuickIni/fQuickIni.h"
#include "temp_files.h"

namespace {

using tarnock::test::KeyedLine;
using tarnock::test::ReadBytes;
using tarnock::test::TempCwd;
using tarnock::test::WriteBytes;

class QuickIniTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name = "keys.txt") const {
    return (dir.path() / name).string();
  }
  // Writes `bytes` and opens them for reading in `ini`.
  void OpenWith(const std::string& bytes) {
    WriteBytes(Path(), bytes);
    // If the open fails, ASSERT_EQ leaves this helper only, not the test that called it, which
    // then runs on with ini closed.
    ASSERT_EQ(ini.Open(Path(), false), 0);
  }
  std::string Read(const std::string& section, const std::string& key, uint16_t expectedCode) {
    // Differs from "default", so the caller can tell a value left alone from one set to the
    // default.
    std::string value = "unset";
    EXPECT_EQ(ini.ReadString(section, key, "default", value), expectedCode)
        << section << "/" << key;
    return value;
  }
  TempCwd dir;
  TfQIni ini;
};

TEST_F(QuickIniTest, WritesOneLinePerCallInCallOrder) {
  // The old content shows that opening for writing empties the file.
  WriteBytes(Path(), "old line\r\n");
  ASSERT_EQ(ini.Open(Path(), true), 0);
  EXPECT_EQ(ini.WriteString("Flash", "Projectname", "Demo Meter 1.2"), 0);
  EXPECT_EQ(ini.WriteBool("Device", "EnableByMaster", true), 0);
  EXPECT_EQ(ini.WriteBool("Device", "EnableByMaster", false), 0);
  EXPECT_EQ(ini.WriteInteger("Device", "Areas", -5), 0);
  EXPECT_EQ(ini.WriteString("S", "K", ""), 0);
  EXPECT_EQ(ini.Close(), 0);
  EXPECT_EQ(ReadBytes(Path()),
            "(Flash, Projectname) = \"Demo Meter 1.2\"\r\n"
            "(Device, EnableByMaster) = \"True\"\r\n"
            "(Device, EnableByMaster) = \"False\"\r\n"
            "(Device, Areas) = \"-5\"\r\n"
            "(S, K) = \"\"\r\n");

  ASSERT_EQ(ini.Open(Path(), false), 0);
  int32_t areas = 0;
  bool byMaster = false;
  EXPECT_EQ(ini.ReadInteger("Device", "Areas", 0, areas), 0);
  EXPECT_EQ(areas, -5);
  // Two lines have this key. The search stands after the Areas line, the (S, K) line next to it
  // does not match, and from the top the True line comes first.
  EXPECT_EQ(ini.ReadBool("Device", "EnableByMaster", false, byMaster), 0);
  EXPECT_TRUE(byMaster);
}

// The search goes on from the line after the last one found; a mismatch rewinds once.
TEST_F(QuickIniTest, SearchStartsWhereTheLastOneStopped) {
  OpenWith(KeyedLine("S", "A", "first A") + KeyedLine("S", "B", "B") +
           KeyedLine("S", "A", "second A"));
  EXPECT_EQ(Read("S", "A", 0), "first A");
  EXPECT_EQ(Read("S", "B", 0), "B");
  EXPECT_EQ(Read("S", "A", 0), "second A");  // found forward, no rewind
  EXPECT_EQ(Read("S", "A", 0), "first A");   // at the end: rewound first
  // The next line is B, a mismatch, so the search goes back to the top at once and never reaches
  // the second A.
  EXPECT_EQ(Read("S", "A", 0), "first A");   // the same key again, after one rewind
  EXPECT_EQ(Read("S", "B", 0), "B");
}

TEST_F(QuickIniTest, MissingKeyGivesDefaultAndTheNextSearchStillFinds) {
  OpenWith(KeyedLine("Flash", "Date", "2021-03-01") + KeyedLine("Flash", "Other", "x"));
  EXPECT_EQ(Read("Flash", "Other", 0), "x");
  EXPECT_EQ(Read("Flash", "Missing", 5), "default");
  EXPECT_EQ(Read("Flash", "Date", 0), "2021-03-01");
  EXPECT_EQ(Read("Nowhere", "Date", 5), "default");
  EXPECT_EQ(Read("Flash", "Other", 0), "x");
}

TEST_F(QuickIniTest, SectionAndKeyIgnoreCaseUnderAnsiUpperCasing) {
  struct Case {
    const char* written;
    const char* searched;
    bool found;
  };
  // The bytes follow Windows-1252. \xe0 and \xc0 lie 0x20 apart, but \x9a and \x8a lie 0x10 apart
  // and \xff and \x9f 0x60, so one fixed distance does not do. It would also pair \xf7 with \xd7,
  // which are no letters.
  const Case cases[] = {
      {"Flash", "FLASH", true},
      {"flash", "Flash", true},
      {"Gr\xf6"
       "\xdf"
       "e",
       "GR\xd6"
       "\xdf"
       "E",
       true},  // umlaut; sharp s has no capital
      {"\xe0\xfe", "\xc0\xde", true},
      {"\x9a\x9c\x9e\xff", "\x8a\x8c\x8e\x9f", true},
      {"\xf7", "\xd7", false},  // division sign is no letter
      {"\xdf", "SS", false},
      {"\xb5", "\xb5", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.searched);
    // A new object per case: its destructor lets go of the file, so the next round can write and
    // open it again.
    TfQIni one;
    WriteBytes(Path(), KeyedLine(c.written, "date", "Value In Case"));
    ASSERT_EQ(one.Open(Path(), false), 0);
    std::string value;
    EXPECT_EQ(one.ReadString(c.searched, "DATE", "default", value), c.found ? 0 : 5);
    EXPECT_EQ(value, c.found ? "Value In Case" : "default");
  }
}

TEST_F(QuickIniTest, LineShapeDecidesMatchAndValue) {
  struct Case {
    const char* name;
    std::string line;
    uint16_t code;
    // nullptr stands for the value with a zero byte, which a const char* cannot carry to its end.
    const char* value;
  };
  // The pattern may stand anywhere in the line but has to match up to the blank before the quote.
  // The value is what lies between the first two quotes of the line, wherever the pattern is, so
  // "x" before it wins over "v". A match without a usable value gives the default with 0, not 5.
  const Case cases[] = {
      {"exact", "(S, K) = \"v\"\r\n", 0, "v"},
      {"text before the pattern", "junk (S, K) = \"v\"\r\n", 0, "v"},
      {"text after the closing quote", "(S, K) = \"v\" trailing\"x\"\r\n", 0, "v"},
      {"value keeps blanks and case", "(S, K) = \" Mixed Case \"\r\n", 0, " Mixed Case "},
      {"value with a zero byte", std::string("(S, K) = \"a\0b\"\r\n", 16), 0, nullptr},
      {"empty value gives the default", "(S, K) = \"\"\r\n", 0, "default"},
      {"no closing quote gives the default", "(S, K) = \"open\r\n", 0, "default"},
      {"quote before the pattern starts the value", "\"x\" (S, K) = \"v\"\r\n", 0, "x"},
      {"no blank after the comma", "(S,K) = \"v\"\r\n", 5, "default"},
      {"two blanks after the comma", "(S,  K) = \"v\"\r\n", 5, "default"},
      {"no blanks around equals", "(S, K)=\"v\"\r\n", 5, "default"},
      {"blank before the quote missing", "(S, K) =\"v\"\r\n", 5, "default"},
      {"other key with the same start", "(S, KK) = \"v\"\r\n", 5, "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfQIni one;
    WriteBytes(Path(), c.line);
    ASSERT_EQ(one.Open(Path(), false), 0);
    std::string value;
    EXPECT_EQ(one.ReadString("S", "K", "default", value), c.code);
    EXPECT_EQ(value, c.value ? std::string(c.value) : std::string("a\0b", 3));
  }
}

TEST_F(QuickIniTest, ReadIntegerAndReadBoolConvertTheValue) {
  OpenWith(KeyedLine("S", "dec", "42") + KeyedLine("S", "blank", " 42") +
           KeyedLine("S", "hex", "$1F") + KeyedLine("S", "bad", "12a") +
           KeyedLine("S", "trailing", "42 ") + KeyedLine("S", "empty", "") +
           KeyedLine("S", "True", "True") + KeyedLine("S", "False", "False") +
           KeyedLine("S", "lower", "true"));
  struct IntCase {
    const char* key;
    uint16_t code;
    int32_t value;
  };
  // An empty value gives 0 and leaves the variable alone, so 777 stays, where ReadString would
  // hand out the default. Text that is no integer gives 13 and a missing key 5, both with the
  // default -1. A leading blank and the $ of hex are taken, a trailing blank is not.
  const IntCase ints[] = {
      {"dec", 0, 42},       {"blank", 0, 42},  {"hex", 0, 31},     {"bad", 13, -1},
      {"trailing", 13, -1}, {"empty", 0, 777}, {"missing", 5, -1}, {"True", 13, -1},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.key);
    int32_t value = 777;
    EXPECT_EQ(ini.ReadInteger("S", c.key, -1, value), c.code);
    EXPECT_EQ(value, c.value);
  }
  struct BoolCase {
    const char* key;
    bool before;
    uint16_t code;
    bool value;
  };
  // before is the opposite of value wherever the call has to set the flag. The empty value leaves
  // it alone, which takes two rows with different start values to show.
  const BoolCase bools[] = {
      {"True", false, 0, true},    {"False", true, 0, false}, {"lower", false, 13, true},
      {"dec", false, 13, true},    {"empty", true, 0, true},  {"empty", false, 0, false},
      {"missing", false, 5, true},
  };
  for (const auto& c : bools) {
    SCOPED_TRACE(c.key);
    bool value = c.before;
    EXPECT_EQ(ini.ReadBool("S", c.key, true, value), c.code);
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(QuickIniTest, OperationsAllowedByState) {
  std::string value = "kept";
  int32_t number = 3;
  bool flag = true;
  // Closed.
  EXPECT_EQ(ini.ReadString("S", "K", "d", value), 12);
  EXPECT_EQ(ini.ReadInteger("S", "K", 0, number), 12);
  EXPECT_EQ(ini.ReadBool("S", "K", false, flag), 12);
  EXPECT_EQ(ini.WriteString("S", "K", "v"), 12);
  EXPECT_EQ(ini.WriteBool("S", "K", true), 12);
  EXPECT_EQ(ini.WriteInteger("S", "K", 1), 12);
  EXPECT_EQ(ini.Close(), 4);
  EXPECT_EQ(value, "kept");

  // Opened for writing.
  ASSERT_EQ(ini.Open(Path(), true), 0);
  // The refused calls leave the first open in force, as the write below shows.
  EXPECT_EQ(ini.Open(Path(), true), 2);
  EXPECT_EQ(ini.Open(Path(), false), 2);
  EXPECT_EQ(ini.ReadString("S", "K", "d", value), 10);
  EXPECT_EQ(value, "kept");
  EXPECT_EQ(ini.WriteString("S", "K", "v"), 0);
  EXPECT_EQ(ini.Close(), 0);

  // Opened for reading.
  ASSERT_EQ(ini.Open(Path(), false), 0);
  EXPECT_EQ(ini.WriteString("S", "K", "w"), 8);
  EXPECT_EQ(ini.WriteInteger("S", "K", 1), 8);
  EXPECT_EQ(ini.WriteBool("S", "K", true), 8);
  EXPECT_EQ(ini.ReadString("S", "K", "d", value), 0);
  EXPECT_EQ(value, "v");
  EXPECT_EQ(ini.Close(), 0);
  EXPECT_EQ(ini.Close(), 4);
  EXPECT_EQ(ReadBytes(Path()), KeyedLine("S", "K", "v"));
}

TEST_F(QuickIniTest, OpenFailuresLeaveNothingOpen) {
  EXPECT_EQ(ini.Open(Path("missing.txt"), false), 1);
  EXPECT_EQ(ini.Open(Path("no/such/folder.txt"), true), 3);
  // An empty file cannot be opened for reading, and is not held after the refusal.
  WriteBytes(Path(), "");
  EXPECT_EQ(ini.Open(Path(), false), 1);
  // 4 shows that the refusal released the file, so it can be rewritten and opened next.
  EXPECT_EQ(ini.Close(), 4);
  WriteBytes(Path(), KeyedLine("S", "K", "v"));
  EXPECT_EQ(ini.Open(Path(), false), 0);
}

TEST_F(QuickIniTest, ASecondOpenerOfAnOpenFileFails) {
  WriteBytes(Path(), KeyedLine("S", "K", "v"));
  ASSERT_EQ(ini.Open(Path(), false), 0);
  TfQIni other;
  EXPECT_EQ(other.Open(Path(), false), 1);
  EXPECT_EQ(other.Open(Path(), true), 3);  // creating would empty it
  EXPECT_EQ(ini.Close(), 0);
  EXPECT_EQ(ReadBytes(Path()), KeyedLine("S", "K", "v"));
  EXPECT_EQ(other.Open(Path(), false), 0);
  // The roles have changed: other holds the file now, so ini is refused.
  EXPECT_EQ(ini.Open(Path(), false), 1);
}

TEST(QuickIniText, EveryCodeHasItsLine) {
  // 6, 7, 14 and 201 share one text but keep their own number, padded to four digits. The literal
  // for 12 is split after \xf6, since the f that follows would be read as part of the escape.
  const std::pair<uint16_t, std::string> cases[] = {
      {0, "TfQIni (0000): Befehl erfolgreich ausgefuehrt"},
      {1, "TfQIni (0001): Fehler beim Oeffnen der Datei"},
      {2, "TfQIni (0002): Es ist bereits eine Datei geoeffnet"},
      {3, "TfQIni (0003): Fehler beim Erstellen der Datei"},
      {4, "TfQIni (0004): Keine Datei geoeffnet die geschlossen werden koennte."},
      {5, "TfQIni (0005): Gesuchter Wert nicht gefunden"},
      {6, "TfQIni (0006): Unbekannter Fehler"},
      {7, "TfQIni (0007): Unbekannter Fehler"},
      {8,
       "TfQIni (0008): Datei wurde zum Lesen geoeffnet, der Befehl kann nicht angewendet "
       "werden"},
      {9, "TfQIni (0009): Fehler beim Schreiben in die Datei"},
      {10,
       "TfQIni (0010): Datei wurde zum Schreiben geoeffnet, der Befehl kann nicht "
       "angewendet werden"},
      {11, "TfQIni (0011): Fehler beim Lesen von der Datei"},
      {12,
       "TfQIni (0012): Keine Datei ge\xf6"
       "ffnet"},
      {13, "TfQIni (0013): Fehler beim Umwandeln der Daten. Datei beschaedigt?!"},
      {14, "TfQIni (0014): Unbekannter Fehler"},
      {201, "TfQIni (0201): Unbekannter Fehler"},
  };
  TfQIni ini;
  for (const auto& [code, expected] : cases) {
    std::string text;
    ini.ErrorToText(code, text);
    EXPECT_EQ(text, expected);
  }
}

}  // namespace
