/*
 * Keeps one current answer to what a line flashes: a LineState that is replaced as a whole, not
 * changed, once it is set. The constructor makes the first one on its caller's thread; after that
 * a thread waits for news and calls Refresh, which asks the server. A release goes through the
 * gate in Take and then to disk, an answer of none deletes the copy, and with the server away
 * AwayState decides whether the copy may be used. Readers share only current_, under mutex_.
 */
#include "station/line_follower.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/translate.h"
#include "image/flash_gate.h"
#include "image/results.h"
#include "station/release_copy.h"
#include "vcl/codepage.h"

namespace tarnock {
namespace {

namespace fs = std::filesystem;

// How often the station asks the server even without news: the fallback should a
// notification be lost, and the pace of its attempts while the server is away.
constexpr std::chrono::milliseconds kPoll{5000};
// How often the follower looks for its stop while it waits.
constexpr int kWaitSliceMs = 250;

}  // namespace

// A file from the server has a `why` only when its copy could not be written; a file from the copy
// has one in any case, since Refresh puts the server's absence there.
std::string LineState::Text() const {
  const std::string id = std::to_string(release.id);
  if (file && !fromCopy) {
    if (why.empty()) {
      return Format("Line %s: flashing release %s (%s, SHA-256 %s)",
                    {line, id, release.project, release.sha256});
    }
    return Format("Line %s: flashing release %s (%s, SHA-256 %s); %s",
                  {line, id, release.project, release.sha256, why});
  }
  if (file)
    return Format("Line %s: flashing release %s from its verified copy; %s", {line, id, why});
  return Format("Line %s: flashing nothing: %s", {line, why});
}

fs::path ReleaseCopyPath(const fs::path& folder, const std::string& line) {
  return folder / ("tarnock-release-" + line + ".copy");
}

LineFollower::LineFollower(std::unique_ptr<ReleaseFeed> feed, std::string line, TrustedKeys keys,
                           fs::path copy, std::function<void(const LineState&)> changed)
    : feed_(std::move(feed)),
      line_(std::move(line)),
      keys_(std::move(keys)),
      copy_(std::move(copy)),
      changed_(std::move(changed)) {
  // Done before the thread exists: Current has a state to return once the constructor is through,
  // and no two threads touch away_, named_ and uncopied_.
  Refresh();
  thread_ = std::thread([this] { Follow(); });
}

LineFollower::~LineFollower() {
  stop_.store(true);
  thread_.join();
}

// A run holds its state by this pointer, so a release set meanwhile leaves the run's file alive
// and unchanged.
std::shared_ptr<const LineState> LineFollower::Current() {
  const std::lock_guard lock(mutex_);
  return current_;
}

void LineFollower::Follow() {
  while (!stop_.load()) {
    const auto until = std::chrono::steady_clock::now() + kPoll;
    bool news = false;
    // The 5000 ms are waited in slices of 250 ms, about 20 of them, so that a stop is seen soon.
    // News ends the wait early; without news the deadline still leads to a Refresh.
    while (!stop_.load() && !news && std::chrono::steady_clock::now() < until) {
      news = feed_->Wait(kWaitSliceMs);
    }
    if (!stop_.load()) Refresh();
  }
}

void LineFollower::Refresh() {
  Release release;
  std::string error;
  const std::shared_ptr<const LineState> now = Current();
  switch (feed_->Newest(release, error)) {
    case ReleaseFeed::Answer::kRelease: {
      away_ = false;
      // A release already taken from the server, refused ones included, is not judged again. A
      // state made while the server was away does not match: it is marked fromCopy or has id 0.
      if (now && !now->fromCopy && now->release.id == release.id) return;
      named_ = release.id;
      auto state = Take(release, false);
      // Both failures leave a reason here. If release 8 is refused while the copy holds 7, the
      // copy goes, and AwayState later answers with this reason instead of flashing 7.
      uncopied_ = state->file ? WriteCopy(release) : state->why;
      if (!uncopied_.empty()) {
        // No other release may stand in for this one while the server is away.
        RemoveCopy();
        // The release can still be flashed now, so its state keeps the file and only gains a
        // warning. The bare reason goes into that text first, then uncopied_ is reworded for the
        // time when the server is away.
        if (state->file) {
          state->why = Format(
              "its copy %s cannot be written (%s), so the station cannot go on with it while "
              "the server is away",
              {copy_.string(), uncopied_});
          uncopied_ = Format("the copy %s of release %s could not be written: %s",
                             {copy_.string(), std::to_string(release.id), uncopied_});
        }
      }
      Set(std::move(state));
      return;
    }
    case ReleaseFeed::Answer::kNone: {
      away_ = false;
      // Zero is a value here, unlike an empty optional: AwayState then refuses a copy with any
      // other id, even if the removal below failed.
      named_ = 0;
      uncopied_.clear();
      // A withdrawn release must not come back from the copy while the server is away.
      RemoveCopy();
      auto state = std::make_shared<LineState>();
      state->line = line_;
      state->release = release;
      state->why =
          release.id == 0
              ? Format("line %s has no release; nothing is flashed until one is published", {line_})
              : Format(
                    "release %s was withdrawn at %s by %s; nothing is flashed until a "
                    "release is published",
                    {std::to_string(release.id), release.withdrawnAt, release.withdrawnBy});
      // The server gives this answer at each poll; listeners hear it again only when the text
      // differs.
      if (now && !now->file && !now->fromCopy && now->why == state->why) return;
      Set(std::move(state));
      return;
    }
    case ReleaseFeed::Answer::kAway:
      // Only the first failed attempt in a row makes a state, so the copy is not read and checked
      // again at each poll.
      if (away_ && now) return;
      away_ = true;
      const std::string server = Format("the record server cannot be reached: %s", {error});
      auto shown = std::make_shared<LineState>(*AwayState());
      // With a usable copy AwayState gives no reason, and the server's error stands alone;
      // otherwise the reason follows it after a semicolon.
      shown->why = shown->why.empty() ? server : server + "; " + shown->why;
      Set(std::move(shown));
      return;
  }
}

std::shared_ptr<const LineState> LineFollower::AwayState() const {
  if (named_ && !uncopied_.empty()) return Nothing(uncopied_);
  auto state = LoadCopy();
  // Only the release the server named last may go on: never an older one.
  if (state->file && named_ && state->release.id != *named_) {
    return Nothing(Format(
        "the copy %s is refused: it holds release %s, which the server no longer names as the "
        "newest",
        {copy_.string(), std::to_string(state->release.id)}));
  }
  return state;
}

std::shared_ptr<LineState> LineFollower::Nothing(const std::string& why) const {
  auto state = std::make_shared<LineState>();
  state->line = line_;
  state->why = why;
  return state;
}

void LineFollower::Set(std::shared_ptr<const LineState> state) {
  {
    const std::lock_guard lock(mutex_);
    current_ = state;
  }
  // Called without the lock, so a listener may call Current, which already returns this state.
  changed_(*state);
}

std::shared_ptr<LineState> LineFollower::Take(const Release& release, bool fromCopy) const {
  auto state = std::make_shared<LineState>();
  state->line = line_;
  state->fromCopy = fromCopy;
  state->release = release;
  // The bytes and signature live on in `file` alone; the state keeps just the fields that describe
  // the release.
  state->release.bytes.clear();
  state->release.signature.reset();
  auto file = std::make_shared<FlashFile>();
  file->path = release.fileName;
  file->bytes = release.bytes;
  file->signaturePath = SignaturePath(release.fileName);
  file->signature = release.signature;
  // Judged as a station judges a file of its own, and as the bytes the server named.
  const auto image = std::make_unique<FlashImage>();
  const FileVerdict verdict = PassGate(file.get(), keys_, *image, release.sha256);
  if (!verdict.Passed()) {
    const std::string reason = verdict.reasons.empty()
                                   ? RunResultText(static_cast<uint16_t>(verdict.code))
                                   : verdict.reasons.front();
    // `file` stays null, but the release's id stays in the state, by which Refresh knows it has
    // judged this release.
    state->why = Format("release %s is refused: %s", {std::to_string(release.id), reason});
    return state;
  }
  // What the people at the station read is what the checked bytes say.
  state->release.project = vcl::Cp1252ToUtf8(image->Projectname);
  state->file = std::move(file);
  return state;
}

std::shared_ptr<const LineState> LineFollower::LoadCopy() const {
  std::ifstream in(copy_, std::ios::binary);
  if (!in) return Nothing(Format("there is no copy of a release of line %s here", {line_}));
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  const auto refused = [&](const std::string& why) {
    return Nothing(Format("the copy %s is refused: %s", {copy_.string(), why}));
  };
  Release release;
  std::string why;
  if (!ParseReleaseCopy(text, line_, release, why)) return refused(why);
  // What was written after a check is checked again in full, since the file may have changed on
  // disk.
  auto state = Take(release, true);
  if (!state->file) return refused(state->why);
  return state;
}

std::string LineFollower::WriteCopy(const Release& release) const {
  // Written beside it and renamed over it, so that a copy is never half written.
  fs::path temp = copy_;
  temp += ".new";
  std::error_code failed;
  {
    // A stream need not set errno when it fails; cleared first, it cannot name an older, unrelated
    // error.
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << ReleaseCopyText(release);
    // Closing flushes what is still buffered, so a full disk shows in the test below and before
    // the rename.
    out.close();
    if (!out) {
      const std::string why = errno != 0 ? std::strerror(errno) : N_("a write failed");
      fs::remove(temp, failed);
      return why;
    }
  }
  fs::rename(temp, copy_, failed);
  if (!failed) return {};
  // Read before the cleanup, which overwrites `failed` with its own result.
  const std::string why = failed.message();
  fs::remove(temp, failed);
  return why;
}

void LineFollower::RemoveCopy() const {
  std::error_code ignored;
  fs::remove(copy_, ignored);
}

}  // namespace tarnock
