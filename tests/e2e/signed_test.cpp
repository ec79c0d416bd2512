// Signed flash files end to end: tarnock-cli against the simulator, with keys and signatures
// made by the real minisign tool.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "common/sha256.h"
#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/minisign_tool.h"
#include "support/real_rig.h"
#include "support/sqlite_query.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;

// Runs tarnock-cli as a real process on a sample flash file and checks which files it takes, which
// it refuses and what it says about the signer. The fixture gives each test a folder with two key
// pairs and an unsigned FLASH.DAT; a test signs or spoils that file, then starts the program in
// the folder, so key names on the command line are relative to it. A refused run or station exits
// with 211 and prints this text on stderr, directly followed by the reason. Simulators are stopped
// before their dumps or frame log are read.
constexpr const char* kRefusal =
    "Tarnock (00211): This flashfile is not approved by its maker.\nPlease contact your dealer!\n";

// The members are public because the case table's lambdas reach them through a SignedFiles
// reference, which C++ does not allow for protected members from the derived class that TEST_F
// makes.
class SignedFiles : public testing::Test {
 public:
  void SetUp() override {
    maker = MakeMinisignKey(cwd.path(), "maker");
    other = MakeMinisignKey(cwd.path(), "other");
    FlashFile::Sample().Save(file);
  }
  // Replaces the first `from` in `path` by `to`.
  static void Edit(const fs::path& path, const std::string& from, const std::string& to) {
    std::string text = ReadFile(path);
    const size_t at = text.find(from);
    // Without a match the file would stay as it was and the caller's case would test nothing.
    // ASSERT leaves only this function, so the caller still goes on.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    // The temporary stream closes at the end of this statement, so the new text is written out
    // before the caller starts the program.
    std::ofstream(path, std::ios::binary) << text;
  }

  // Must stay above `file`, whose initializer calls cwd.path(): members are initialized in the
  // order of their declaration.
  TempCwd cwd;
  fs::path file = cwd.path() / "FLASH.DAT";
  MinisignKey maker, other;
};

TEST_F(SignedFiles, ASignedFileFlashesTheDeviceAndItsSignerIsOnRecord) {
  MinisignSign(maker, file);
  DevsimProcess devsim({"--dump-app", (cwd.path() / "app.bin").string(), "--dump-ext",
                        (cwd.path() / "ext.bin").string()});
  const CliResult result =
      RunCli({"--port", devsim.port(), "--trusted-key", "maker.pub", "--results", "runs.sqlite"},
             cwd.path());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // The match ends at "timestamp:" because what follows depends on when the file was signed.
  EXPECT_NE(result.out.find("Flash was successful\nsigned by key " + maker.id +
                            ", trusted here (maker.pub): timestamp:"),
            std::string::npos)
      << result.out;
  ASSERT_EQ(devsim.Stop(), 0);
  // Compared inside EXPECT_TRUE, so a mismatch prints the label and not two binary images.
  EXPECT_TRUE(ReadFile(cwd.path() / "app.bin") == SampleAppMemory()) << "application memory";
  EXPECT_TRUE(ReadFile(cwd.path() / "ext.bin") == SampleExtFlash()) << "external flash";
  // Comparing the whole result also proves that exactly one run was recorded.
  const std::vector<std::vector<std::string>> rows{{maker.id, Sha256Hex(ReadFile(file))}};
  EXPECT_EQ(Query(cwd.path() / "runs.sqlite", "SELECT signer, file_sha256 FROM runs"), rows);
}

