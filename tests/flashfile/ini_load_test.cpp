/*
 * Checks how LoadFlashFile turns a keyed text file into a FlashImage. A test edits
 * FlashFile::Example or has LargeFile write text directly, loads it into the fixture's one image
 * and compares the result code and the image fields. Code 200 means the file could not be opened,
 * 201 a fault in the header and 202 one in the areas or the external part, while text that is not
 * hex raises vcl::EConvertError. The image is used again, so a load has to clear it first. Load,
 * LoadText and LoadRaising then open the file once more to show that it was released.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fFileAccess/fFileAccess.h"
#include "fQuickIni/fQuickIni.h"
#include "image/flash_image.h"
#include "temp_files.h"
#include "vcl/vcl.h"

namespace {

using tarnock::FlashImage;
using tarnock::LoadFlashFile;
using tarnock::test::FlashFile;
using tarnock::test::KeyedLine;
using tarnock::test::TempCwd;
using tarnock::test::WriteBytes;

// `count` bytes counting up from `first`.
std::string CountingBytes(int first, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += static_cast<char>(first + i);
  return bytes;
}

// Works on its own copy, so the caller's file changes only if it is moved in. D000001 is the key
// of the example's end mark.
FlashFile WithoutExternalPart(FlashFile file) {
  for (const char* key : {"ErasePageSize", "SATenable", "D000000", "D000001"}) {
    file.Remove("eStor1", key);
  }
  return file;
}

// A flash file with one area of `areaLines` lines and `storLines` external lines, written
// straight to text (the generator helper is quadratic in the number of lines).
std::string LargeFile(int areas, int areaLines, int storLines, bool endMark) {
  // The Generator text has to be exactly this one, or the loader leaves out the eStor1 section and
  // StorCount stays 0.
  std::string text = KeyedLine("Flash", "Generator", "Romsmith Version 2");
  for (const char* key : {"Projectname", "Date", "Require_Flash", "Require_Product",
                          "Require_Variant", "Require_Software"}) {
    text += KeyedLine("Flash", key, "1");
  }
  text += KeyedLine("Device", "ErasePageSize", "512") +
          KeyedLine("Device", "EnableByMaster", "False") +
          KeyedLine("Device", "EnableModes", "01") +
          KeyedLine("Device", "Areas", std::to_string(areas));
  char key[16];
  // An area value has 4 + 15 * 3 + 3 = 52 characters and an external one 8 + 45 + 3 = 56, so both
  // fit with their closing zero.
  char value[64];
  for (int a = 1; a <= areas; ++a) {
    char section[16];
    std::snprintf(section, sizeof section, "Area%2.2d", a);
    const int lines = a == 1 ? areaLines : 1;
    text += KeyedLine(section, "Entries", std::to_string(lines)) +
            KeyedLine(section, "Critical", "False");
    for (int j = 1; j <= lines; ++j) {
      std::snprintf(key, sizeof key, "%5.5d", j);
      std::snprintf(value, sizeof value, "%04X 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F %02X",
                    (j * 16) & 0xFFFF, j & 0xFF);
      text += KeyedLine(section, key, value);
    }
  }
  text += KeyedLine("eStor1", "ErasePageSize", "4096") + KeyedLine("eStor1", "SATenable", "0");
  for (int i = 0; i < storLines; ++i) {
    std::snprintf(key, sizeof key, "D%6.6d", i);
    std::snprintf(value, sizeof value, "%08X 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F %02X",
                  i * 16, i & 0xFF);
    text += KeyedLine("eStor1", key, value);
  }
  // The end mark takes the key after the last line, so 3 lines put it at D000003. Without it the
  // caller can append other lines from that key on.
  if (endMark) {
    std::snprintf(key, sizeof key, "D%6.6d", storLines);
    text += KeyedLine("eStor1", key, "xxxxxxxx");
  }
  return text;
}

class IniLoadTest : public ::testing::Test {
 protected:
  std::string Path() const { return (dir.path() / "FLASH.DAT").string(); }
  uint16_t Load(const FlashFile& file) {
    file.Save(Path());
    return LoadSaved();
  }
  uint16_t LoadText(const std::string& text) {
    WriteBytes(Path(), text);
    return LoadSaved();
  }
  uint16_t LoadSaved() {
    const uint16_t code = LoadFlashFile(ini, Path(), image);
    // No path leaves the file open: another opener gets it at once.
    TFileAccess probe;
    EXPECT_EQ(probe.OpenFile(Path(), 1), 0) << "the flash file is still held";
    return code;
  }
  // The conversion error's text, or "" when the load raised none. The file is released
  // either way.
  std::string LoadRaising(const FlashFile& file) {
    file.Save(Path());
    std::string text;
    try {
      LoadFlashFile(ini, Path(), image);
    } catch (const vcl::EConvertError& e) {
      text = e.what();
    }
    // An exception leaves the loader early, so this open succeeds only if the file is also closed
    // on that way out.
    TFileAccess probe;
    EXPECT_EQ(probe.OpenFile(Path(), 1), 0) << "the flash file is still held";
    return text;
  }

  // Declared first and so destroyed last, after ini, which may still hold a file in it.
  TempCwd dir;
  TfQIni ini;
  // The image is too large for the stack.
  const std::unique_ptr<FlashImage> owned = std::make_unique<FlashImage>();
  // Has to follow owned: members are initialised in the order of declaration, and this one binds
  // to the object that owned points to.
  FlashImage& image = *owned;
};

TEST_F(IniLoadTest, ExampleFileLoads) {
  ASSERT_EQ(Load(FlashFile::Example()), 0);
  EXPECT_EQ(image.Projectname, "Demo Meter 1.2");
  EXPECT_EQ(image.Date, "2021-03-01");
  EXPECT_EQ(image.Require_Flash, "3");
  EXPECT_EQ(image.Require_Product, "17");
  EXPECT_EQ(image.Require_Variant, "1");
  EXPECT_EQ(image.Require_Software, "12");
  EXPECT_EQ(image.ErasePageSize, 512);
  EXPECT_FALSE(image.EnableByMaster);
  EXPECT_EQ(image.EnableModes, "01 02 05");
  EXPECT_EQ(image.Areas, 2);

  // Sections and area keys count from 1 and the arrays from 0, so key 00001 of Area01 is
  // Area[0].Data[0]. The D keys count from 0 and match their index.
  const TFlashArea& first = image.Area[0];
  EXPECT_EQ(first.Entries, 2);
  EXPECT_FALSE(first.Critical);
  EXPECT_EQ(first.Data[0].Address, 0x200);
  EXPECT_EQ(first.Data[0].Bytes.View(), CountingBytes(0x01, 16));
  EXPECT_EQ(first.Data[1].Address, 0x210);
  EXPECT_EQ(first.Data[1].Bytes.View(), CountingBytes(0x11, 16));

  const TFlashArea& second = image.Area[1];
  EXPECT_EQ(second.Entries, 1);
  EXPECT_TRUE(second.Critical);
  EXPECT_EQ(second.Data[0].Address, 0x0000);
  EXPECT_EQ(second.Data[0].Bytes.View(), CountingBytes(0xA0, 16));

  // The key ErasePageSize occurs twice: the one in Device fills image.ErasePageSize, the one in
  // eStor1 fills StorPageSize.
  EXPECT_EQ(image.StorPageSize, 4096);
  EXPECT_EQ(image.StorCount, 1);
  EXPECT_EQ(image.StorEntries[0].Address, 0x10000u);
  EXPECT_EQ(image.StorEntries[0].Bytes.View(), CountingBytes(0x21, 16));
}

TEST_F(IniLoadTest, FileThatCannotBeOpenedGives200) {
  EXPECT_EQ(LoadFlashFile(ini, Path(), image), 200);  // missing
  WriteBytes(Path(), "");
  EXPECT_EQ(LoadFlashFile(ini, Path(), image), 200);  // empty

  FlashFile::Example().Save(Path());
  TfQIni holder;
  ASSERT_EQ(holder.Open(Path(), false), 0);
  EXPECT_EQ(LoadFlashFile(ini, Path(), image), 200);  // held by another opener
  ASSERT_EQ(holder.Close(), 0);
  EXPECT_EQ(LoadFlashFile(ini, Path(), image), 0);
}

TEST_F(IniLoadTest, EachKeyDecidesTheResult) {
  using Edit = std::function<void(FlashFile&)>;
  struct Case {
    const char* name;
    Edit edit;
    uint16_t code;
    // 0 after every failure in the table, even without an end mark, where D000000 itself is a
    // valid line.
    int32_t storCount;
  };
  auto set = [](const char* s, const char* k, const char* v) {
    // Copies the pointers, because the returned lambda outlives this call; references to s, k and
    // v would dangle.
    return [=](FlashFile& f) { f.Set(s, k, v); };
  };
  auto remove = [](const char* s, const char* k) { return [=](FlashFile& f) { f.Remove(s, k); }; };
  const Case cases[] = {
      {"example", [](FlashFile&) {}, 0, 1},
      // Header: 201.
      {"Date missing", remove("Flash", "Date"), 201, 0},
      {"Generator missing", remove("Flash", "Generator"), 201, 0},
      {"EnableModes missing", remove("Device", "EnableModes"), 201, 0},
      {"ErasePageSize no integer", set("Device", "ErasePageSize", "512x"), 201, 0},
      {"Areas no integer", set("Device", "Areas", "two"), 201, 0},
      {"EnableByMaster in lower case", set("Device", "EnableByMaster", "false"), 201, 0},
      {"more areas than the image holds", set("Device", "Areas", "6"), 201, 0},
      // Areas and external part: 202.
      {"Entries missing", remove("Area02", "Entries"), 202, 0},
      {"Entries no integer", set("Area01", "Entries", "2x"), 202, 0},
      {"Critical true in lower case", set("Area02", "Critical", "true"), 202, 0},
      {"line key missing", remove("Area01", "00002"), 202, 0},
      {"area beyond the file", set("Device", "Areas", "3"), 202, 0},
      {"eStor1 ErasePageSize missing", remove("eStor1", "ErasePageSize"), 202, 0},
      {"SATenable missing", remove("eStor1", "SATenable"), 202, 0},
      {"no end mark", remove("eStor1", "D000001"), 202, 0},
      // Loads.
      {"Date empty", set("Flash", "Date", ""), 0, 1},
      {"Generator in other case", set("Flash", "Generator", "romsmith Version 2"), 0, 0},
      {"Generator with a trailing blank", set("Flash", "Generator", "Romsmith Version 2 "), 0, 0},
      {"other generator without eStor1",
       [](FlashFile& f) {
         // Another Generator skips the external part, so its missing keys are no failure.
         f = WithoutExternalPart(std::move(f));
         f.Set("Flash", "Generator", "Romsmith Version 1");
       },
       0, 0},
      {"first D key is the end mark", set("eStor1", "D000000", "xxxxxxxx"), 0, 0},
      {"Areas 0 reads no area",
       [](FlashFile& f) {
         // With the area keys gone, a read of either area would give 202, so the result 0 proves
         // that none was tried.
         f.Set("Device", "Areas", "0");
         for (const char* k : {"Entries", "Critical", "00001", "00002"}) f.Remove("Area01", k);
         for (const char* k : {"Entries", "Critical", "00001"}) f.Remove("Area02", k);
       },
       0, 1},
      {"negative Areas reads no area", set("Device", "Areas", "-1"), 0, 1},
      {"Entries 0 reads no line",
       [](FlashFile& f) {
         f.Set("Area02", "Entries", "0");
         f.Remove("Area02", "00001");
       },
       0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a fresh example, so edits do not add up over the cases; the image, in contrast,
    // still holds the load before.
    FlashFile file = FlashFile::Example();
    c.edit(file);
    EXPECT_EQ(Load(file), c.code);
    EXPECT_EQ(image.StorCount, c.storCount);
  }
}

TEST_F(IniLoadTest, EmptyValuesGiveDefaults) {
  FlashFile file = FlashFile::Example();
  // An empty value is not a missing key: Date missing gives 201, Date empty loads. Empty numbers
  // become 0 and the empty flag False, and with Areas at 0 no area is read.
  file.Set("Flash", "Date", "").Set("Device", "ErasePageSize", "").Set("Device", "Areas", "");
  file.Set("Device", "EnableByMaster", "");
  ASSERT_EQ(Load(file), 0);
  EXPECT_EQ(image.Date, "");
  EXPECT_EQ(image.ErasePageSize, 0);
  EXPECT_FALSE(image.EnableByMaster);
  EXPECT_EQ(image.Areas, 0);
}

TEST_F(IniLoadTest, KeysOutOfOrderAreStillFound) {
  FlashFile example = FlashFile::Example();
  // The same lines, last first.
  std::string text;
  std::string lines = example.Text();
  while (!lines.empty()) {
    // Searching from size() - 3 passes over the CR LF that ends the text and finds the one before
    // the last line. In "a\r\nb\r\n" it starts at 3 and finds 1, so "b\r\n" is moved over; the
    // first line finds none and starts at 0.
    const size_t end = lines.rfind("\r\n", lines.size() - 3);
    const size_t start = end == std::string::npos ? 0 : end + 2;
    text += lines.substr(start);
    lines.erase(start);
  }
  ASSERT_EQ(LoadText(text), 0);
  EXPECT_EQ(image.Area[1].Data[0].Bytes.View(), CountingBytes(0xA0, 16));
  EXPECT_EQ(image.StorCount, 1);
}

// Once a read has failed nothing later can change the result, so the walk stops there.
TEST_F(IniLoadTest, AfterAFailureTheWalkStops) {
  FlashFile file = FlashFile::Example();
  file.Remove("Area01", "00001");
  ASSERT_EQ(Load(file), 202);
  // Entries is stored before the lines are read, so it stays although the first line failed.
  EXPECT_EQ(image.Area[0].Entries, 2);
  EXPECT_EQ(image.Area[0].Data[1].Address, 0);  // present, but not read
  EXPECT_EQ(image.Area[1].Entries, 0);          // nor is the next area
  EXPECT_FALSE(image.Area[1].Critical);
  EXPECT_EQ(image.StorPageSize, 0);  // nor the external part
  EXPECT_EQ(image.StorCount, 0);
}

TEST_F(IniLoadTest, LineColumnsAndByteCounts) {
  struct Case {
    const char* value;
    uint16_t address;
    std::string bytes;
  };
  // Characters 1 to 4 are the address and 6 to 52 the bytes, which is room for 16 pairs with 15
  // blanks. A digit left over makes a byte of its own, so ABC gives AB and 0C. In "0 2 0200" the
  // address is "0 2 ", character 5 is dropped and "200" gives 20 and 00.
  const Case cases[] = {
      {"0200 ABC", 0x200, "\xab\x0c"},
      {"0200", 0x200, ""},
      {"02", 0x02, ""},
      {"0 2 0200", 0x02, std::string("\x20\0", 2)},  // blanks in the address are removed
      {"12345 01", 0x1234, "\x01"},                  // character 5 is not read
      // 47 digits without blanks make 24 bytes; the first 16 are kept.
      {"0200 000102030405060708090A0B0C0D0E0F101112131415161", 0x200, CountingBytes(0x00, 16)},
      // Characters from 53 on are not read.
      {"0200 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 ZZ", 0x200, CountingBytes(0x01, 16)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    FlashFile file = FlashFile::Example();
    file.Set("Area01", "00001", c.value);
    ASSERT_EQ(Load(file), 0);
    EXPECT_EQ(image.Area[0].Data[0].Address, c.address);
    EXPECT_EQ(image.Area[0].Data[0].Bytes.View(), c.bytes);
  }

  struct StorCase {
    const char* value;
    std::string bytes;
  };
  // The address takes 8 characters here, so the bytes begin at character 10: "000100001AB" drops
  // the 1 and keeps AB.
  const StorCase storCases[] = {
      // Characters from 57 on are not read.
      {"00010000 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 ZZ", CountingBytes(0x21, 16)},
      // Character 9 is not read.
      {"000100001AB", "\xab"},
  };
  for (const auto& c : storCases) {
    SCOPED_TRACE(c.value);
    FlashFile file = FlashFile::Example();
    file.Set("eStor1", "D000000", c.value);
    ASSERT_EQ(Load(file), 0);
    EXPECT_EQ(image.StorEntries[0].Address, 0x10000u);
    EXPECT_EQ(image.StorEntries[0].Bytes.View(), c.bytes);
  }
}

TEST_F(IniLoadTest, AnEndMarkWithTextAfterItCountsButTheWalkGoesOn) {
  FlashFile file = FlashFile::Example();
  file.Set("eStor1", "D000001", "xxxxxxxx and more")
      .Set("eStor1", "D000002", "00020000 AA")
      .Set("eStor1", "D000003", "xxxxxxxx");
  ASSERT_EQ(Load(file), 0);
  // D000000 to D000002 count, the marked line among them, so each line keeps the index of its key;
  // the exact mark at D000003 ends the walk and is not counted.
  EXPECT_EQ(image.StorCount, 3);
  EXPECT_EQ(image.StorFirstEndMark, 1);  // the run refuses the count that covers it
  EXPECT_EQ(image.StorEntries[2].Address, 0x20000u);
  EXPECT_EQ(image.StorEntries[2].Bytes.View(), "\xaa");

  file.Set("eStor1", "D000003", "xxxxxxxx ");  // no exact end mark: the walk needs D000004
  EXPECT_EQ(Load(file), 202);
}

TEST_F(IniLoadTest, TextsThatAreNoHexRaiseTheConversionError) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    const char* named;
  };
  // The message names just the piece that failed, with a $ put before it, and not the whole value;
  // an empty value leaves the $ alone.
  const Case cases[] = {
      {"Area01", "00001", "ZZZZ 01 02", "$ZZZZ"},
      {"Area01", "00002", "0210 11 G2", "$G2"},
      {"Area01", "00001", "", "$"},
      {"eStor1", "D000000", "0001000G 21", "$0001000G"},
      {"eStor1", "D000000", "", "$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    FlashFile file = FlashFile::Example();
    file.Set(c.section, c.key, c.value);
    EXPECT_EQ(LoadRaising(file), "'" + std::string(c.named) + "' is not a valid integer value");
  }
}

TEST_F(IniLoadTest, EveryLoadStartsFromAnEmptyImage) {
  FlashFile big = FlashFile::Example();
  big.Set("Device", "Areas", "3")
      .Set("Area03", "Entries", "1")
      .Set("Area03", "Critical", "True")
      .Set("Area03", "00001", "0400 01")
      .Set("eStor1", "D000001", "00010010 22")
      .Set("eStor1", "D000002", "xxxxxxxx");
  ASSERT_EQ(Load(big), 0);
  ASSERT_EQ(image.Area[2].Entries, 1);
  ASSERT_EQ(image.StorCount, 2);

  FlashFile small = WithoutExternalPart(FlashFile::Example());
  // Key 00002 stays in the file but is not read now, so Data[1] would still show the earlier load
  // if the image were not cleared.
  small.Set("Flash", "Generator", "Other").Set("Area01", "Entries", "1");
  ASSERT_EQ(Load(small), 0);
  EXPECT_EQ(image.Areas, 2);
  EXPECT_EQ(image.Area[0].Entries, 1);
  EXPECT_EQ(image.Area[0].Data[1].Bytes.Length, 0);
  EXPECT_EQ(image.Area[2].Entries, 0);
  EXPECT_FALSE(image.Area[2].Critical);
  EXPECT_EQ(image.StorCount, 0);
  EXPECT_EQ(image.StorPageSize, 0);
  EXPECT_EQ(image.StorEntries[1].Address, 0u);
}

// The largest file the image holds loads whole; one line more in any table is refused
// without a write past it (the sanitizer build proves the latter).
TEST_F(IniLoadTest, TablesAreFilledToTheirLimitsAndNeverPast) {
  ASSERT_EQ(LoadText(LargeFile(5, kMaxAreaEntries, kMaxStorEntries, true)), 0);
  EXPECT_EQ(image.Areas, 5);
  EXPECT_EQ(image.Area[0].Entries, kMaxAreaEntries);
  EXPECT_EQ(image.Area[0].Data[kMaxAreaEntries - 1].Address, (kMaxAreaEntries * 16) & 0xFFFF);
  EXPECT_EQ(image.Area[4].Entries, 1);
  EXPECT_EQ(image.StorCount, kMaxStorEntries);
  const TStorEntry& last = image.StorEntries[kMaxStorEntries - 1];
  EXPECT_EQ(last.Address, static_cast<uint32_t>(kMaxStorEntries - 1) * 16);
  EXPECT_EQ(last.Bytes.View().back(), static_cast<char>((kMaxStorEntries - 1) & 0xFF));

  EXPECT_EQ(LoadText(LargeFile(6, 1, 1, true)), 201);
  EXPECT_EQ(image.Areas, 0);

  EXPECT_EQ(LoadText(LargeFile(2, kMaxAreaEntries + 1, 1, true)), 202);
  // A count above the table is refused before it is stored, unlike the 2 that stays in
  // AfterAFailureTheWalkStops.
  EXPECT_EQ(image.Area[0].Entries, 0);
  EXPECT_EQ(image.Area[1].Entries, 0);  // the walk stopped

  EXPECT_EQ(LoadText(LargeFile(1, 1, kMaxStorEntries + 1, true)), 202);
  EXPECT_EQ(image.StorCount, 0);

  // A value that only begins with the end mark counts but goes on; the count that follows
  // would claim a line past the table.
  EXPECT_EQ(LoadText(LargeFile(1, 1, kMaxStorEntries, false) +
                     KeyedLine("eStor1", "D131072", "xxxxxxxxA") +
                     KeyedLine("eStor1", "D131073", "xxxxxxxx")),
            202);
  // D131072 above has to be the key right after the last generated line, so the two literal keys
  // depend on kMaxStorEntries.
  EXPECT_LE(image.StorCount, kMaxStorEntries);
}

}  // namespace
