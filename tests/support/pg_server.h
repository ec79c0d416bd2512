// A throwaway PostgreSQL server for tests: Debian's initdb and pg_ctl make a cluster in a temp
// folder and serve it on a Unix socket in that folder, as the user `postgres` when the tests run
// as root, since the server refuses to run as root. The folder is private, so without TCP the
// port number only names the socket and is free whatever it is. With TCP (for the Windows
// programs, which reach no Unix socket) it listens on 127.0.0.1 as well, on a port that was free,
// and with TLS it takes only TLS there, its certificate for "localhost" signed by a CA of its own.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_path.h"

namespace tarnock::test {

// How the server listens beside its socket folder.
enum class PgTcp { kNone, kPlain, kTls };

class PgServer {
 public:
  static constexpr const char* kUser = "tarnock";
  static constexpr const char* kPassword = "s3cret-Pw";

  // The folder of the installed server's programs (the newest version); empty when none is.
  static std::filesystem::path BinDir() {
    std::filesystem::path newest;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
      const auto bin = entry.path() / "bin";
      if (std::filesystem::exists(bin / "initdb") && std::filesystem::exists(bin / "pg_ctl") &&
          (newest.empty() || std::stoi(entry.path().filename().string()) >
                                 std::stoi(newest.parent_path().filename().string()))) {
        newest = bin;
      }
    }
    return newest;
  }