TEST_F(SignedFiles, AFileARunRefusesNeverReachesTheDevice) {
  const struct {
    const char* what;
    std::function<void(SignedFiles&)> make;
    std::vector<std::string> args;
    // A function, not a string, because the key ids in the messages exist only once SetUp has made
    // the keys.
    std::function<std::string(const SignedFiles&)> detail;
  } cases[] = {
      {"one data byte changed on the way",
       [](SignedFiles& t) {
         MinisignSign(t.maker, t.file);
         // Changing 11 to 12 after signing leaves a well-formed signature by a trusted key, so the
         // content alone is at odds with it.
         Edit(t.file, "\"1000 10 11", "\"1000 10 12");
       },
       {"--trusted-key", "maker.pub"},
       [](const SignedFiles& t) {
         return "the flash file does not match its signature by key " + t.maker.id +
                ": it was altered after it was signed\n";
       }},
      {"signed by a key not trusted here",
       [](SignedFiles& t) { MinisignSign(t.other, t.file); },
       {"--trusted-key", "maker.pub"},
       [](const SignedFiles& t) {
         return "the flash file is signed by key " + t.other.id + ", which is not trusted here\n";
       }},
      {"no signature",
       [](SignedFiles&) {},
       {"--trusted-key", "maker.pub"},
       [](const SignedFiles&) {
         return "the flash file is not signed: there is no FLASH.DAT.minisig\n";
       }},
      {"a malformed signature",
       [](SignedFiles& t) { std::ofstream(t.file.string() + ".minisig") << "signed, honestly\n"; },
       {"--trusted-key", "maker.pub"},
       [](const SignedFiles&) {
         // The text written above ends in its single newline, hence the count of 1.
         return "the signature file FLASH.DAT.minisig is malformed: a signature has four lines, "
                "it has 1\n";
       }},
      {"a legacy signature, file changed",
       [](SignedFiles& t) {
         MinisignSign(t.maker, t.file, true);
         Edit(t.file, "\"1000 10 11", "\"1000 10 12");
       },
       {"--trusted-key", "maker.pub"},
       [](const SignedFiles& t) {
         // Ends at the key id: the message is searched for as a substring, so this case leaves
         // open what follows.
         return "the flash file does not match its signature by key " + t.maker.id;
       }},
      {"unsigned, a signature required and no key known",
       [](SignedFiles&) {},
       {"--require-signature"},
       [](const SignedFiles&) { return "the flash file is not signed"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FlashFile::Sample().Save(file);
    // Each case starts unsigned: otherwise "no signature" would find the one `other` made in the
    // case before. Removing a file that does not exist, as in the first pass, is no error.
    fs::remove(file.string() + ".minisig");
    c.make(*this);
    const fs::path log = cwd.path() / "frames.log";
    DevsimProcess devsim({"--frame-log", log.string()});
    std::vector<std::string> args{"--port", devsim.port()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult result = RunCli(args, cwd.path());
    EXPECT_EQ(result.status, 211) << result.out << result.err;
    EXPECT_NE(result.err.find(kRefusal + c.detail(*this)), std::string::npos) << result.err;
    ASSERT_EQ(devsim.Stop(), 0);
    EXPECT_EQ(ReadFile(log), "") << "frames reached the device";
  }
}

TEST_F(SignedFiles, AStationDoesNotStartOnAFileARunWouldRefuse) {
  // Should it start all the same, it must neither take others' simulators nor wait for ever.
  setenv("TARNOCK_DEVSIM_DIR", (cwd.path() / "announce").c_str(), 1);
  const auto station = [this](std::vector<std::string> args) {
    args.insert(args.begin(), "--station");
    CliProcess cli(ProgramPath("tarnock-cli"), args, cwd.path());
    return cli.Finish(30000);
  };
  MinisignSign(maker, file);
  const std::string sha = Sha256Hex(ReadFile(file));
  const std::string zeros(64, '0');
  // The leading newline matters: the signature's first line, "untrusted comment: ", also contains
  // "trusted comment: ", and the match must skip it.
  Edit(file.string() + ".minisig", "\ntrusted comment: ", "\ntrusted comment: re-released ");
  CliResult result = station({"--trusted-key", "maker.pub"});
  EXPECT_EQ(result.status, 211) << result.out << result.err;
  EXPECT_NE(result.err.find(kRefusal + std::string("the trusted comment of the signature by key ") +
                            maker.id + " was altered after it was signed\n"),
            std::string::npos)
      << result.err;

  // A fresh signature replaces the altered one, so the expected hash is the sole reason left to
  // refuse. `sha` still holds, as the edit touched only the .minisig file.
  MinisignSign(maker, file);
  result = station({"--trusted-key", "maker.pub", "--expect-sha256", zeros});
  EXPECT_EQ(result.status, 211) << result.out << result.err;
  EXPECT_NE(result.err.find(kRefusal + std::string("the flash file's SHA-256 is ") + sha +
                            ", not the expected " + zeros + "\n"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(cwd.path() / "tarnock-results.sqlite"));
  // The variable belongs to the whole test process and would reach later tests. The checks above
  // are EXPECTs, so a failed one still gets here.
  unsetenv("TARNOCK_DEVSIM_DIR");
}

TEST_F(SignedFiles, CheckFileNamesTheSignerAndWhetherItIsTrustedHere) {
  MinisignSign(maker, file);
  CliResult result = RunCli({"--check-file", "--trusted-key", "maker.pub"}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("File: FLASH.DAT\nSignature: signed by key " + maker.id +
                            ", trusted here\n  trusted comment: timestamp:"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("  keys trusted here: 1\n"), std::string::npos) << result.out;

  result = RunCli({"--check-file", "--json"}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.err;
  // parse() throws if stdout holds anything besides the JSON. `auto` copies the member out before
  // the parsed temporary is gone.
  const auto signature = nlohmann::json::parse(result.out)["signature"];
  EXPECT_EQ(signature["state"], "untrusted");
  EXPECT_EQ(signature["key_id"], maker.id);
  EXPECT_EQ(signature["trusted"], false);
  EXPECT_EQ(signature["refused"], false);  // no key known here: runs go on as they always did

  Edit(file, "\"1000 10 11", "\"1000 10 12");
  result = RunCli({"--check-file", "--trusted-key", "maker.pub"}, cwd.path());
  EXPECT_EQ(result.status, 211) << result.err;
  // The check reports the refusal on stdout as part of its findings, where a refused run writes to
  // stderr; the status is 211 in both.
  EXPECT_NE(result.out.find("A run would refuse:\n  every run, before a port is opened: the flash "
                            "file does not match its signature by key " +
                            maker.id),
            std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace tarnock::test
