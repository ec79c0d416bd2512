// A line of two stations following the releases of one PostgreSQL server: tarnock-cli
// --publish and --withdraw as a maker runs them, two --station --line processes, simulators
// arriving at each, their memories compared with the release each row names.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "common/sha256.h"
#include "record/run_record.h"
#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/minisign_tool.h"
#include "support/pg_server.h"
#include "support/real_rig.h"
#include "support/temp_path.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 30000;  // long enough for any run of the sample file, or any switch
constexpr const char* kLine = "line4";

// One station of the line: its folder, the folder its simulators announce their ports in, and
// its process once started.
struct Station {
  explicit Station(const std::string& name)
      : dir(MakeTempDir("tarnock-" + name)), announce(MakeTempDir("tarnock-announce-" + name)) {}
  ~Station() {
    process.reset();
    fs::remove_all(dir);
    fs::remove_all(announce);
  }
  // A simulator that this station alone sees; its memory goes to `dump` on exit.
  std::unique_ptr<DevsimProcess> Device(const std::string& dump,
                                        std::vector<std::string> args = {}) {
    setenv("TARNOCK_DEVSIM_DIR", announce.c_str(), 1);
    args.insert(args.end(), {"--dump-app", (dir / dump).string(), "--frame-log",
                             (dir / (dump + ".frames")).string()});
    return std::make_unique<DevsimProcess>(args);
  }
  void Start(const std::string& uri, const fs::path& trusted) {
    setenv("TARNOCK_DEVSIM_DIR", announce.c_str(), 1);
    process = std::make_unique<CliProcess>(
        std::vector<std::string>{"--station", "--line", kLine, "--results", uri, "--trusted-key",
                                 trusted.string()},
        dir);
  }
  // The name under which the station lists `sim`'s port: its link in the announce folder.
  std::string Listed(const DevsimProcess& sim) const {
    return (announce / ("devsim-pts" + fs::path(sim.port()).filename().string())).string();
  }
  // A device that arrives while the station flashes nothing: it hears no frame.
  std::unique_ptr<DevsimProcess> Untouched(const std::string& dump) {
    auto device = Device(dump);
    std::this_thread::sleep_for(std::chrono::seconds(3));  // longer than a station's rescan
    EXPECT_EQ(ReadFile(Path(dump + ".frames")), "") << dump << " was flashed";
    return device;
  }
  bool Says(const std::string& text) { return process->WaitForOutput(text, kWaitMs); }
  CliResult Stop() {
    process->Signal(SIGINT);
    CliResult result = process->Finish(kWaitMs);
    process.reset();
    return result;
  }
  fs::path Path(const std::string& name) const { return dir / name; }

  fs::path dir;
  fs::path announce;
  std::unique_ptr<CliProcess> process;
};

// A device a station flashed: its simulator, the station, and the memory it must hold.
struct Flashed {
  std::unique_ptr<DevsimProcess>& device;
  Station& station;
  const char* dump;
  std::string memory;
};

// Unplugs `device` and compares its memory with `memory`.
void ExpectMemory(std::unique_ptr<DevsimProcess>& device, const Station& station,
                  const std::string& dump, const std::string& memory) {
  SCOPED_TRACE(dump);
  ASSERT_EQ(device->Stop(), 0);
  EXPECT_TRUE(ReadFile(station.Path(dump)) == memory);
}

class LineTest : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_POSTGRESQL();
    server = std::make_unique<PgServer>();
    fs::create_directories(first.parent_path());
    fs::create_directories(second.parent_path());
    maker = MakeMinisignKey(keys, "maker");
    other = MakeMinisignKey(keys, "other");
    FlashFile::Sample().Save(first);
    MinisignSign(maker, first);
    FlashFile::SecondRelease().Save(second);
    MinisignSign(maker, second);
  }
  void TearDown() override {
    unsetenv("TARNOCK_DEVSIM_DIR");
    server.reset();
    fs::remove_all(keys);
  }

  CliResult Cli(const std::vector<std::string>& args) { return RunCli(args, keys); }
  // The id "Published release ID of line ..." names; empty when it published nothing.
  static std::string PublishedId(const CliResult& published) {
    const std::string before = "Published release ";
    EXPECT_EQ(published.status, 0) << published.out << published.err;
    if (published.out.rfind(before, 0) != 0) return "";
    return published.out.substr(before.size(),
                                published.out.find(' ', before.size()) - before.size());
  }
  CliResult Publish(const fs::path& file, const fs::path& trusted) {
    return Cli({"--publish", file.string(), "--line", kLine, "--results", server->Uri(),
                "--trusted-key", trusted.string()});
  }

  fs::path keys = MakeTempDir("tarnock-maker");
  MinisignKey maker, other;
  fs::path first = keys / "first" / "FLASH.DAT";
  fs::path second = keys / "second" / "FLASH.DAT";
  std::unique_ptr<PgServer> server;
};

