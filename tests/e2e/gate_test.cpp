// One table of flash files through every face of tarnock-cli that takes a file: a run, the
// file check, a station's own file, a line's release (from the station's copy, the server
// away) and publishing. Each gives the gate's code and says the gate's reasons; a device never
// hears a refused file, and a passed one arrives whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "common/sha256.h"
#include "image/flash_gate.h"
#include "image/results.h"
#include "station/release_copy.h"
#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/minisign_tool.h"
#include "support/real_rig.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 30000;
constexpr const char* kLine = "gate";
// Nothing listens here: the line's server is away, publishing reaches no server.
constexpr const char* kNoServer = "postgresql://tarnock@127.0.0.1:1/line";

// Which keys the faces trust.
enum class Keys { kNone, kMaker, kPassedOver };

class GateTest : public testing::Test {
 public:
  void SetUp() override {
    maker = MakeMinisignKey(cwd.path(), "maker");
    other = MakeMinisignKey(cwd.path(), "other");
    setenv("XDG_CONFIG_HOME", (cwd.path() / "config").c_str(), 1);
    setenv("TARNOCK_DEVSIM_DIR", (cwd.path() / "announce").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("TARNOCK_DEVSIM_DIR");
  }
  // The user's folder of trusted keys holds the maker's key, which a umask of 002 left
  // writable by the group: it is passed over.
  void PassOverTheMakersKey() {
    const fs::path folder = cwd.path() / "config" / "tarnock" / "trusted-keys";
    fs::create_directories(folder);
    fs::copy_file(maker.pub, folder / "maker.pub", fs::copy_options::overwrite_existing);
    ASSERT_EQ(chmod((folder / "maker.pub").c_str(), 0664), 0);
  }
  std::vector<std::string> KeyArgs(Keys keys) const {
    if (keys == Keys::kMaker) return {"--trusted-key", maker.pub.string()};
    return {};
  }
  // The gate's verdict on the file as the console takes it.
  FileVerdict Judge(Keys keys) const {
    TrustedKeys trusted;
    std::string error;
    std::vector<std::string> files;
    if (keys == Keys::kMaker) files.push_back(maker.pub.string());
    EXPECT_TRUE(AddTrustedKeys(TrustedKeyFolders(), files, trusted, error)) << error;
    ReadFlashFile("FLASH.DAT", read);  // as the faces name it
    return PassGate(&read, trusted, *image);
  }

  TempCwd cwd;
  fs::path file = cwd.path() / "FLASH.DAT";
  MinisignKey maker, other;
  mutable tarnock::FlashFile read;
  std::unique_ptr<FlashImage> image = std::make_unique<FlashImage>();
};

void ExpectSaysEach(const std::string& said, const std::vector<std::string>& reasons) {
  for (const std::string& reason : reasons) EXPECT_NE(said.find(reason), std::string::npos) << said;
}

TEST_F(GateTest, EveryFaceGivesTheGatesCodeAndReasons) {
  const auto edit = [](const std::string& from, const std::string& to) {
    return [from, to](GateTest& t) {
      std::string text = ReadFile(t.file);
      text.replace(text.find(from), from.size(), to);
      std::ofstream(t.file, std::ios::binary) << text;
    };
  };
  const struct {
    const char* what;
    std::function<void(GateTest&)> make;
    Keys keys;
    int code;
    std::string firstReason;  // the beginning of the gate's first reason; empty: none
  } cases[] = {
      {"signed by a trusted key", [](GateTest& t) { MinisignSign(t.maker, t.file); }, Keys::kMaker,
       0, ""},
      {"altered after signing",
       [edit](GateTest& t) {
         MinisignSign(t.maker, t.file);
         edit("\"1000 10 11", "\"1000 10 12")(t);
       },
       Keys::kMaker, 211, "the flash file does not match its signature by key "},
      {"signed by another key", [](GateTest& t) { MinisignSign(t.other, t.file); }, Keys::kMaker,
       211, "the flash file is signed by key "},
      {"unsigned with a key trusted", [](GateTest&) {}, Keys::kMaker, 211,
       "the flash file is not signed: there is no FLASH.DAT.minisig"},
      {"unsigned with no key anywhere", [](GateTest&) {}, Keys::kNone, 0, ""},
      {"unsigned with a key passed over", [](GateTest& t) { t.PassOverTheMakersKey(); },
       Keys::kPassedOver, 211, "the flash file is not signed: there is no FLASH.DAT.minisig"},
      {"a header key missing",
       [](GateTest& t) { FlashFile::Sample().Remove("Flash", "Date").Save(t.file); }, Keys::kNone,
       201, ""},
      {"an area line missing",
       [](GateTest& t) { FlashFile::Sample().Remove("Area01", "00001").Save(t.file); }, Keys::kNone,
       202, ""},
      {"an address that is no number", edit("\"1000 10 11", "\"ZZZZ 10 11"), Keys::kNone, 3,
       "'$ZZZZ' is not a valid integer value"},
      {"an image the checks refuse",
       [](GateTest& t) { FlashFile::Sample().Set("Device", "ErasePageSize", "0").Save(t.file); },
       Keys::kNone, 202, "the erase page size is 0 bytes, but areas 1 to 3 have lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(cwd.path() / "config");
    fs::remove(file.string() + ".minisig");
    FlashFile::Sample().Save(file);
    c.make(*this);
    const FileVerdict verdict = Judge(c.keys);
    ASSERT_EQ(verdict.code, c.code);
    if (c.firstReason.empty()) {
      EXPECT_TRUE(verdict.reasons.empty());
    } else {
      ASSERT_FALSE(verdict.reasons.empty());
      EXPECT_EQ(verdict.reasons.front().rfind(c.firstReason, 0), 0u) << verdict.reasons.front();
    }
    if (c.keys == Keys::kPassedOver) {
      ASSERT_EQ(verdict.reasons.size(), 2u);
      EXPECT_NE(
          verdict.reasons[1].find("passed over the key file " +
                                  (cwd.path() / "config/tarnock/trusted-keys/maker.pub").string() +
                                  ": others can write to it (mode 0664); make it"),
          std::string::npos)
          << verdict.reasons[1];
    }
    const std::vector<std::string> keyArgs = KeyArgs(c.keys);
    const auto with = [&keyArgs](std::vector<std::string> args) {
      args.insert(args.end(), keyArgs.begin(), keyArgs.end());
      return args;
    };

    {  // a run: the device holds the image, or never heard a frame
      SCOPED_TRACE("run");
      DevsimProcess devsim({"--dump-app", (cwd.path() / "app.bin").string(), "--frame-log",
                            (cwd.path() / "frames.log").string()});
      const CliResult result = RunCli(with({"--port", devsim.port()}), cwd.path());
      EXPECT_EQ(result.status, c.code) << result.out << result.err;
      ExpectSaysEach(result.out + result.err, verdict.reasons);
      ASSERT_EQ(devsim.Stop(), 0);
      if (c.code == 0) {
        EXPECT_TRUE(ReadFile(cwd.path() / "app.bin") == SampleAppMemory());
      } else {
        EXPECT_EQ(ReadFile(cwd.path() / "frames.log"), "") << "frames reached the device";
      }
    }
    {  // the file check
      SCOPED_TRACE("check");
      const CliResult result = RunCli(with({"--check-file", "--json"}), cwd.path());
      EXPECT_EQ(result.status, c.code) << result.err;
      const auto description = nlohmann::json::parse(result.out);
      EXPECT_EQ(description["status"], c.code);
      if (verdict.loaded) {
        EXPECT_EQ(description["problems"].get<std::vector<std::string>>(), verdict.reasons);
      } else {
        ExpectSaysEach(description["error"].get<std::string>(), verdict.reasons);
      }
    }
    {  // a station's own file: refused, it never starts
      SCOPED_TRACE("station");
      CliProcess station(with({"--station", "--port", "none"}), cwd.path());
      if (c.code == 0) {
        EXPECT_TRUE(station.WaitForOutput("Recording every run in ", kWaitMs));
        station.Signal(SIGINT);
      }
      const CliResult result = station.Finish(kWaitMs);
      EXPECT_EQ(result.status, c.code == 0 ? 130 : c.code) << result.out << result.err;
      ExpectSaysEach(result.err, verdict.reasons);
    }
    {  // publishing: what passes goes on to the server, here away
      SCOPED_TRACE("publish");
      const CliResult result = RunCli(
          with({"--publish", "FLASH.DAT", "--line", kLine, "--results", kNoServer}), cwd.path());
      EXPECT_EQ(result.status, c.code == 0 ? 6 : c.code) << result.out << result.err;
      ExpectSaysEach(result.err, verdict.reasons);
    }
    {  // the same bytes as the line's release, from the station's copy
      SCOPED_TRACE("release");
      Release release;
      release.id = 1;
      release.line = kLine;
      release.fileName = "FLASH.DAT";
      release.bytes = ReadFile(file);
      release.sha256 = Sha256Hex(release.bytes);
      if (fs::exists(file.string() + ".minisig"))
        release.signature = ReadFile(file.string() + ".minisig");
      const fs::path copy =
          cwd.path() / "station" / (std::string("tarnock-release-") + kLine + ".copy");
      fs::create_directories(copy.parent_path());
      std::ofstream(copy, std::ios::binary) << ReleaseCopyText(release);
      CliProcess station(with({"--station", "--line", kLine, "--results", kNoServer}),
                         copy.parent_path());
      const std::string said =
          c.code == 0 ? std::string("Line gate: flashing release 1 from its verified copy; ")
                      : "; the copy " + copy.string() + " is refused: release 1 is refused: " +
                            (verdict.reasons.empty()
                                 ? RunResultText(static_cast<uint16_t>(c.code)).substr(0, 20)
                                 : verdict.reasons.front());
      EXPECT_TRUE(station.WaitForOutput(said, kWaitMs)) << station.OutSoFar();
      station.Signal(SIGINT);
      const CliResult result = station.Finish(kWaitMs);
      EXPECT_EQ(result.status, 130) << result.out << result.err;
    }
  }
}

}  // namespace
}  // namespace tarnock::test
