// tarnock-cli as a user meets it: real processes in temp folders, on every platform.
#include "cli_test.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/version.h"
#include "record/run_record.h"

namespace {

namespace fs = std::filesystem;
using tarnock::test::CliTest;
using tarnock::test::FlashFile;
using tarnock::test::kBadHeader;
using tarnock::test::kNoFile;
using tarnock::test::RunCli;

// The temp folder holds no FLASH.DAT, and both cases must end alike. The file is looked for before
// the port is opened: a port that does not exist would give 203, as in
// PrintsEveryStatusThenTheMessageAndItsDetailLines, so 200 shows that the port was not reached.
TEST_F(CliTest, WithoutFlashFileTheRunEndsWith200) {
  const std::vector<std::vector<std::string>> argsCases = {{}, {"--port", "/nonexistent/tty"}};
  for (const auto& args : argsCases) {
    // The empty argument list has no args[1], so it needs a label of its own.
    SCOPED_TRACE(args.empty() ? "default port" : args[1]);
    const auto result = RunCli(args, cwd.path());
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.out, "Initialization\n");
    EXPECT_EQ(result.err, kNoFile);
  }
}

// The same broken file is saved under the default name and in a subfolder, so the missing date
// must be refused the same way with and without --file. The path sub/other.dat is relative and is
// resolved in the folder the process runs in.
TEST_F(CliTest, FlashFileWithoutDateEndsWith201) {
  fs::create_directory(cwd.path() / "sub");
  const FlashFile broken = FlashFile::Example().Remove("Flash", "Date");
  broken.Save(cwd.path() / "FLASH.DAT");
  broken.Save(cwd.path() / "sub" / "other.dat");
  const std::vector<std::vector<std::string>> argsCases = {
      {"--port", "/nonexistent/tty"},
      {"--port", "/nonexistent/tty", "--file", "sub/other.dat"},
  };
  for (const auto& args : argsCases) {
    SCOPED_TRACE(args.back());
    const auto result = RunCli(args, cwd.path());
    EXPECT_EQ(result.status, 201);
    EXPECT_EQ(result.out, "Initialization\n");
    EXPECT_EQ(result.err, kBadHeader);
  }
}

// Mode 02 is the single enable mode of this file. The load succeeds and the project is named, then
// the port cannot be opened and the activation fails with 203. Statuses go to standard output, the
// message and its details to standard error.
TEST_F(CliTest, PrintsEveryStatusThenTheMessageAndItsDetailLines) {
  FlashFile::Example().Set("Device", "EnableModes", "02").Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--port", "/nonexistent/tty"}, cwd.path());
  EXPECT_EQ(result.status, 203);
  EXPECT_EQ(result.out,
            "Initialization\n"
            "Project: Demo Meter 1.2\n"
            "Flashloader enable:\n"
            "Flashloader enable: [02] Port open\n"
            "Flashloader enable: Done\n");
  const std::string message = "Tarnock (00203): Flashloader activation failed. Please try again\n";
  // rfind from position 0 can match nowhere but at the start, so this is a prefix test. It has to
  // be an ASSERT: substr below throws if the text is shorter than the message.
  ASSERT_EQ(result.err.rfind(message, 0), 0u) << result.err;
  // One detail line per enable mode tried, saying how it ended.
  const std::string detail = result.err.substr(message.size());
  // One listed mode gives one line. A file with more modes in EnableModes would need another count
  // here.
  EXPECT_EQ(std::count(detail.begin(), detail.end(), '\n'), 1) << detail;
  EXPECT_NE(detail.find("/nonexistent/tty"), std::string::npos) << detail;
}

