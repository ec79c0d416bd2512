// tarnock-cli as a user meets it: real processes in temp folders, on every platform.
#include "cli_test.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using tarnock::test::CliTest;
using tarnock::test::FlashFile;
using tarnock::test::kBadHeader;
using tarnock::test::kNoFile;
using tarnock::test::RunCli;

TEST_F(CliTest, WithoutFlashFileTheRunEndsWith200) {
  const std::vector<std::vector<std::string>> argsCases = {{}, {"--port", "/nonexistent/tty"}};
  for (const auto& args : argsCases) {
    SCOPED_TRACE(args.empty() ? "default port" : args[1]);
    const auto result = RunCli(args, cwd.path());
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.out, "Initialization\n");
    EXPECT_EQ(result.err, kNoFile);
  }
}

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
  ASSERT_EQ(result.err.rfind(message, 0), 0u) << result.err;
  // One detail line per enable mode tried, saying how it ended.
  const std::string detail = result.err.substr(message.size());
  EXPECT_EQ(std::count(detail.begin(), detail.end(), '\n'), 1) << detail;
  EXPECT_NE(detail.find("/nonexistent/tty"), std::string::npos) << detail;
}

TEST_F(CliTest, FileOptionReplacesTheDefaultFile) {
  FlashFile::Example().Remove("Flash", "Date").Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--port", "/nonexistent/tty", "--file", "missing.dat"}, cwd.path());
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.err, kNoFile);
}

TEST_F(CliTest, TextThatIsNoNumberEndsWith3AndItsMessage) {
  FlashFile::Example().Set("Area01", "00001", "02G0 01 02").Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--port", "/nonexistent/tty"}, cwd.path());
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, "'$02G0' is not a valid integer value\n");
}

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

TEST_F(CliTest, SeveralPortsRunSideBySideWithPrefixedLines) {
  const auto result = RunCli({"--port", "/nonexistent/a", "--port", "/nonexistent/b"}, cwd.path());
  EXPECT_EQ(result.status, 200);
  for (const std::string port : {"/nonexistent/a", "/nonexistent/b"}) {
    EXPECT_NE(result.out.find("[" + port + "] Initialization\n"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("[" + port + "] " + kNoFile), std::string::npos) << result.err;
  }
  EXPECT_EQ(result.out.size(), 2 * std::string("[/nonexistent/a] Initialization\n").size());
}

TEST_F(CliTest, UsageErrorsExitWith2AndSayWhy) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-p"}, "unknown option '-p'"},
      {{"FLASH.DAT"}, "unexpected argument 'FLASH.DAT'"},
      {{"--port"}, "option '--port' needs a value"},
      {{"--port="}, "option '--port' needs a value"},
      {{"--file"}, "option '--file' needs a value"},
      {{"--trace", ""}, "option '--trace' needs a value"},
      {{"--file", "a", "--file=b"}, "option '--file' given twice"},
      {{"--port", "ttyS0", "--port", "ttyS0"}, "port 'ttyS0' given twice"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--list-ports", "--port", "ttyS0"},
       "--list-ports cannot be combined with --port, --file or --trace"},
      {{"--trace", "no/such/folder/trace.txt"},
       "cannot write the trace file 'no/such/folder/trace.txt'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto result = RunCli(c.args, cwd.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("tarnock-cli: " + c.message + "\n", 0), 0u) << result.err;
  }
}

TEST_F(CliTest, HelpNamesEveryOptionTheTraceFormatAndTheExitStatuses) {
  const auto result = RunCli({"--help"}, cwd.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  for (const char* text : {"--port NAME|PATH", "--file PATH", "--list-ports", "--verbose",
                           "--trace FILE", "--help", "4029 ttyUSB0 RX 02 06 03", "130"}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text;
  }
}

}  // namespace
