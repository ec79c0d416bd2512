// tarnock-cli --serve beside a line of stations on one PostgreSQL server, the page driven by
// Debian's Chromium through playwright-core: both working stations shown, a killed one quiet, a
// record's <script> shown as text, a device flashed while the page is open shown without a
// reload (and its memory exact), a station stopped with Ctrl-C shown as stopped. And the
// server's answers on their own: the page's files with their policy, line.json, a foreign Host
// refused, the record away.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "record/run_record.h"
#include "report/serve.h"
#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/pg_server.h"
#include "support/real_rig.h"
#include "support/temp_path.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kWaitMs = 60000;
constexpr const char* kScriptText = "Tarnock (00206): <script>alert('x')</script> & more";

// tarnock-cli --serve on a port the system picks, and the address it says it serves at.
struct Served {
  Served(const std::string& results, const fs::path& cwd)
      : process({"--serve", "127.0.0.1:0", "--results", results}, cwd) {
    if (!process.WaitForOutput(" (Ctrl-C ends).", kWaitMs)) return;
    std::smatch match;
    if (std::regex_search(process.OutSoFar(), match,
                          std::regex("at (http://127\\.0\\.0\\.1:(\\d+)/)"))) {
      url = match[1];
      port = std::stoi(match[2]);
    }
  }
  CliProcess process;
  std::string url;
  int port = 0;
};

// A row of today's record, as a station writes it.
RunRecord TodaysRow(const std::string& station, const std::string& text, int result) {
  RunRecord row;
  row.started = row.ended = UtcNow();
  row.station = station;
  row.port = "ttyUSB9";
  row.result = result;
  row.text = text;
  row.durationS = 1;
  return row;
}

TEST(ServeAddressTest, AddressesAndTheHostsALoopbackPageAnswers) {
  const struct {
    const char* text;
    std::optional<std::pair<const char*, int>> address;
  } addresses[] = {
      {"8080", {{"127.0.0.1", 8080}}},
      {"0.0.0.0:80", {{"0.0.0.0", 80}}},
      {"[::1]:0", {{"::1", 0}}},
      {"localhost:8080", {{"localhost", 8080}}},
      {"", {}},
      {"65536", {}},
      {"::1:8080", {}},
      {":8080", {}},
      {"[]:8080", {}},
      {"host:", {}},
      {"80a", {}},
  };
  for (const auto& c : addresses) {
    SCOPED_TRACE(c.text);
    const auto parsed = report::ParseServeAddress(c.text);
    ASSERT_EQ(parsed.has_value(), c.address.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->host, c.address->first);
    EXPECT_EQ(parsed->port, c.address->second);
  }
  const report::ServeAddress loopback{"127.0.0.1", 8080}, open{"0.0.0.0", 8080};
  const struct {
    const char* host;
    bool allowed;
  } hosts[] = {
      {"127.0.0.1:8080", true},     {"localhost", true}, {"LOCALHOST:1", true},
      {"[::1]:8080", true},         {"[::1]", true},     {"evil.example", false},
      {"evil.example:8080", false}, {"", false},         {"127.0.0.1.evil.example", false}};
  for (const auto& c : hosts) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(report::HostAllowed(loopback, c.host), c.allowed);
    EXPECT_TRUE(report::HostAllowed(open, c.host));
  }
}

TEST(ServeTest, PageFilesLineJsonHostsAndTheRecordAway) {
  SKIP_WITHOUT_POSTGRESQL();
  PgServer server;
  TempCwd cwd;
  {
    std::string error;
    auto store = OpenResultStore(server.Uri(), error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Add(TodaysRow("line-1", "Flash was successful", 0), error)) << error;
    ASSERT_TRUE(store->Add(TodaysRow("line-1", kScriptText, 206), error)) << error;
    store->Finish();
  }
  Served served(server.Uri(), cwd.path());
  ASSERT_NE(served.port, 0);
  httplib::Client client("127.0.0.1", served.port);

  const auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->get_header_value("Content-Security-Policy").rfind("default-src 'none'; ", 0), 0u);
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_NE(page->body.find("<script src=\"line.js\" defer></script>"), std::string::npos);
  for (const char* path : {"/line.js", "/line.css"}) {
    const auto file = client.Get(path);
    ASSERT_TRUE(file) << path;
    EXPECT_EQ(file->status, 200) << path;
  }
  EXPECT_EQ(client.Get("/record.sqlite")->status, 404);

  const auto line = client.Get("/line.json");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->get_header_value("Cache-Control"), "no-store");
  const json document = json::parse(line->body);
  EXPECT_EQ(document["record"], ShownTarget(server.Uri()));
  EXPECT_EQ(document["error"], nullptr);
  EXPECT_EQ(document["today"]["devices"]["count"], 2);
  EXPECT_EQ(document["today"]["devices"]["final_yield"], 0.5);
  EXPECT_EQ(document["devices"][0]["text"], kScriptText);  // the latest first, as recorded
  EXPECT_EQ(document["devices"][1]["text"], "Flash was successful");
  EXPECT_EQ(document["stations"], json::array());  // none has beaten

  // Another site's name for this machine: a page of that site cannot read the line.
  const auto foreign = client.Get("/line.json", {{"Host", "evil.example:8080"}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 421);
  EXPECT_EQ(foreign->body.find("devices"), std::string::npos);

  // The record's server away: the page says so and keeps what it read.
  server.Stop();
  json away;
  for (int i = 0; i < 50 && away["error"].is_null(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    away = json::parse(client.Get("/line.json")->body);
  }
  EXPECT_EQ(away["error"].get<std::string>().rfind("connection to server on socket", 0), 0u)
      << away["error"];
  EXPECT_EQ(away["error"].get<std::string>().find(PgServer::kPassword), std::string::npos);
  EXPECT_EQ(away["today"]["devices"]["count"], 2);

  served.process.Signal(SIGINT);
  const CliResult ended = served.process.Finish(kWaitMs);
  EXPECT_EQ(ended.status, 130) << ended.err;
}

TEST(ServeTest, UsageAndListenErrorsSayWhy) {
  TempCwd cwd;
  Served first("line.sqlite", cwd.path());
  ASSERT_NE(first.port, 0);
  const std::string taken = "127.0.0.1:" + std::to_string(first.port);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--serve", taken},
       2,
       "tarnock-cli: cannot listen on http://" + taken + "/: Address already in use\n"},
      {{"--serve", "8080a"},
       2,
       "tarnock-cli: --serve: needs a port (8080), or an address and a port (0.0.0.0:8080, "
       "[::1]:8080)\nTry 'tarnock-cli --help'.\n"},
      {{"--serve", "8080", "--station"},
       2,
       "tarnock-cli: --station excludes --serve\nTry 'tarnock-cli --help'.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CliResult result = RunCli(c.args, cwd.path());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
  }
  first.process.Signal(SIGINT);
  EXPECT_EQ(first.process.Finish(kWaitMs).status, 130);
}