// A flash file is another person's work: its texts reach the console with their control
// characters shown, not obeyed, and the JSON events whole.
TEST_F(CliTest, ControlCharactersOfTheFlashFileAreShownNotObeyed) {
  // Besides ESC and BEL the name ends in a real backslash and an x. The console shows that
  // backslash as \x5c, so Meter\x becomes Meter\x5cx and a text that merely spells an escape
  // cannot be taken for an escaped control character.
  const std::string name = "\x1b]0;owned\x07\x1b[2J\x1b[31mMeter\\x";
  FlashFile::Example()
      .Set("Flash", "Projectname", name)
      .Set("Device", "EnableModes", "02")
      .Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--port", "/nonexistent/tty"}, cwd.path());
  EXPECT_EQ(result.status, 203);
  EXPECT_NE(result.out.find("Project: \\x1b]0;owned\\x07\\x1b[2J\\x1b[31mMeter\\x5cx\n"),
            std::string::npos)
      << result.out;
  // These two look at everything printed, not just at the project line, so a raw ESC in a status
  // or detail line fails as well.
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
  const auto json = RunCli({"--port", "/nonexistent/tty", "--json"}, cwd.path());
  // The JSON output holds one event per line. parse throws on a line that is not JSON, which fails
  // the test, and project stays empty if no project event comes.
  std::istringstream lines(json.out);
  std::string project;
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line);
    if (event.at("event") == "project") project = event.at("name");
  }
  EXPECT_EQ(project, name);
}

// The default file is there but broken, and would end the run with 201. Status 200 therefore shows
// that the missing file named by --file was asked for and that the run did not fall back to
// FLASH.DAT.
TEST_F(CliTest, FileOptionReplacesTheDefaultFile) {
  FlashFile::Example().Remove("Flash", "Date").Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--port", "/nonexistent/tty", "--file", "missing.dat"}, cwd.path());
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.err, kNoFile);
}

// The first field of an area line is its address in hexadecimal. The G makes 02G0 unreadable, and
// the message quotes the field with a $ in front. Such a text has its own status 3, apart from the
// 201 of a bad header and the 202 of a bad image.
TEST_F(CliTest, TextThatIsNoNumberEndsWith3AndItsMessage) {
  FlashFile::Example().Set("Area01", "00001", "02G0 01 02").Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--port", "/nonexistent/tty"}, cwd.path());
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, "'$02G0' is not a valid integer value\n");
}

// 0x0010 is 16, no multiple of the 512-byte erase page, so the critical area 2 would begin in the
// middle of a page. The output stops after Initialization: the refusal comes while the file is
// loaded, before the project is named or a port is tried.
TEST_F(CliTest, UnsafeFileEndsWith202AndNamesItsProblem) {
  FlashFile::Example()
      .Set("Area02", "00001", "0010 A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF")
      .Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--port", "/nonexistent/tty"}, cwd.path());
  EXPECT_EQ(result.status, 202);
  EXPECT_EQ(result.out, "Initialization\n");
  EXPECT_EQ(result.err,
            "Tarnock (00202): Error while reading file: flash.dat\n"
            "area 2 is critical, but its first line 0x0010 does not start an erase page of 512 "
            "bytes\n");
}

// A row the record does not take is said naming the record, with SQLite's reason; the run's
// own status stands.
TEST_F(CliTest, ARowTheRecordDoesNotTakeIsSaidNamingTheRecord) {
  const fs::path record = cwd.path() / "line4.sqlite";
  {
    std::string error;
    // Opening the store makes the database with its runs table, which the trigger below needs. The
    // run then finds a record that already exists.
    ASSERT_TRUE(tarnock::OpenResultStore(record.string(), error)) << error;
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(record.string().c_str(), &db), SQLITE_OK);
  // The trigger is stored in the database file, so it also acts on the connection of the separate
  // tarnock-cli process. It aborts each insert into runs with the given text, which SQLite hands
  // back as its error message.
  EXPECT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER full BEFORE INSERT ON runs "
                         "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
  // The relative name is the same file as record, since the process runs in cwd. The message must
  // repeat the name as it was given, not the full path.
  const auto result =
      RunCli({"--port", "/nonexistent/tty", "--results", "line4.sqlite"}, cwd.path());
  // 200 comes from the missing flash file; the failed recording adds a line to standard error but
  // does not replace the status.
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.out, "Initialization\n");
  EXPECT_EQ(result.err, std::string(kNoFile) +
                            "The run could not be recorded in line4.sqlite: the disk is full\n");
}

