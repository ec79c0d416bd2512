/*
 * Runs TFileAccess against real files in a temporary directory and compares its numeric results,
 * its end flag and the bytes left on disk. Mode 0 opens a file for reading and mode 1 for writing;
 * an object holds one file at a time and has to be closed before it can open or create another.
 * ReadLn, _old_ReadLn and Reset share one read position, while WriteLn and Append work at the
 * write position. The last test pins the text that ErrorToText gives for the codes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fFileAccess/fFileAccess.h"
#include "support/platform.h"
#include "temp_files.h"

namespace {

using tarnock::test::ReadBytes;
using tarnock::test::TempCwd;
using tarnock::test::WriteBytes;

class FileAccessTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name = "lines.txt") const {
    return (dir.path() / name).string();
  }
  // Every line ReadLn hands out until it reports the end.
  std::vector<std::string> AllLines(const std::string& bytes) {
    WriteBytes(Path(), bytes);
    TFileAccess file;
    // ASSERT_EQ returns void and would not compile in a function that returns the lines. If the
    // open fails, the loop below ends at once, since ReadLn on a closed object gives 6.
    EXPECT_EQ(file.OpenFile(Path(), 0), 0);
    std::vector<std::string> lines;
    std::string line;
    while (file.ReadLn(line) == 0) lines.push_back(line);
    EXPECT_TRUE(file.GetEOF());
    // The call that meets the end clears the string, unlike a call on a closed object, which
    // leaves it as it was.
    EXPECT_EQ(line, "");
    return lines;
  }
  TempCwd dir;
};

TEST_F(FileAccessTest, ReadLnSplitsAtCrLfOnly) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  };
  // The length is needed because the constructor from a plain literal would stop at the first zero
  // byte and keep just "a".
  const std::string zeros("a\0b\r\n\0\r\nc", 9);
  // The sizes turn on a piece of at most 8192 bytes: 8190 bytes and CR LF fill it exactly, while
  // 10000 bytes come out as 8192 and 1808.
  const Case cases[] = {
      {"plain", "one\r\ntwo\r\n", {"one", "two"}},
      {"last line without CR LF", "one\r\ntwo", {"one", "two"}},
      {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"lone CR and LF are bytes", "a\rb\nc\r\n", {"a\rb\nc"}},
      {"LF line ends make one line", "one\ntwo\nthree\n", {"one\ntwo\nthree\n"}},
      {"zero bytes are ordinary", zeros, {std::string("a\0b", 3), std::string(1, '\0'), "c"}},
      {"line of 8190 bytes whole", std::string(8190, 'a') + "\r\nz", {std::string(8190, 'a'), "z"}},
      {"line of 10000 bytes in two pieces",
       std::string(10000, 'b') + "\r\n",
       {std::string(8192, 'b'), std::string(1808, 'b')}},
      // The block ends between CR and LF: CR closes one piece, LF opens the next line.
      {"CR LF split between pieces",
       std::string(8191, 'c') + "\r\nz\r\n",
       {std::string(8191, 'c') + "\r", "\nz"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AllLines(c.bytes), c.lines);
  }
}

TEST_F(FileAccessTest, ReadLnCarriesLinesAcrossBlocks) {
  std::string bytes;
  std::vector<std::string> expected;
  // Line lengths run from 8 to 47 bytes with CR LF and add up to 85839, over ten times 8192, so
  // block ends fall at different places within the lines.
  for (int i = 0; i < 3000; ++i) {
    expected.push_back("line " + std::to_string(i) + std::string(i % 37, '.'));
    bytes += expected.back() + "\r\n";
  }
  EXPECT_EQ(AllLines(bytes), expected);
}

TEST_F(FileAccessTest, ResetReturnsToTheFirstLine) {
  WriteBytes(Path(), "one\r\ntwo\r\n");
  TFileAccess file;
  ASSERT_EQ(file.OpenFile(Path(), 0), 0);
  std::string line;
  EXPECT_EQ(file.ReadLn(line), 0);
  EXPECT_EQ(file.ReadLn(line), 0);
  // The flag is already set once the last line is handed out; the read after that is the first to
  // give 7.
  EXPECT_TRUE(file.GetEOF());
  EXPECT_EQ(file.ReadLn(line), 7);
  EXPECT_EQ(file.Reset(), 0);
  EXPECT_FALSE(file.GetEOF());
  EXPECT_EQ(file.ReadLn(line), 0);
  EXPECT_EQ(line, "one");
}

TEST_F(FileAccessTest, OldReadLnReadsAFreshBlockPerLine) {
  WriteBytes(Path(), "one\r\ntwo\r\nrest");
  TFileAccess file;
  ASSERT_EQ(file.OpenFile(Path(), 0), 0);
  std::string line;
  EXPECT_EQ(file._old_ReadLn(line), 0);
  EXPECT_EQ(line, "one");
  // Both readers share the read position.
  EXPECT_EQ(file.ReadLn(line), 0);
  EXPECT_EQ(line, "two");
  EXPECT_EQ(file._old_ReadLn(line), 0);
  EXPECT_EQ(line, "rest");
  EXPECT_TRUE(file.GetEOF());
  EXPECT_EQ(file._old_ReadLn(line), 7);
  EXPECT_EQ(line, "");
}

TEST_F(FileAccessTest, OpenFileFailures) {
  WriteBytes(Path(), "x\r\n");
  WriteBytes(Path("empty.txt"), "");
  TFileAccess file;
  EXPECT_EQ(file.OpenFile(Path("missing.txt"), 0), 3);
  // Opening for writing does not create a missing file; that is left to CreateFile.
  EXPECT_EQ(file.OpenFile(Path("missing.txt"), 1), 3);
  EXPECT_EQ(file.OpenFile(Path(), 2), 12);
  EXPECT_EQ(file.OpenFile(Path(), -1), 12);
  EXPECT_FALSE(file.GetEOF());
  EXPECT_EQ(file.CloseFile(), 5);

  // An empty file opens at its end, with 7; it is open and must be closed.
  EXPECT_EQ(file.OpenFile(Path("empty.txt"), 0), 7);
  EXPECT_TRUE(file.GetEOF());
  EXPECT_EQ(file.OpenFile(Path(), 0), 1);
  EXPECT_EQ(file.CloseFile(), 0);
  EXPECT_EQ(file.CloseFile(), 5);
}

TEST_F(FileAccessTest, ASecondOpenerOfAnOpenFileFails) {
  WriteBytes(Path(), "keep\r\n");
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    TFileAccess first;
    ASSERT_EQ(first.OpenFile(Path(), mode), 0);
    TFileAccess second;
    EXPECT_EQ(second.OpenFile(Path(), 0), 3);
    EXPECT_EQ(second.OpenFile(Path(), 1), 3);
    // Creating would empty the file under its holder: refused, the content stays.
    EXPECT_EQ(second.CreateFile(Path()), 2);
    // Whether a plain stream can still read a held file depends on the platform, so the expected
    // answer comes from the constant.
    EXPECT_EQ(std::ifstream(Path()).is_open(), !tarnock::test::kHeldFilesRefuseReaders);
    EXPECT_EQ(first.CloseFile(), 0);
    EXPECT_EQ(ReadBytes(Path()), "keep\r\n");
    // second is still open when the round ends. The next round can open the file only because the
    // destructor lets it go.
    EXPECT_EQ(second.OpenFile(Path(), mode), 0);
  }
}

TEST_F(FileAccessTest, AnOpenWaitsForAHolderThatLetsGoSoon) {
  WriteBytes(Path(), "keep\r\n");
  // A holder that keeps the file for a moment, as a backup or an indexer does.
  TFileAccess holder;
  ASSERT_EQ(holder.OpenFile(Path(), 0), 0);
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder.CloseFile();
  });
  TFileAccess file;
  // EXPECT and not ASSERT: leaving the test before the join would destroy a joinable thread, which
  // ends the program through std::terminate.
  EXPECT_EQ(file.OpenFile(Path(), 0), 0);
  release.join();
  std::string line;
  EXPECT_EQ(file.ReadLn(line), 0);
  EXPECT_EQ(line, "keep");
}

TEST_F(FileAccessTest, CreateFileEmptiesAndLeavesTheObjectClosed) {
  WriteBytes(Path(), "old content\r\n");
  TFileAccess file;
  EXPECT_EQ(file.CreateFile(Path()), 0);
  EXPECT_EQ(ReadBytes(Path()), "");
  EXPECT_EQ(file.CreateFile(Path("new.txt")), 0);
  EXPECT_TRUE(std::filesystem::exists(Path("new.txt")));
  EXPECT_EQ(file.CreateFile(Path("no/such/folder.txt")), 2);
  // Creating makes the file but does not open it; a write needs OpenFile with mode 1 afterwards.
  EXPECT_EQ(file.CloseFile(), 5);
  ASSERT_EQ(file.OpenFile(Path(), 1), 0);
  EXPECT_EQ(file.CreateFile(Path()), 1);
}

// 2^31 is one more than a signed 32-bit size can hold. 2^32 + 10 cut to 32 bits would be 10 and
// pass for a small file, so it catches a check of the low half alone.
TEST_F(FileAccessTest, FilesOf2GiBOrMoreAreRefused) {
  // Sparse files: the size is all that matters.
  for (uintmax_t size : {uintmax_t{1} << 31, (uintmax_t{1} << 32) + 10}) {
    SCOPED_TRACE(size);
    WriteBytes(Path(), "");
    std::error_code error;
    std::filesystem::resize_file(Path(), size, error);
    if (error) GTEST_SKIP() << "no sparse files here";
    TFileAccess file;
    EXPECT_EQ(file.OpenFile(Path(), 0), 4);
    EXPECT_EQ(file.CloseFile(), 5);  // closed again
  }
}

TEST_F(FileAccessTest, WriteLnWritesAtTheWritePosition) {
  WriteBytes(Path(), "0123456789\r\n");
  TFileAccess file;
  ASSERT_EQ(file.OpenFile(Path(), 1), 0);
  // Writing starts at the beginning; nothing is truncated.
  EXPECT_EQ(file.WriteLn("ab"), 0);
  EXPECT_EQ(file.Append(), 0);
  EXPECT_EQ(file.WriteLn(""), 0);
  EXPECT_EQ(file.WriteLn(std::string("z\0", 2)), 0);
  // Reset serves reading, so a file open for writing gives the same 6 as a closed object.
  EXPECT_EQ(file.Reset(), 6);
  EXPECT_FALSE(file.GetEOF());
  EXPECT_EQ(file.CloseFile(), 0);
  // The file had 12 bytes. "ab" and CR LF replace "0123", then Append moves to byte 12, where the
  // empty line adds 2 bytes and the last one 4, which makes 18.
  EXPECT_EQ(ReadBytes(Path()), std::string("ab\r\n456789\r\n\r\nz\0\r\n", 18));
}

TEST_F(FileAccessTest, WriteLnTakesAtMost8190Bytes) {
  TFileAccess file;
  ASSERT_EQ(file.CreateFile(Path()), 0);
  ASSERT_EQ(file.OpenFile(Path(), 1), 0);
  EXPECT_EQ(file.WriteLn(std::string(8191, 'x')), 9);
  EXPECT_EQ(file.WriteLn(std::string(8190, 'x')), 0);
  EXPECT_EQ(file.CloseFile(), 0);
  // Nothing of the refused line came before the taken one.
  EXPECT_EQ(ReadBytes(Path()), std::string(8190, 'x') + "\r\n");
}

TEST_F(FileAccessTest, WriteLnOnAFileOpenedForReadingFailsAndKeepsTheReadBuffer) {
  WriteBytes(Path(), "one\r\ntwo\r\n");
  TFileAccess file;
  ASSERT_EQ(file.OpenFile(Path(), 0), 0);
  std::string line;
  ASSERT_EQ(file.ReadLn(line), 0);
  // 10 tells a write to a file open for reading apart from one on a closed object, which gives 8.
  EXPECT_EQ(file.WriteLn("intruder"), 10);
  EXPECT_EQ(file.Append(), 8);
  EXPECT_EQ(file.ReadLn(line), 0);
  EXPECT_EQ(line, "two");
  EXPECT_EQ(file.CloseFile(), 0);
  EXPECT_EQ(ReadBytes(Path()), "one\r\ntwo\r\n");
}

TEST_F(FileAccessTest, OperationsOnAClosedObject) {
  TFileAccess file;
  std::string line = "untouched";
  EXPECT_EQ(file.ReadLn(line), 6);
  EXPECT_EQ(file._old_ReadLn(line), 6);
  EXPECT_EQ(line, "untouched");
  EXPECT_EQ(file.WriteLn("x"), 8);
  EXPECT_EQ(file.Reset(), 6);
  EXPECT_EQ(file.Append(), 8);
  EXPECT_EQ(file.CloseFile(), 5);
  EXPECT_FALSE(file.GetEOF());
}

TEST(FileAccessText, EveryCodeHasItsLine) {
  // Literals are split after \xf6 and \xfc where the next letter is a hex digit, as the escape
  // would take it in. Numbers are padded to four digits, and 65535 is printed with all five.
  const std::pair<uint16_t, std::string> cases[] = {
      {0, "TFileAccess (0000): Befehl erfolgreich ausgefuehrt."},
      {1, "TFileAccess (0001): Dateiinstanz bereits geoeffnet"},
      {2, "TFileAccess (0002): Konnte Datei nicht erstellen."},
      {3, "TFileAccess (0003): Konnte Datei nicht oeffnen."},
      {4, "TFileAccess (0004): Fehler beim Positionieren des Lese/Schreibzeigers."},
      {5, "TFileAccess (0005): Keine Instanz zum Schliessen vorhanden."},
      {6,
       "TFileAccess (0006): Keine Instanz zum Lesen ge\xf6"
       "ffnet."},
      {7, "TFileAccess (0007): Lese/Schreibzeiger hat Dateiende erreicht."},
      {8,
       "TFileAccess (0008): Keine Instanz zum Schreiben ge\xf6"
       "ffnet."},
      {9, "TFileAccess (0009): String zu lang f\xfcr Buffer."},
      {10, "TFileAccess (0010): Allgeminer Fehler beim Schreiben."},
      {11, "TFileAccess (0011): Weniger Daten geschrieben als vorgegeben."},
      {12,
       "TFileAccess (0012): Unbekannter Lese/Schreibmodus \xfc"
       "bergeben."},
      {13, "TFileAccess (0013): Unbekannter Fehler"},
      {65535, "TFileAccess (65535): Unbekannter Fehler"},
  };
  TFileAccess file;
  for (const auto& [code, expected] : cases) {
    std::string text;
    file.ErrorToText(code, text);
    EXPECT_EQ(text, expected);
  }
}

}  // namespace
