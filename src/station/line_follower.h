// A station that follows its line: it flashes the line's newest release, checked exactly as a
// flash file of its own, switches to a newer one only between devices, and keeps flashing the
// last release it verified from a copy in its folder while the server is away.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "record/releases.h"
#include "signature/trust.h"

namespace tarnock {

// What the station flashes now.
struct LineState {
  std::string line;
  // The release's file as every run takes it, checked already; nullptr: the station flashes
  // nothing, `why` says why.
  std::shared_ptr<const FlashFile> file;
  Release release;        // without its bytes; id 0 when there is none
  bool fromCopy = false;  // taken from the station's copy while the server is away
  // English: why nothing is flashed, why the copy is used, or what keeps the copy from being
  // written; empty while all is well.
  std::string why;
  // "Line L: flashing release 2 (Meter 2, SHA-256 ...)", or why nothing: English, for people.
  std::string Text() const;
};

// The copy of `line`'s release in the station's folder `folder`.
std::filesystem::path ReleaseCopyPath(const std::filesystem::path& folder, const std::string& line);

class LineFollower {
 public:
  // Follows `line` through `feed`, checking every release under `keys`; the copy lives at
  // `copy`. `changed` hears every new state, from the constructor's thread at first, then from
  // the follower's.
  LineFollower(std::unique_ptr<ReleaseFeed> feed, std::string line, TrustedKeys keys,
               std::filesystem::path copy, std::function<void(const LineState&)> changed);
  ~LineFollower();
  LineFollower(const LineFollower&) = delete;
  LineFollower& operator=(const LineFollower&) = delete;

  // The state a run that starts now takes, and keeps until it ends.
  std::shared_ptr<const LineState> Current();

 private:
  void Follow();
  void Refresh();
  void Set(std::shared_ptr<const LineState> state);
  // The state that the release `release`, from the server or the copy, makes: its bytes
  // through the gate, as the SHA-256 the release names.
  std::shared_ptr<LineState> Take(const Release& release, bool fromCopy) const;
  // The state while the server is away: the copy of the release the server named last, or
  // nothing; when it named none since the start, whatever verified copy there is.
  std::shared_ptr<const LineState> AwayState() const;
  std::shared_ptr<const LineState> LoadCopy() const;
  // A state that flashes nothing, for `why`.
  std::shared_ptr<LineState> Nothing(const std::string& why) const;
  // Writes `release` as the copy: empty, or why it cannot.
  std::string WriteCopy(const Release& release) const;
  void RemoveCopy() const;

  const std::unique_ptr<ReleaseFeed> feed_;
  const std::string line_;
  const TrustedKeys keys_;
  const std::filesystem::path copy_;
  const std::function<void(const LineState&)> changed_;
  std::mutex mutex_;
  std::shared_ptr<const LineState> current_;
  // Only the follower's thread touches these after the constructor.
  bool away_ = false;
  // The release the server named as the newest when it last answered (0: none); nothing
  // before it answered.
  std::optional<int64_t> named_;
  // Why the station holds no copy of that release (it could not be written, or the release is
  // refused); empty when it does.
  std::string uncopied_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tarnock
