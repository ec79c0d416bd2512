// tarnock-cli in the user's language against the simulator: the lines people read are German
// or English, what programs read (JSON events, record rows) is the same in both.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/real_rig.h"
#include "support/scoped_env.h"
#include "support/sqlite_query.h"

namespace tarnock::test {
namespace {

// The environment a user's shell hands tarnock-cli: TARNOCK_LANG, or when it is unset, the
// locale's variables.
struct Environment {
  ScopedEnv tarnockLang, lcAll, lcMessages, lang, language;
  Environment(const char* tarnock, const char* locale)
      : tarnockLang("TARNOCK_LANG", tarnock),
        lcAll("LC_ALL", nullptr),
        lcMessages("LC_MESSAGES", nullptr),
        lang("LANG", locale),
        language("LANGUAGE", nullptr) {}
};

// tarnock-cli with `args` flashes the sample file into a fresh simulator from `cwd`; the
// simulator's application memory is then the file's.
CliResult FlashSample(const TempCwd& cwd, const std::vector<std::string>& args) {
  FlashFile::Sample().Save(cwd.path() / "FLASH.DAT");
  DevsimProcess devsim({"--dump-app", (cwd.path() / "app.bin").string()});
  std::vector<std::string> all = {"--port", devsim.port()};
  all.insert(all.end(), args.begin(), args.end());
  const CliResult result = RunCli(all, cwd.path());
  EXPECT_EQ(devsim.Stop(), 0);
  EXPECT_TRUE(ReadFile(cwd.path() / "app.bin") == SampleAppMemory()) << "application memory";
  return result;
}

// The lines of `text` that are among `wanted`, in their order.
std::vector<std::string> LinesAmong(const std::string& text,
                                    const std::vector<std::string>& wanted) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) found.push_back(line);
  }
  return found;
}

TEST(Language, TheRunSpeaksTheUsersLanguage) {
  const struct {
    const char* name;
    const char* tarnockLang;
    const char* lang;
    std::vector<std::string> lines;  // status lines, project, closing message, in run order
  } cases[] = {
      {"TARNOCK_LANG=de",
       "de",
       "C",
       {"Initialisierung", "Projekt: Demo Meter 1.2", "Fertig", "Flashen war erfolgreich"}},
      {"TARNOCK_LANG=de beats an English locale",
       "de",
       "en_US.UTF-8",
       {"Initialisierung", "Projekt: Demo Meter 1.2", "Fertig", "Flashen war erfolgreich"}},
      {"LANG=C without TARNOCK_LANG",
       nullptr,
       "C",
       {"Initialization", "Project: Demo Meter 1.2", "Done", "Flash was successful"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Environment environment(c.tarnockLang, c.lang);
    TempCwd cwd;
    const CliResult result = FlashSample(cwd, {});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(LinesAmong(result.out, c.lines), c.lines) << result.out;
  }
}

// The same run in English and in German: its JSON events are equal once their times are
// left out, and so are its rows in the record but for the times and ids of the run.
TEST(Language, JsonEventsAndRecordRowsAreEnglishInEveryLanguage) {
  struct Run {
    std::vector<nlohmann::json> events;
    std::vector<std::vector<std::string>> rows;
  };
  const auto run = [](const char* language) {
    const Environment environment(language, "C");
    TempCwd cwd;
    const CliResult result = FlashSample(cwd, {"--json", "--results", "runs.sqlite"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    Run done;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      nlohmann::json event = nlohmann::json::parse(line);
      event.erase("ms");
      event.erase("left_s");  // the time left follows the run's pace, and so the machine's load
      event.erase("port");  // each run has a simulator of its own
      done.events.push_back(event);
    }
    // Every column but the run's times, ids and port.
    const std::filesystem::path record = cwd.path() / "runs.sqlite";
    std::string columns;
    for (const auto& column : Query(record, "SELECT name FROM pragma_table_info('runs')")) {
      static const std::set<std::string> kOfTheRun = {"id",   "row_id", "started",   "ended",
                                                      "port", "by_id",  "duration_s"};
      if (!kOfTheRun.count(column[0])) columns += (columns.empty() ? "" : ", ") + column[0];
    }
    done.rows = Query(record, "SELECT " + columns + " FROM runs");
    return done;
  };
  const Run english = run("en");
  const Run german = run("de");
  ASSERT_FALSE(english.events.empty());
  EXPECT_EQ(german.events, english.events);
  ASSERT_EQ(english.rows.size(), 1u);
  EXPECT_NE(std::find(english.rows[0].begin(), english.rows[0].end(), "Flash was successful"),
            english.rows[0].end());
  EXPECT_EQ(german.rows, english.rows);
}

}  // namespace
}  // namespace tarnock::test
