// A line's releases on the record's server: a flash file and its signature file, published
// once, which every station of the line follows. The server is only a way in: a station checks
// a release exactly as it checks a file of its own before it flashes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnock {

struct Release {
  int64_t id = 0;
  std::string line;
  std::string fileName;  // the name it was published under, e.g. FLASH.DAT
  std::string sha256;    // of `bytes`, 64 lower-case hex digits
  std::string project;   // UTF-8
  std::string signer;    // the key id that verified its signature; empty: none did
  std::string trustedComment;
  std::string publishedBy;               // the server's user who published it
  std::string publishedFrom;             // the host it was published from
  std::string publishedAt;               // UTC, as the record writes times
  std::string withdrawnBy, withdrawnAt;  // empty while it is not withdrawn
  // The file and its signature file; left empty by ListReleases.
  std::string bytes;
  std::optional<std::string> signature;
};

// Whether `name` can name a line: 1 to 64 letters, digits, '.', '_' or '-', not starting with
// '.', so that it can also name a station's copy of the line's release.
bool IsLineName(const std::string& name);

// Stores `release` (line, file name, bytes, signature, digest, project, signer, trusted
// comment, published_from) on the server at `uri`, making or upgrading its tables, and tells
// the line's stations. Sets its id, publishedBy and publishedAt. False with the reason.
bool PublishRelease(const std::string& uri, Release& release, std::string& error);

// The releases of `line`, newest first, without their bytes. False with the reason.
bool ListReleases(const std::string& uri, const std::string& line, std::vector<Release>& releases,
                  std::string& error);

// Withdraws release `id` and tells its line's stations; `release` := the release as it now
// stands. False with the reason: the server's, or there is no release `id`, or it was withdrawn
// before.
bool WithdrawRelease(const std::string& uri, int64_t id, Release& release, std::string& error);

// A station's view of its line on the server: one connection that listens for news of the line
// and is made again when it breaks.
class ReleaseFeed {
 public:
  enum class Answer {
    kRelease,  // the newest release, not withdrawn
    kNone,     // the line has no release, or its newest one is withdrawn (`release` says which)
    kAway,     // the server could not be asked
  };
  virtual ~ReleaseFeed() = default;
  // The newest release of the line with its bytes. With kNone, `release` is the withdrawn one,
  // or id 0 when the line has none; with kAway, `error` says why.
  virtual Answer Newest(Release& release, std::string& error) = 0;
  // Waits up to `ms` for the server to tell of news of a line: true when it did. While the
  // server is away it waits all of `ms`.
  virtual bool Wait(int ms) = 0;
};

// The feed of `line` on the server at `uri`.
std::unique_ptr<ReleaseFeed> OpenReleaseFeed(const std::string& uri, const std::string& line);

}  // namespace tarnock