// One station of the line, with the folder its simulators announce their ports in.
struct Station {
  Station(const std::string& name, const std::string& match)
      : dir(MakeTempDir("tarnock-" + name)),
        announce(MakeTempDir("tarnock-announce-" + name)),
        ports(match) {
    FlashFile::Sample().Save(dir / "FLASH.DAT");
  }
  ~Station() {
    process.reset();
    fs::remove_all(dir);
    fs::remove_all(announce);
  }
  void Start(const std::string& uri) {
    setenv("TARNOCK_DEVSIM_DIR", announce.c_str(), 1);
    process = std::make_unique<CliProcess>(
        std::vector<std::string>{"--station", "--match", ports, "--results", uri}, dir);
  }
  std::unique_ptr<DevsimProcess> Device(const std::string& dump) {
    setenv("TARNOCK_DEVSIM_DIR", announce.c_str(), 1);
    return std::make_unique<DevsimProcess>(
        std::vector<std::string>{"--dump-app", (dir / dump).string()});
  }
  bool Says(const std::string& text) { return process->WaitForOutput(text, kWaitMs); }

  fs::path dir;
  fs::path announce;
  std::string ports;  // its --match, which the page shows as its ports
  std::unique_ptr<CliProcess> process;
};

TEST(LivePageTest, ChromiumShowsTheLineAsItWorks) {
  SKIP_WITHOUT_POSTGRESQL();
  const fs::path modules = TARNOCK_PAGE_MODULES;
  ASSERT_TRUE(fs::exists(modules / "playwright-core"))
      << "no playwright-core in " << modules << ": make page-deps installs it";
  PgServer server;
  TempCwd cwd;
  {
    std::string error;
    auto store = OpenResultStore(server.Uri(), error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Add(TodaysRow("elsewhere", kScriptText, 206), error)) << error;
    store->Finish();
  }
  Station a("station-a", "devsim-*"), b("station-b", "devsim-pts*"), killed("killed", "*devsim*");
  a.Start(server.Uri());
  b.Start(server.Uri());
  killed.Start(server.Uri());
  ASSERT_TRUE(killed.Says("Recording every run in "));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // its first beat is on record
  killed.process->Signal(SIGKILL);
  killed.process->Finish(kWaitMs);
  ASSERT_TRUE(a.Says("Recording every run in "));
  ASSERT_TRUE(b.Says("Recording every run in "));

  Served served(server.Uri(), cwd.path());
  ASSERT_FALSE(served.url.empty());
  const fs::path script = fs::path(TARNOCK_SOURCE_DIR) / "tests/report/page/live_page.mjs";
  setenv("NODE_PATH", modules.c_str(), 1);
  // The page's picture; SCREENSHOT set outside keeps it (docs/line.md shows it).
  setenv("SCREENSHOT", (cwd.path() / "live.png").c_str(), 0);
  // Node resolves an ES module's imports from its own folder: run a copy beside the modules.
  const fs::path copy = modules.parent_path() / "live_page.mjs";
  fs::copy_file(script, copy, fs::copy_options::overwrite_existing);
  CliProcess page("/usr/bin/node", {copy.string(), served.url, a.ports, b.ports, killed.ports},
                  cwd.path());
  ASSERT_TRUE(page.WaitForOutput("stations shown", kWaitMs)) << page.Finish(0).err;

  auto device = a.Device("a.bin");
  ASSERT_TRUE(a.Says("Station: passed 1, failed 0"));
  ASSERT_TRUE(page.WaitForOutput("device shown: ", kWaitMs)) << page.Finish(0).err;
  ASSERT_EQ(device->Stop(), 0);
  EXPECT_TRUE(ReadFile(a.dir / "a.bin") == SampleAppMemory());

  b.process->Signal(SIGINT);
  EXPECT_EQ(b.process->Finish(kWaitMs).status, 130);
  const CliResult shown = page.Finish(kWaitMs);
  EXPECT_EQ(shown.status, 0) << shown.out << shown.err;
  EXPECT_NE(shown.out.find("stopped shown: stopped at "), std::string::npos) << shown.out;
  a.process->Signal(SIGINT);
  a.process->Finish(kWaitMs);
  served.process.Signal(SIGINT);
  served.process.Finish(kWaitMs);
  unsetenv("TARNOCK_DEVSIM_DIR");
}

}  // namespace
}  // namespace tarnock::test