TEST_F(LineTest, TwoStationsFollowTheLinesReleasesBetweenDevices) {
  const std::string sha1 = Sha256Hex(ReadFile(first));
  const std::string sha2 = Sha256Hex(ReadFile(second));

  const CliResult published = Publish(first, maker.pub);
  ASSERT_EQ(published.status, 0) << published.out << published.err;
  EXPECT_EQ(published.out.substr(0, published.out.find(", published ")),
            "Published release 1 of line line4: FLASH.DAT (Demo Meter 1.2), SHA-256 " + sha1);
  EXPECT_NE(published.out.find(", signed by key " + maker.id + "\n"), std::string::npos)
      << published.out;

  Station a("a"), b("b");
  a.Start(server->Uri(), maker.pub);
  b.Start(server->Uri(), maker.pub);
  const std::string flashing1 =
      "Line line4: flashing release 1 (Demo Meter 1.2, SHA-256 " + sha1 + ")\n";
  ASSERT_TRUE(a.Says(flashing1));
  ASSERT_TRUE(b.Says(flashing1));
  auto a1 = a.Device("a1.bin");
  auto b1 = b.Device("b1.bin");
  ASSERT_TRUE(a.Says("Station: passed 1, failed 0"));
  ASSERT_TRUE(b.Says("Station: passed 1, failed 0"));

  // Release 2 comes while a device is in programming: it finishes with release 1.
  auto a2 = a.Device("a2.bin", {"--split", "40"});
  ASSERT_TRUE(a.Says("[" + a.Listed(*a2) + "] Application: ERASE"));
  ASSERT_EQ(Publish(second, maker.pub).status, 0);
  const std::string flashing2 =
      "Line line4: flashing release 2 (Demo Meter 2.0, SHA-256 " + sha2 + ")\n";
  ASSERT_TRUE(a.Says(flashing2));
  ASSERT_TRUE(b.Says(flashing2));
  ASSERT_TRUE(a.Says("Station: passed 2, failed 0"));
  auto a3 = a.Device("a3.bin");
  auto b2 = b.Device("b2.bin");
  ASSERT_TRUE(a.Says("Station: passed 3, failed 0"));
  ASSERT_TRUE(b.Says("Station: passed 2, failed 0"));

  // The server goes: the stations go on with release 2 from their verified copies.
  server->Stop();
  const std::string fromCopy =
      "Line line4: flashing release 2 from its verified copy; the "
      "record server cannot be reached: ";
  ASSERT_TRUE(a.Says(fromCopy));
  ASSERT_TRUE(b.Says(fromCopy));
  auto a4 = a.Device("a4.bin");
  ASSERT_TRUE(a.Says("Station: passed 4, failed 0"));

  // A copy altered on disk is refused: station b, started again while the server is away,
  // flashes nothing, until the server is back with release 2.
  ExpectMemory(b1, b, "b1.bin", SampleAppMemory());  // unplugged, or b would flash them again
  ExpectMemory(b2, b, "b2.bin", SecondReleaseAppMemory());
  b.Stop();
  const fs::path copy = b.Path("tarnock-release-line4.copy");
  std::string altered = ReadFile(copy);
  altered[altered.rfind("Demo Meter 2.0")] = 'd';  // the file's own project, not the header
  std::ofstream(copy, std::ios::binary) << altered;
  b.Start(server->Uri(), maker.pub);
  ASSERT_TRUE(b.Says("Line line4: flashing nothing: the record server cannot be reached: "));
  ASSERT_TRUE(b.Says("; the copy " + copy.string() +
                     " is refused: release 2 is refused: the flash file's SHA-256 is "));
  auto b3 = b.Untouched("b3.bin");  // the copy is altered
  server->Start();
  ASSERT_TRUE(b.Says(flashing2));
  ASSERT_TRUE(b.Says("Station: passed 1, failed 0"));

  // Withdrawn: the stations flash nothing and say why.
  const CliResult withdrawn = Cli({"--withdraw", "2", "--results", server->Uri()});
  ASSERT_EQ(withdrawn.status, 0) << withdrawn.out << withdrawn.err;
  EXPECT_EQ(withdrawn.out.rfind("Withdrew release 2 of line line4: FLASH.DAT (Demo Meter 2.0)", 0),
            0u)
      << withdrawn.out;
  const std::string stopped = "Line line4: flashing nothing: release 2 was withdrawn at ";
  ASSERT_TRUE(a.Says(stopped));
  ASSERT_TRUE(b.Says(stopped));
  ASSERT_TRUE(a.Says("; nothing is flashed until a release is published\n"));
  EXPECT_FALSE(fs::exists(a.Path("tarnock-release-line4.copy")));

  // A release whose signature no key of the stations verifies is never flashed.
  ASSERT_EQ(Publish(first, maker.pub).status, 0);  // release 3, as release 1
  // The server numbers releases as it likes (a restart skips numbers): the published ones say.
  const std::string third = PublishedId(Publish(first, maker.pub));  // as release 1
  ASSERT_TRUE(a.Says("Line line4: flashing release " + third + " (Demo Meter 1.2, "));
  MinisignSign(other, first);
  const std::string fourth = PublishedId(Publish(first, other.pub));
  const std::string refused = "Line line4: flashing nothing: release " + fourth + " is refused: ";
  ASSERT_TRUE(a.Says(refused));
  ASSERT_TRUE(b.Says(refused));
  auto a5 = a.Untouched("a5.bin");  // the release is untrusted

  const CliResult listed = Cli({"--releases", "--line", kLine, "--results", server->Uri()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(
      listed.out.rfind(
          "Releases of line line4, newest first:\n  release " + fourth + " of line line4: ", 0),
      0u)
      << listed.out;
  EXPECT_NE(listed.out.find(", withdrawn "), std::string::npos) << listed.out;

  for (Station* station : {&a, &b}) {
    const CliResult result = station->Stop();
    EXPECT_EQ(result.status, 130) << result.out << result.err;
  }
  for (auto [device, station, dump, memory] :
       {Flashed{a1, a, "a1.bin", SampleAppMemory()}, Flashed{a2, a, "a2.bin", SampleAppMemory()},
        Flashed{a3, a, "a3.bin", SecondReleaseAppMemory()},
        Flashed{a4, a, "a4.bin", SecondReleaseAppMemory()},
        Flashed{b3, b, "b3.bin", SecondReleaseAppMemory()}}) {
    ExpectMemory(device, station, dump, memory);
  }
  ASSERT_EQ(a5->Stop(), 0);

  // Every row names its release, the rows made while the server was away too.
  const std::vector<std::vector<std::string>> rows = {
      {"1", sha1, "Demo Meter 1.2", "0"}, {"1", sha1, "Demo Meter 1.2", "0"},
      {"1", sha1, "Demo Meter 1.2", "0"}, {"2", sha2, "Demo Meter 2.0", "0"},
      {"2", sha2, "Demo Meter 2.0", "0"}, {"2", sha2, "Demo Meter 2.0", "0"},
      {"2", sha2, "Demo Meter 2.0", "0"}};
  EXPECT_EQ(server->Query("SELECT release_id, file_sha256, project, result FROM runs "
                          "ORDER BY release_id, started"),
            rows);
}

// A station never goes back to an older release: when the copy of the newest cannot be
// written, the older copy goes, and while the server is away the station flashes nothing and
// says why. A copy whose header lies about its lengths is refused, and the station goes on.
TEST_F(LineTest, AStationNeverFlashesAnOlderReleaseThanTheServerNamed) {
  ASSERT_EQ(Publish(first, maker.pub).status, 0);
  Station a("back");
  a.Start(server->Uri(), maker.pub);
  const fs::path copy = a.Path("tarnock-release-line4.copy");
  ASSERT_TRUE(a.Says("Line line4: flashing release 1 (Demo Meter 1.2, "));
  auto a1 = a.Device("a1.bin");
  ASSERT_TRUE(a.Says("Station: passed 1, failed 0"));
  ASSERT_TRUE(fs::exists(copy));

  fs::create_directory(copy.string() + ".new");  // the next copy cannot be written
  ASSERT_EQ(Publish(second, maker.pub).status, 0);
  ASSERT_TRUE(a.Says("Line line4: flashing release 2 (Demo Meter 2.0, SHA-256 " +
                     Sha256Hex(ReadFile(second)) + "); its copy " + copy.string() +
                     " cannot be written (Is a directory), so the station cannot go on with it "
                     "while the server is away\n"));
  EXPECT_FALSE(fs::exists(copy)) << "the copy of release 1 was kept";
  auto a2 = a.Device("a2.bin");
  ASSERT_TRUE(a.Says("Station: passed 2, failed 0"));

  server->Stop();
  ASSERT_TRUE(a.Says("Line line4: flashing nothing: the record server cannot be reached: "));
  ASSERT_TRUE(a.Says("; the copy " + copy.string() +
                     " of release 2 could not be written: Is a directory\n"));
  auto a3 = a.Untouched("a3.bin");  // while away, without the newest release's copy

  // The header's lengths add up to the body only when their sum wraps.
  Station b("crafted");
  const fs::path crafted = b.Path("tarnock-release-line4.copy");
  std::ofstream(crafted, std::ios::binary)
      << "tarnock release copy 1\nid 1\nline line4\nfile FLASH.DAT\nsha256 " << std::string(64, '0')
      << "\npublished 2026-01-01\nbytes 18446744073709551615\nsignature 11\n\n0123456789";
  b.Start(server->Uri(), maker.pub);
  ASSERT_TRUE(b.Says("Line line4: flashing nothing: the record server cannot be reached: "));
  ASSERT_TRUE(b.Says("; the copy " + crafted.string() +
                     " is refused: its length is not the length its header gives\n"));
  for (Station* station : {&a, &b}) {
    const CliResult result = station->Stop();
    EXPECT_EQ(result.status, 130) << result.out << result.err;
  }
  ExpectMemory(a1, a, "a1.bin", SampleAppMemory());
  ExpectMemory(a2, a, "a2.bin", SecondReleaseAppMemory());
  ASSERT_EQ(a3->Stop(), 0);
}

// Programs hear what the station flashes as a release event, with --json.
TEST_F(LineTest, AStationSaysItsReleaseAsAJsonEvent) {
  ASSERT_EQ(Publish(first, maker.pub).status, 0);
  Station station("json");
  setenv("TARNOCK_DEVSIM_DIR", station.announce.c_str(), 1);
  CliProcess process({"--station", "--json", "--line", kLine, "--results", server->Uri(),
                      "--trusted-key", maker.pub.string()},
                     station.dir);
  EXPECT_TRUE(process.WaitForOutput(
      "\"event\":\"release\",\"line\":\"line4\",\"release\":1,\"flashing\":true,\"sha256\":\"" +
          Sha256Hex(ReadFile(first)) +
          "\",\"project\":\"Demo Meter 1.2\",\"from_copy\":false,\"reason\":null}\n",
      kWaitMs));
  ASSERT_EQ(Cli({"--withdraw", "1", "--results", server->Uri()}).status, 0);
  EXPECT_TRUE(process.WaitForOutput(
      "\"event\":\"release\",\"line\":\"line4\",\"release\":1,\"flashing\":false,\"sha256\":"
      "null,\"project\":null,\"from_copy\":false,\"reason\":\"release 1 was withdrawn at ",
      kWaitMs));
  process.Signal(SIGINT);
  const CliResult result = process.Finish(kWaitMs);
  EXPECT_EQ(result.status, 130) << result.out << result.err;
  EXPECT_EQ(result.out.rfind("{\"schema\":1,\"port\":\"\",\"ms\":", 0), 0u) << result.out;
}

// What a run would refuse is never published; the server's refusals end with 6 and say why.
TEST_F(LineTest, PublishingRefusesWhatARunWouldRefuse) {
  const std::string shown = ShownTarget(server->Uri());
  FlashFile::Sample().Set("Device", "ErasePageSize", "0").Save(second);
  fs::remove(second.string() + ".minisig");
  const struct {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {"a file the load refuses",
       {"--publish", second.string(), "--line", kLine, "--results", server->Uri()},
       202,
       "",
       "Tarnock (00202): Error while reading file: flash.dat\n"},
      {"a file no trusted key signed",
       {"--publish", first.string(), "--line", kLine, "--results", server->Uri(), "--trusted-key",
        other.pub.string()},
       211,
       "",
       "Tarnock (00211): This flashfile is not approved by its maker.\nPlease contact your "
       "dealer!\n"},
      {"nothing published",
       {"--releases", "--line", kLine, "--results", server->Uri()},
       0,
       "Line line4 has no release.\n",
       ""},
      {"no such release",
       {"--withdraw", "9", "--results", server->Uri()},
       6,
       "",
       "tarnock-cli: the record server " + shown + ": there is no release 9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult result = Cli(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << result.err;
  }

  ASSERT_EQ(Publish(first, maker.pub).status, 0);
  ASSERT_EQ(Cli({"--withdraw", "1", "--results", server->Uri()}).status, 0);
  const CliResult again = Cli({"--withdraw", "1", "--results", server->Uri()});
  EXPECT_EQ(again.status, 6);
  EXPECT_EQ(
      again.err.rfind(
          "tarnock-cli: the record server " + shown + ": release 1 was withdrawn before, at ", 0),
      0u)
      << again.err;
  server->Stop();
  const CliResult away = Cli({"--releases", "--line", kLine, "--results", server->Uri()});
  EXPECT_EQ(away.status, 6);
  EXPECT_EQ(away.err.rfind("tarnock-cli: the record server " + shown + ": ", 0), 0u) << away.err;
  EXPECT_EQ(away.err.find(PgServer::kPassword), std::string::npos);
}

}  // namespace
}  // namespace tarnock::test
