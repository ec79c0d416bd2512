// The Windows program keeps its record in SQLite files only, and follows no line.
#include "record/releases.h"

namespace tarnock {
namespace {

constexpr const char* kNoServer =
    "the Windows program reaches no PostgreSQL server, so it neither publishes nor follows "
    "releases";

// OpenReleaseFeed has no way to report an error, so it hands out this object and the reason comes
// with each Newest call.
class NoFeed final : public ReleaseFeed {
 public:
  Answer Newest(Release&, std::string& error) override {
    error = kNoServer;
    return Answer::kAway;
  }
  // Returns at once whatever number it is given, so a loop paced by this call alone would not
  // pause.
  bool Wait(int) override { return false; }
};

}  // namespace

bool PublishRelease(const std::string&, Release&, std::string& error) {
  error = kNoServer;
  return false;
}

// The vector keeps whatever the caller had in it; only error is written.
bool ListReleases(const std::string&, const std::string&, std::vector<Release>&,
                  std::string& error) {
  error = kNoServer;
  return false;
}

bool WithdrawRelease(const std::string&, int64_t, Release&, std::string& error) {
  error = kNoServer;
  return false;
}

std::unique_ptr<ReleaseFeed> OpenReleaseFeed(const std::string&, const std::string&) {
  return std::make_unique<NoFeed>();
}

}  // namespace tarnock
