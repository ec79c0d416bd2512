// The record of runs on a PostgreSQL server. A row is committed to the outbox first, so a
// server that is away costs a run nothing; a thread of the store's sends what waits after each
// row and, while rows wait, again now and then. Each row is sent once: the server keeps the
// station-made row_id unique and skips a row it has (ON CONFLICT DO NOTHING), so a row sent
// again after a crash between the server's commit and the outbox's mark is not doubled.
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "record/results_server.h"
#include "record/results_sqlite.h"
#include "record/server_tables.h"

namespace tarnock {
namespace {

using server::Connection;

// While rows wait, the first retry after a failed attempt, and the longest pause between
// retries: each failure doubles the pause, so a server away for hours costs next to nothing.
constexpr std::chrono::seconds kFirstRetry{10};
constexpr std::chrono::seconds kLongestRetry{300};
// Rows read from the outbox at a time.
constexpr size_t kBatch = 100;

// A row's texts begin with its row_id, by which the outbox marks the row sent.
static_assert(!Carried(kRecordColumns[0]) && kRecordColumns[1].source == ColumnSource::kNewRowId);

std::string Runs(int64_t count) { return std::to_string(count) + (count == 1 ? " run" : " runs"); }

// `text` with every byte but letters, digits, "-._~" and those of `keep` as %XX, so that a
// field shown in a URI reads as that field.
std::string Escaped(const std::string& text, const char* keep) {
  std::string escaped;
  for (const char c : text) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) ||
                       (c != '\0' && (std::strchr("-._~", c) || std::strchr(keep, c)));
    if (plain) {
      escaped += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      escaped += hex;
    }
  }
  return escaped;
}

// The parts of a comma-separated list of libpq's (hosts, ports), empty parts kept.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts(1);
  for (const char c : list) {
    if (c == ',') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// Whether `host` can stand in a URI's authority as it is: a name, or an address (in brackets).
bool IsAuthorityHost(const std::string& host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
           c == ':';
  });
}

class ServerStore final : public ResultStore {
 public:
  ServerStore(std::string uri, std::unique_ptr<SqliteRecord> outbox)
      : uri_(std::move(uri)), shown_(ShownTarget(uri_)), outbox_(std::move(outbox)) {
    // Rows left by an earlier session go as soon as the server answers.
    wake_ = outbox_->CountUnsent() > 0;
    sender_ = std::thread([this] { SendLoop(); });
  }
  ~ServerStore() override { StopSender(); }

  bool Add(const RunRecord& row, std::string& error) override {
    if (!outbox_->Add(row, error)) {
      error = "its outbox " + std::string(kDefaultRecordFile) + ": " + error;
      return false;
    }
    {
      const std::lock_guard lock(mutex_);
      wake_ = true;
    }
    changed_.notify_all();
    return true;
  }

  bool HasPassed(const std::string& usbSerial, const std::string& station) override {
    return outbox_->HasPassed(usbSerial, station);
  }

  void Notify(std::function<void(const std::string&)> say) override {
    const std::lock_guard lock(mutex_);
    say_ = std::move(say);
    // News from before anyone listened, such as a server away at the start.
    if (!unsaid_.empty()) say_(std::exchange(unsaid_, {}));
  }

  std::string Finish() override {
    StopSender();
    if (outbox_->CountUnsent() > 0) Attempt();
    const int64_t left = outbox_->CountUnsent();
    const std::lock_guard lock(mutex_);
    say_ = nullptr;
    if (left == 0) return "Every run is on the record server " + shown_ + ".";
    return Runs(left) + " not sent to the record server " + shown_ + " wait in " +
           kDefaultRecordFile + "; they go when tarnock-cli next records to it from this folder.";
  }