  // Makes the cluster, its user kUser with kPassword (password logins only) and starts it.
  explicit PgServer(PgTcp tcp = PgTcp::kNone) : tcp_(tcp) {
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    if (getuid() == 0) {
      const passwd* postgres = getpwnam("postgres");
      if (postgres == nullptr || chown(dir_.c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
        ADD_FAILURE() << "no user postgres to run the server as";
        return;
      }
    }
    std::ofstream(dir_ / "pw") << kPassword << "\n";
    if (getuid() == 0) chown((dir_ / "pw").c_str(), OwnerOf(dir_), static_cast<gid_t>(-1));
    EXPECT_EQ(Run({(BinDir() / "initdb").string(), "-D", (dir_ / "data").string(), "-U", kUser,
                   "--pwfile", (dir_ / "pw").string(), "--auth", "scram-sha-256", "-E", "UTF8",
                   "--no-sync"}),
              0);
    if (tcp_ == PgTcp::kTls) MakeCertificates();
    if (tcp_ == PgTcp::kNone) {
      Start();
      return;
    }
    // A port found free may be taken by another program before the server binds it: then
    // another one.
    for (int tries = 0; tries < kPortTries; ++tries) {
      port_ = std::to_string(FreePort());
      if (TryStart() || ReadLog().find("could not bind") == std::string::npos) break;
    }
    EXPECT_TRUE(std::filesystem::exists(dir_ / "data" / "postmaster.pid")) << ReadLog();
  }
  ~PgServer() {
    Stop();
    std::filesystem::remove_all(dir_);
  }
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  void Start() { ASSERT_TRUE(TryStart()) << ReadLog(); }
  // Starts the server; false when it did not start.
  bool TryStart() {
    std::string options = "-c unix_socket_directories=" + dir_.string() + " -p " + port_ +
                          " -c listen_addresses=" + (tcp_ == PgTcp::kNone ? "" : "127.0.0.1");
    if (tcp_ == PgTcp::kTls) {
      options += " -c ssl=on -c ssl_cert_file=" + (dir_ / "server.crt").string() +
                 " -c ssl_key_file=" + (dir_ / "server.key").string();
    }
    return Run({(BinDir() / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-l",
                (dir_ / "log").string(), "-w", "-o", options, "start"}) == 0;
  }
  // Stops at once, as a server that goes away does.
  void Stop() {
    if (std::filesystem::exists(dir_ / "data" / "postmaster.pid")) {
      Run({(BinDir() / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-m", "immediate", "-w",
           "stop"});
    }
  }

  // The server's URI for `user`, password included.
  std::string Uri(const std::string& user = kUser, const std::string& password = kPassword) const {
    return "postgresql://" + user + ":" + password + "@/postgres?host=" + dir_.string() +
           "&port=" + port_;
  }
  // The server's URI over TCP for kUser: with TLS, the name checked against its certificate
  // (sslmode=verify-full) and the CA's file as `ca` names it to the program that connects.
  std::string TcpUri(const std::string& ca = "") const {
    const std::string login = std::string(kUser) + ":" + kPassword;
    if (tcp_ == PgTcp::kTls) {
      return "postgresql://" + login + "@localhost:" + port_ +
             "/postgres?hostaddr=127.0.0.1&sslmode=verify-full&sslrootcert=" + ca;
    }
    return "postgresql://" + login + "@127.0.0.1:" + port_ + "/postgres?sslmode=disable";
  }
  // The CA's certificate, with TLS.
  std::filesystem::path CaFile() const { return dir_ / "ca.pem"; }

  // The rows of `sql` (statements of kUser's, the last one's rows) on the server, each column
  // as text ("NULL" for none).
  std::vector<std::vector<std::string>> Query(const std::string& sql) const {
    PGconn* conn = PQconnectdb(Uri().c_str());
    EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* result = PQexec(conn, sql.c_str());
    EXPECT_TRUE(PQresultStatus(result) == PGRES_TUPLES_OK ||
                PQresultStatus(result) == PGRES_COMMAND_OK)
        << PQerrorMessage(conn);
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < PQntuples(result); ++i) {
      auto& row = rows.emplace_back();
      for (int j = 0; j < PQnfields(result); ++j) {
        row.push_back(PQgetisnull(result, i, j) ? "NULL" : PQgetvalue(result, i, j));
      }
    }
    PQclear(result);
    PQfinish(conn);
    return rows;
  }

 private:
  static constexpr int kPortTries = 5;
  // A TCP port of 127.0.0.1 that no one listens on.
  static int FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
  }
  // The test CA and the server's key and certificate (for "localhost", signed by the CA); TCP
  // logins then take TLS only.
  void MakeCertificates() {
    const auto path = [this](const char* name) { return (dir_ / name).string(); };
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=Tarnock test CA", "-keyout", path("ca.key"), "-out",
         path("ca.pem")},
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-subj", "/CN=localhost", "-keyout", path("server.key"), "-out", path("server.csr")},
        {"openssl", "x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey",
         path("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", path("san"), "-out",
         path("server.crt")},
    };
    std::ofstream(dir_ / "san") << "subjectAltName=DNS:localhost\n";
    for (const auto& step : steps) ASSERT_EQ(Run(step, true), 0) << step[1];
    std::filesystem::permissions(dir_ / "server.key", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);
    const std::filesystem::path hba = dir_ / "data" / "pg_hba.conf";
    std::string rules = ReadText(hba);
    for (size_t at = 0; (at = rules.find("\nhost ", at)) != std::string::npos; ++at) {
      rules.replace(at, 6, "\nhostssl");
    }
    std::ofstream(hba) << rules;
  }
  static std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  static uid_t OwnerOf(const std::filesystem::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_uid : 0;
  }
  // Runs `args` to its end, as the owner of the folder; its exit status. `quiet`: its
  // diagnostics go nowhere too.
  int Run(std::vector<std::string> args, bool quiet = false) const {
    if (getuid() == 0) args.insert(args.begin(), {"runuser", "-u", "postgres", "--"});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      // The server's output goes to its log; the test's output stays the test's.
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      if (quiet) dup2(null, STDERR_FILENO);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string ReadLog() const { return ReadText(dir_ / "log"); }

  std::filesystem::path dir_ = MakeTempDir("tarnock-pg");
  const PgTcp tcp_;
  std::string port_ = "5432";
};

// Skips the test when no PostgreSQL server is installed to start.
#define SKIP_WITHOUT_POSTGRESQL()                                              \
  if (::tarnock::test::PgServer::BinDir().empty()) {                           \
    GTEST_SKIP() << "no PostgreSQL server programs under /usr/lib/postgresql"; \
  }

}  // namespace tarnock::test