// Both runs write to the same streams in an order that is not fixed, so each line is searched for
// by its port prefix instead of comparing the whole output.
TEST_F(CliTest, SeveralPortsRunSideBySideWithPrefixedLines) {
  const auto result = RunCli({"--port", "/nonexistent/a", "--port", "/nonexistent/b"}, cwd.path());
  EXPECT_EQ(result.status, 200);
  for (const std::string port : {"/nonexistent/a", "/nonexistent/b"}) {
    EXPECT_NE(result.out.find("[" + port + "] Initialization\n"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("[" + port + "] " + kNoFile), std::string::npos) << result.err;
  }
  // The two port names are equally long, so each line has 32 characters and the output must have
  // 64. Together with the searches above this rules out a further or repeated line. Ports with
  // names of different lengths would break the sum.
  EXPECT_EQ(result.out.size(), 2 * std::string("[/nonexistent/a] Initialization\n").size());
}

TEST_F(CliTest, BothProgramsEndUsageErrorsWith2AndSayWhy) {
  const struct {
    const char* program;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"tarnock-cli", {"--bogus"}, "The following argument was not expected: --bogus"},
      {"tarnock-cli",
       {"--trace", "no/such/folder/trace.txt"},
       "cannot write the trace file 'no/such/folder/trace.txt'\n"},
      {"tarnock-devsim", {"--bogus"}, "The following argument was not expected: --bogus"},
      {"tarnock-devsim", {"--baud", "fast"}, "--baud: bad value 'fast'"},
      {"tarnock-devsim", {"--entry", "usb"}, "--entry: bad value 'usb'"},
      {"tarnock-devsim", {"--features", "01"}, "--features: bad value '01'"},
      {"tarnock-devsim", {"--split"}, "--split: 1 required N missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    if (!fs::exists(tarnock::test::ProgramPath(c.program))) continue;  // no simulator on Windows
    const auto result = tarnock::test::RunProgram(c.program, c.args, cwd.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // Just the beginning is compared, because more text, such as a hint at --help, may follow the
    // reason.
    const std::string prefix = std::string(c.program) + ": " + c.message;
    EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
  }
}

TEST_F(CliTest, BothProgramsHelpWithExitStatusesAndExamplesAndTellTheirVersion) {
  const struct {
    const char* program;
    std::vector<std::string> texts;
  } cases[] = {
      {"tarnock-cli",
       {"--port NAME|PATH", "--file PATH", "--list-ports", "--verbose", "--trace FILE", "--json",
        "--check-file [PATH]", "--help", "--version", "4029 ttyUSB0 RX 02 06 03", "130",
        "Exit status:", "Examples:"}},
      {"tarnock-devsim",
       {"--baud N", "--pacing", "--dump-app PATH", "--help", "--version",
        "Exit status:", "Example:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    if (!fs::exists(tarnock::test::ProgramPath(c.program))) continue;  // no simulator on Windows
    const auto help = tarnock::test::RunProgram(c.program, {"--help"}, cwd.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // The help is checked for these pieces and not for its layout, so it can be reworded freely as
    // long as the options, headings and the sample trace line stay.
    for (const std::string& text : c.texts) {
      EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
    const auto version = tarnock::test::RunProgram(c.program, {"--version"}, cwd.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(c.program) + " " + tarnock::Version() + "\n");
  }
}

}  // namespace

namespace {

// The fixture is that of CliTest, with a temp folder for each test; the separate name groups the
// --check-file cases so that a filter such as CheckFileTest.* runs them alone.
class CheckFileTest : public CliTest {};

TEST_F(CheckFileTest, DescribesTheSampleFileAndItsExpectedRunTime) {
  tarnock::test::FlashFile::Sample().Save(cwd.path() / "FLASH.DAT");
  // Without a path, --check-file takes FLASH.DAT of the current folder.
  const auto result = RunCli({"--check-file"}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The sample's lines carry 16 bytes each. 40 lines make 640 bytes, 0x280, hence 1000-127F; 32
  // lines make 512 bytes, 0x200, hence 0400-05FF. The last address shown is the last byte covered,
  // not the one after it.
  const std::string head =
      "File: FLASH.DAT\n"
      "Signature: not signed\n"
      "  keys trusted here: 0\n"
      "Project: Demo Meter 1.2\n"
      "Date: 2021-03-01\n"
      "Generator: Romsmith Version 2\n"
      "Requires: loader 3, product 1234, variant 1, software 1\n"
      "Erase page size: 512 bytes\n"
      "Enable modes:\n"
      "  05  direct, 115200 baud\n"
      "Areas:\n"
      "  1  1000-127F  40 lines, 640 bytes\n"
      "  2  0400-05FF  32 lines, 512 bytes, critical\n"
      "External flash: 40 lines, page size 4096 bytes\n"
      "  00010000-0001027F  40 lines, 640 bytes\n"
      "A run would refuse:\n"
      "  nothing\n"
      "Expected run time (a device that fits the file, loader 3 with every feature):\n"
      "  05  115200 baud  ";
  ASSERT_EQ(result.out.rfind(head, 0), 0u) << result.out;
  // The run's own waits with mode 05 come to 9.4 s for this file; the line adds its time.
  EXPECT_EQ(result.out.substr(head.size()), "9.6 s (waits 9.4 s, line time 0.2 s)\n");
}

// Each case changes one setting of the sample. A refusal that would come at the device leaves the
// status at 0, since the file itself loads and has been described; a fault that stops the load
// gives 202, though the description is still printed.
TEST_F(CheckFileTest, SaysWhatARunWouldRefuseThroughEachListedMode) {
  using tarnock::test::FlashFile;
  const struct {
    FlashFile file;
    std::string refusal;
    int status;  // 202 where the load itself refuses the image
  } cases[] = {
      {FlashFile::Sample().Set("Flash", "Require_Flash", "4"),
       "  through mode 05: Tarnock (00205): Device flashloader does not match. Please contact "
       "your dealer!\n",
       0},
      {FlashFile::Sample().Set("Device", "ErasePageSize", "0"),
       "  every run, before a port is opened: the erase page size is 0 bytes, but areas 1 to 3 "
       "have lines\nExpected",
       202},
      {FlashFile::Sample().Set("Device", "EnableModes", "08"),
       "  through mode 08: Tarnock (00203): Flashloader activation failed. Please try again\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    c.file.Save(cwd.path() / "FLASH.DAT");
    const auto result = RunCli({"--check-file", "FLASH.DAT"}, cwd.path());
    EXPECT_EQ(result.status, c.status);
    // Heading and refusal are searched as one string, so the refusal must stand directly below the
    // heading. The case with erase page size 0 also includes the start of the next heading, which
    // leaves no room for a second refusal.
    EXPECT_NE(result.out.find("A run would refuse:\n" + c.refusal), std::string::npos)
        << result.out;
  }
}

TEST_F(CheckFileTest, EndsWithTheLoadsCodeAndItsMessage) {
  using tarnock::test::FlashFile;
  // Each file is broken in one way, so each must end with a code of its own: no date 201, a gap in
  // the line numbers 202, an unreadable address 3. The fourth case, missing.dat, is deliberately
  // not created. The 202 message says flash.dat although the file is noline.dat: its text is
  // fixed.
  FlashFile::Example().Remove("Flash", "Date").Save(cwd.path() / "nodate.dat");
  FlashFile::Example().Remove("Area01", "00002").Save(cwd.path() / "noline.dat");
  FlashFile::Example().Set("Area01", "00001", "02G0 01 02").Save(cwd.path() / "nonumber.dat");
  const struct {
    const char* file;
    int status;
    std::string message;
  } cases[] = {
      {"missing.dat", 200, kNoFile},
      {"nodate.dat", 201, kBadHeader},
      {"noline.dat", 202, "Tarnock (00202): Error while reading file: flash.dat\n"},
      {"nonumber.dat", 3, "'$02G0' is not a valid integer value\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto result = RunCli({"--check-file", c.file}, cwd.path());
    EXPECT_EQ(result.status, c.status);
    // A file that cannot be loaded gets no partial description: standard output stays empty and
    // the message goes to standard error. With --json it is the other way round, and the one
    // object carries both status and error.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message);
    const auto json = RunCli({"--check-file", c.file, "--json"}, cwd.path());
    EXPECT_EQ(json.status, c.status);
    EXPECT_EQ(json.err, "");
    const auto object = nlohmann::json::parse(json.out);
    EXPECT_EQ(object.at("status"), c.status);
    // The JSON error has no line end, while the expected console text has one; it is added here so
    // that one table serves both forms.
    EXPECT_EQ(object.at("error").get<std::string>() + "\n", c.message);
  }
}

// A line without data bytes covers no byte: its range ends where it starts, never before.
TEST_F(CheckFileTest, ALineWithoutBytesStartsARangeThatEndsWhereItStarts) {
  // Each first line keeps its address but loses its 16 bytes, so 640 bytes become 624 while the
  // line count stays 40. Counting the end as start plus size minus one would give 0000FFFF for the
  // empty external line, below its start. The next line begins at 00010010, which does not join
  // on, so the external flash shows two ranges.
  tarnock::test::FlashFile::Sample()
      .Set("Area01", "00001", "1000")
      .Set("eStor1", "D000000", "00010000")
      .Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--check-file"}, cwd.path());
  EXPECT_NE(result.out.find("  1  1000-127F  40 lines, 624 bytes\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("External flash: 40 lines, page size 4096 bytes\n"
                            "  00010000-00010000  1 lines, 0 bytes\n"
                            "  00010010-0001027F  39 lines, 624 bytes\n"),
            std::string::npos)
      << result.out;
}

TEST_F(CheckFileTest, ShowsControlCharactersOfTheFileAsEscapesAndJsonKeepsThem) {
  const std::string name = "\x1b]0;owned\x07\x1b[2J";
  // The carriage return and the cursor-up sequence in Generator could make a terminal overwrite
  // lines already printed, so this field has to be escaped just as the project name is.
  tarnock::test::FlashFile::Sample()
      .Set("Flash", "Projectname", name)
      .Set("Flash", "Generator", "Romsmith\r\x1b[1A")
      .Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--check-file"}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Project: \\x1b]0;owned\\x07\\x1b[2J\n"
                            "Date: 2021-03-01\n"
                            "Generator: Romsmith\\x0d\\x1b[1A\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  const auto json = RunCli({"--check-file", "--json"}, cwd.path());
  EXPECT_EQ(nlohmann::json::parse(json.out).at("project"), name);

  // A text that is no number is named in the message as the file has it.
  tarnock::test::FlashFile::Example()
      .Set("Area01", "00001", "0\xE4\x1b[ 01 02")
      .Save(cwd.path() / "FLASH.DAT");
  // The file's single byte E4 is told as the UTF-8 pair C3 A4, a printable letter that the console
  // leaves alone, while the ESC after it is escaped. The blank ends the field, so the data bytes
  // 01 02 are not quoted.
  const auto refused = RunCli({"--check-file"}, cwd.path());
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(refused.err, "'$0\xC3\xA4\\x1b[' is not a valid integer value\n");
  // The JSON form has the same conversion to UTF-8, which JSON text requires, but gives the ESC
  // back unchanged after parsing.
  const auto refusedJson = RunCli({"--check-file", "--json"}, cwd.path());
  EXPECT_EQ(nlohmann::json::parse(refusedJson.out).at("error"),
            "'$0\xC3\xA4\x1b[' is not a valid integer value");
}

TEST_F(CheckFileTest, JsonIsOneObject) {
  tarnock::test::FlashFile::Sample()
      .Set("Device", "EnableModes", "02 05")
      .Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--check-file", "--json"}, cwd.path());
  EXPECT_EQ(result.status, 0);
  // The single newline is the one at the end, so a script can read the whole answer as one line.
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
  const auto file = nlohmann::json::parse(result.out);
  EXPECT_EQ(file.at("status"), 0);
  EXPECT_EQ(file.at("project"), "Demo Meter 1.2");
  ASSERT_EQ(file.at("enable_modes").size(), 2u);
  const auto& first = file.at("enable_modes").at(0);
  // The mode is a string, which keeps its leading zero; baud is a number. The modes stand in the
  // order of EnableModes.
  EXPECT_EQ(first.at("mode"), "02");
  EXPECT_EQ(first.at("baud"), 19200);
  EXPECT_EQ(first.at("refused"), false);
  // Mode 05 is reached only after mode 02 waited out its reply time.
  EXPECT_GT(file.at("enable_modes").at(1).at("expected_s").get<double>(),
            first.at("expected_s").get<double>());
  // The array counts from 0, so index 1 is area 2, the critical one in the sample.
  EXPECT_EQ(file.at("areas").at(1).at("critical"), true);
  // Addresses are strings of eight hexadecimal digits: 00010000 plus 640 bytes, less one, is
  // 0001027F.
  EXPECT_EQ(file.at("external").at("ranges").at(0).at("last"), "0001027F");
}

}  // namespace