 private:
  void StopSender() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (sender_.joinable()) sender_.join();
  }

  // Sleeps until a row comes or, while rows wait, until the next retry.
  void SendLoop() {
    std::unique_lock lock(mutex_);
    auto pause = kFirstRetry;
    while (!stop_) {
      const auto woken = [this] { return wake_ || stop_; };
      if (waiting_) {
        changed_.wait_for(lock, pause, woken);
      } else {
        changed_.wait(lock, woken);
      }
      if (stop_) break;
      wake_ = false;
      lock.unlock();
      const bool sent = Attempt();
      lock.lock();
      pause = sent ? kFirstRetry : std::min(pause * 2, kLongestRetry);
    }
  }

  // Sends every waiting row and says what changed; true when none is left.
  bool Attempt() {
    std::string error;
    bool reached = false;
    const bool ok = SendWaiting(reached, error);
    const int64_t left = outbox_->CountUnsent();
    std::string news;
    if (!ok && (!away_ || left != leftWhenAway_)) {
      news = (reached ? "The record server " + shown_ + " did not take the runs: "
                      : "The record server " + shown_ + " could not be reached: ") +
             error + "; " + Runs(left) + " wait in " + kDefaultRecordFile + ".";
    } else if (ok && away_) {
      news = "The record server " + shown_ + " answers again; every waiting run is sent.";
    }
    away_ = !ok;
    leftWhenAway_ = left;
    const std::lock_guard lock(mutex_);
    waiting_ = left != 0;
    if (say_ && !news.empty()) {
      say_(news);
    } else if (!news.empty()) {
      unsaid_ = news;
    }
    return ok && left == 0;
  }

  // Sends the outbox's rows, oldest first, each marked sent once the server has committed
  // it. `reached`: whether the server answered at all.
  bool SendWaiting(bool& reached, std::string& error) {
    Connection server(uri_);
    if (!server.Ok(error)) return false;
    reached = true;
    if (!server::MakeTables(server, error)) return false;
    std::string values;
    int carried = 0;
    for (const RecordColumn& column : kRecordColumns) {
      if (Carried(column)) values += (values.empty() ? "$" : ", $") + std::to_string(++carried);
    }
    const std::string insert = "INSERT INTO runs (" + RecordColumnList() + ") VALUES (" + values +
                               ") ON CONFLICT (row_id) DO NOTHING";
    for (std::vector<RowTexts> rows; outbox_->Unsent(kBatch, rows, error) && !rows.empty();) {
      for (const RowTexts& row : rows) {
        if (!server.Exec(insert.c_str(), row, error) || !outbox_->MarkSent(*row[0], error)) {
          return false;
        }
      }
      if (rows.size() < kBatch) return true;
    }
    return error.empty();
  }

  const std::string uri_;
  const std::string shown_;
  const std::unique_ptr<SqliteRecord> outbox_;
  // The sender's state, under mutex_ where both threads see it.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void(const std::string&)> say_;
  std::string unsaid_;
  bool wake_ = false;
  bool waiting_ = false;
  bool stop_ = false;
  // Only Attempt touches these, on one thread at a time.
  bool away_ = false;
  int64_t leftWhenAway_ = 0;
  std::thread sender_;
};

}  // namespace

bool ReadServerRows(const std::string& uri, const RecordRange& range, std::vector<RowTexts>& rows,
                    std::string& error) {
  Connection server(uri);
  if (!server.Ok(error) || !server::ReadableTables(server, error)) return false;
  const std::string select =
      "SELECT " + server::AsRecordTime("started") + ", " + kReadColumnsAfterStarted +
      " FROM runs WHERE ($1::timestamptz IS NULL OR started >= $1::timestamptz) AND "
      "($2::timestamptz IS NULL OR started < $2::timestamptz) ORDER BY started, id";
  return server.Exec(select.c_str(), {TextOrNone(range.since), TextOrNone(range.until)}, error,
                     &rows);
}

std::string ShownServerUri(const std::string& uri) {
  const std::string scheme = uri.substr(0, uri.find("://") + 3);
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(uri.c_str(), &parseError);
  // libpq's reason may quote the URI, password and all.
  PQfreemem(parseError);
  if (!options) return scheme + "...";
  std::string user, dbname;
  std::vector<std::string> hosts, ports;
  std::vector<std::pair<std::string, std::string>> query;  // in libpq's order of its fields
  for (const PQconninfoOption* option = options; option->keyword; ++option) {
    const std::string key = option->keyword;
    if (!option->val || std::string(option->dispchar).find('*') != std::string::npos) continue;
    if (key == "user") {
      user = option->val;
    } else if (key == "dbname") {
      dbname = option->val;
    } else {
      if (key == "host") hosts = Split(option->val);
      if (key == "port") ports = Split(option->val);
      query.emplace_back(key, option->val);
    }
  }
  PQconninfoFree(options);
  // Hosts with their ports go into the authority when each is a name or an address there (not a
  // socket folder) and the ports pair with them; else both stay in the query.
  std::string authority = user.empty() ? "" : Escaped(user, "") + "@";
  const bool pairedPorts = ports.empty() || ports.size() == hosts.size();
  if (!hosts.empty() && pairedPorts && std::all_of(hosts.begin(), hosts.end(), IsAuthorityHost)) {
    for (size_t i = 0; i < hosts.size(); ++i) {
      const bool address = hosts[i].find(':') != std::string::npos;
      authority += (i > 0 ? "," : "") + (address ? "[" + hosts[i] + "]" : hosts[i]);
      if (!ports.empty() && !ports[i].empty()) authority += ":" + ports[i];
    }
    std::erase_if(query,
                  [](const auto& field) { return field.first == "host" || field.first == "port"; });
  }
  std::string shown = scheme + authority;
  if (!dbname.empty()) shown += "/" + Escaped(dbname, "");
  for (size_t i = 0; i < query.size(); ++i) {
    shown += (i == 0 ? "?" : "&") + query[i].first + "=" + Escaped(query[i].second, "/:,");
  }
  return shown;
}

std::unique_ptr<ResultStore> OpenServerStore(const std::string& uri, std::string& error) {
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(uri.c_str(), &parseError);
  PQconninfoFree(options);
  if (!options) {
    // libpq's reason may quote the URI, password and all.
    PQfreemem(parseError);
    error = "not a PostgreSQL URI libpq can read";
    return nullptr;
  }
  auto outbox = SqliteRecord::Open(kDefaultRecordFile, error);
  if (!outbox) {
    error = "its outbox " + std::string(kDefaultRecordFile) + ": " + error;
    return nullptr;
  }
  return std::make_unique<ServerStore>(uri, std::move(outbox));
}

}  // namespace tarnock
