// The same fixture on a real PostgreSQL server gives the same report as the file, and a server
// that cannot be read ends the report with 4, naming the server without its password.
#include <gtest/gtest.h>

#include "record/run_record.h"
#include "report_fixture.h"
#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/pg_server.h"
#include "support/temp_path.h"

namespace tarnock::test {
namespace {

TEST(ServerReportTest, ServerAndFileGiveTheSameReport) {
  SKIP_WITHOUT_POSTGRESQL();
  PgServer server;
  TempCwd cwd;  // the server's outbox goes here
  // Asked before anything is stored: the server answers but holds no record, which ends with 4
  // just as an unreachable one does below.
  const CliResult empty = RunCli({"--report", "--results", server.Uri()}, cwd.path());
  EXPECT_EQ(empty.status, 4);
  EXPECT_EQ(empty.err, "tarnock-cli: cannot read the record " + ShownTarget(server.Uri()) +
                           ": it holds no record of runs\n");
  {
    std::string error;
    auto store = OpenResultStore(server.Uri(), error);
    ASSERT_TRUE(store) << error;
    AddFixture(*store);
    // Makes sure that no run is still waiting in the outbox; a report from the server would
    // otherwise lack runs that the file has.
    ASSERT_EQ(store->Finish(),
              "Every run is on the record server " + ShownTarget(server.Uri()) + ".");
    auto file = OpenResultStore("line.sqlite", error);
    ASSERT_TRUE(file) << error;
    AddFixture(*file);
  }
  // The last range has a run on each bound: the one at 09:20 is in, the one at 08:31 is out. That
  // cuts S05 off after its first attempt, so a device seen only in part is compared as well.
  const std::vector<std::string> ranges[] = {
      {},
      {"--since", "2026-12-17Z", "--until", "2026-12-17Z"},
      {"--since", "2026-12-16T09:20Z", "--until", "2026-12-17T08:31Z"},
  };
  for (const auto& range : ranges) {
    for (const bool json : {true, false}) {
      SCOPED_TRACE(testing::PrintToString(range) + (json ? " --json" : ""));
      std::vector<std::string> args = range;
      args.insert(args.begin(), "--report");
      if (json) args.push_back("--json");
      auto onServer = args, inFile = args;
      onServer.insert(onServer.end(), {"--results", server.Uri()});
      inFile.insert(inFile.end(), {"--results", "line.sqlite"});
      const CliResult fromServer = RunCli(onServer, cwd.path());
      const CliResult fromFile = RunCli(inFile, cwd.path());
      EXPECT_EQ(fromServer.status, 0) << fromServer.err;
      EXPECT_EQ(fromServer.err, "");
      // The JSON form has this key in quotes and the table does not, so this shows that --json
      // took effect and both forms are compared.
      EXPECT_EQ(fromFile.out.find("\"passed\"") != std::string::npos, json);
      EXPECT_EQ(fromServer.out, fromFile.out);
    }
  }
  server.Stop();
  const CliResult away = RunCli({"--report", "--results", server.Uri()}, cwd.path());
  EXPECT_EQ(away.status, 4);
  // Only the start is compared, as the rest is the client library's own wording; the password is
  // then searched for in the whole message.
  EXPECT_EQ(away.err.rfind("tarnock-cli: cannot read the record " + ShownTarget(server.Uri()) +
                               ": connection to server on socket",
                           0),
            0u)
      << away.err;
  EXPECT_EQ(away.err.find(PgServer::kPassword), std::string::npos);
}

}  // namespace
}  // namespace tarnock::test
