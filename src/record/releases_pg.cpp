// A line's releases in the server's table releases. Publishing and withdrawing tell the
// stations through NOTIFY; a station's feed LISTENs and asks again when told, or after a
// while in case the news was lost.
#include <chrono>
#include <memory>
#include <thread>

#include "record/releases.h"
#include "record/server_tables.h"

namespace tarnock {
namespace {

using server::Connection;

// A release's fields as SELECT lists them, in the order FromRow reads them.
constexpr const char* kReleaseFields =
    "id, line, file_name, sha256, project, signer, trusted_comment, published_by, "
    "published_from, to_char(published_at AT TIME ZONE 'UTC', "
    "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), withdrawn_by, to_char(withdrawn_at AT TIME ZONE "
    "'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
// After kReleaseFields, for a release with its bytes.
constexpr const char* kReleaseBytes = ", encode(file, 'hex'), encode(signature, 'hex')";

// Bytes as bytea's hex input, "\x..." (the statements pass every value as text).
std::string ByteaText(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "\\x";
  text.reserve(2 + bytes.size() * 2);
  for (const char c : bytes) {
    // The cast keeps a byte above 127 from becoming a negative index; byte 0xAB gives "ab".
    text += kDigits[static_cast<unsigned char>(c) >> 4];
    text += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return text;
}

// The bytes that encode(..., 'hex') wrote.
std::string FromHex(const std::string& hex) {
  // Takes lower-case digits only, which is what encode writes: "4f" becomes 4 * 16 + 15 = 79.
  const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string bytes(hex.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
  }
  return bytes;
}

// Reads by position, so the order here and in kReleaseFields must change together. NULL becomes an
// empty text, which is how a release that is not withdrawn gets its empty withdrawnAt.
Release FromRow(const RowTexts& row) {
  const auto text = [&](size_t i) { return row.at(i).value_or(""); };
  Release release;
  release.id = std::stoll(text(0));
  release.line = text(1);
  release.fileName = text(2);
  release.sha256 = text(3);
  release.project = text(4);
  release.signer = text(5);
  release.trustedComment = text(6);
  release.publishedBy = text(7);
  release.publishedFrom = text(8);
  release.publishedAt = text(9);
  release.withdrawnBy = text(10);
  release.withdrawnAt = text(11);
  // Twelve columns come from kReleaseFields alone; more are there only when kReleaseBytes was
  // appended. A NULL signature stays nullopt, apart from a signature file that is empty.
  if (row.size() > 12) {
    release.bytes = FromHex(text(12));
    if (row.at(13)) release.signature = FromHex(*row[13]);
  }
  return release;
}

// A connection to `uri` with the tables of this version; false with the reason.
bool Reach(Connection& server, std::string& error) {
  // The tables are made only on a connection that is up. Listing and the feed pass through here
  // too, so they also need a user for whom MakeTables succeeds.
  return server.Ok(error) && server::MakeTables(server, error);
}

// Stores an unknown value as NULL; FromRow turns it back into an empty text.
std::optional<std::string> OrNull(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Newest is the only method that connects, and a failure in either method drops the connection. A
// caller therefore alternates the two: Newest to ask, then Wait until it is worth asking again.
class ServerFeed final : public ReleaseFeed {
 public:
  ServerFeed(std::string uri, std::string line) : uri_(std::move(uri)), line_(std::move(line)) {}

  Answer Newest(Release& release, std::string& error) override {
    if (!server_) {
      server_ = std::make_unique<Connection>(uri_);
      // LISTEN comes before the first SELECT, so a release published between the two still brings
      // a notice. It belongs to the session, so each new connection has to repeat it.
      if (!Reach(*server_, error) ||
          !server_->Exec((std::string("LISTEN ") + server::kReleasesChannel).c_str(), {}, error)) {
        server_.reset();
        return Answer::kAway;
      }
    }
    std::vector<RowTexts> rows;
    // A withdrawn release is not filtered out: with releases 7 and 8 of which 8 is withdrawn, the
    // answer is kNone with 8, and the line does not fall back to 7.
    const std::string select = std::string("SELECT ") + kReleaseFields + kReleaseBytes +
                               " FROM releases WHERE line = $1 ORDER BY id DESC LIMIT 1";
    if (!server_->Exec(select.c_str(), {line_}, error, &rows)) {
      server_.reset();
      return Answer::kAway;
    }
    // A line without releases gives a default Release, whose id 0 makes the answer kNone.
    release = rows.empty() ? Release{} : FromRow(rows[0]);
    return release.id != 0 && release.withdrawnAt.empty() ? Answer::kRelease : Answer::kNone;
  }

  // True means only that asking again is worthwhile: the channel is shared by all lines, and the
  // notice's line is not compared with line_.
  bool Wait(int ms) override {
    bool broken = false;
    if (server_ && server_->WaitForNotice(ms, broken)) return true;
    if (broken) {
      server_.reset();
      return true;  // asked again at once: that says the server is away
    }
    // Without a connection there is nothing to wait on; the sleep keeps a caller's loop from
    // trying to connect without pause.
    if (!server_) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
  }

 private:
  const std::string uri_;
  const std::string line_;
  // Null before the first Newest and after a failure.
  std::unique_ptr<Connection> server_;
};

}  // namespace

// Changes `release` only at the very end, so a failed call leaves the caller's bytes and signature
// in place.
bool PublishRelease(const std::string& uri, Release& release, std::string& error) {
  Connection server(uri);
  if (!Reach(server, error)) return false;
  std::vector<RowTexts> rows;
  // One transaction: the stations hear of the release once it is there.
  const bool ok =
      server.Exec("BEGIN", {}, error) &&
      server.Exec(
          "INSERT INTO releases (line, file_name, file, signature, sha256, project, "
          "signer, trusted_comment, published_from) VALUES ($1, $2, $3::bytea, "
          "$4::bytea, $5, $6, $7, $8, $9) RETURNING id",
          {release.line, release.fileName, ByteaText(release.bytes),
           release.signature ? std::optional(ByteaText(*release.signature)) : std::nullopt,
           release.sha256, OrNull(release.project), OrNull(release.signer),
           OrNull(release.trustedComment), OrNull(release.publishedFrom)},
          error, &rows) &&
      server.Exec("SELECT pg_notify($1, $2)", {server::kReleasesChannel, release.line}, error) &&
      server.Exec("COMMIT", {}, error);
  if (!ok) return false;
  // Reads the row back for what the INSERT did not supply, such as published_by and published_at.
  std::vector<RowTexts> stored;
  if (!server.Exec(
          (std::string("SELECT ") + kReleaseFields + " FROM releases WHERE id = $1").c_str(),
          {rows.at(0).at(0)}, error, &stored)) {
    return false;
  }
  // The row was read without kReleaseBytes, so the file and signature are moved over from the
  // caller's release before it is replaced.
  Release published = FromRow(stored.at(0));
  published.bytes = std::move(release.bytes);
  published.signature = std::move(release.signature);
  release = std::move(published);
  return true;
}

bool ListReleases(const std::string& uri, const std::string& line, std::vector<Release>& releases,
                  std::string& error) {
  Connection server(uri);
  if (!Reach(server, error)) return false;
  std::vector<RowTexts> rows;
  if (!server.Exec((std::string("SELECT ") + kReleaseFields +
                    " FROM releases WHERE line = $1 ORDER BY id DESC")
                       .c_str(),
                   {line}, error, &rows)) {
    return false;
  }
  // Cleared only once the query has succeeded, so a failure keeps the caller's earlier list.
  releases.clear();
  for (const RowTexts& row : rows) releases.push_back(FromRow(row));
  return true;
}

// Checks and updates in one transaction; a return before COMMIT leaves the release as it was and
// tells no station.
bool WithdrawRelease(const std::string& uri, int64_t id, Release& release, std::string& error) {
  Connection server(uri);
  if (!Reach(server, error)) return false;
  std::vector<RowTexts> rows;
  const std::string number = std::to_string(id);
  // FOR UPDATE locks the row until the transaction ends. Of two withdrawals at once, the second
  // waits, then sees the first one's withdrawn_at and is refused below, so the first time and user
  // are kept.
  if (!server.Exec("BEGIN", {}, error) || !server.Exec((std::string("SELECT ") + kReleaseFields +
                                                        " FROM releases WHERE id = $1 FOR UPDATE")
                                                           .c_str(),
                                                       {number}, error, &rows)) {
    return false;
  }
  if (rows.empty()) {
    error = "there is no release " + number;
    return false;
  }
  // Set before the check, so a caller refused because of an earlier withdrawal still gets that
  // release's fields.
  release = FromRow(rows[0]);
  if (!release.withdrawnAt.empty()) {
    error = "release " + number + " was withdrawn before, at " + release.withdrawnAt + " by " +
            release.withdrawnBy;
    return false;
  }
  rows.clear();
  // RETURNING gives the row with its new withdrawal fields, so no second SELECT is needed. The
  // notice goes out with the COMMIT, when a station that asks again can already see the change.
  if (!server.Exec((std::string("UPDATE releases SET withdrawn_at = now(), withdrawn_by = "
                                "session_user WHERE id = $1 RETURNING ") +
                    kReleaseFields)
                       .c_str(),
                   {number}, error, &rows) ||
      !server.Exec("SELECT pg_notify($1, $2)", {server::kReleasesChannel, release.line}, error) ||
      !server.Exec("COMMIT", {}, error)) {
    return false;
  }
  release = FromRow(rows.at(0));
  return true;
}

// Does not connect yet, so an unreachable server first shows as kAway from Newest.
std::unique_ptr<ReleaseFeed> OpenReleaseFeed(const std::string& uri, const std::string& line) {
  return std::make_unique<ServerFeed>(uri, line);
}

}  // namespace tarnock
