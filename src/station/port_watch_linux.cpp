#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ENUM/port_source.h"
#include "station/port_watch.h"

namespace tarnock {
namespace {

constexpr uint32_t kChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// A folder that appears or goes (the announce folder, /dev/serial/by-id) is watched again
// at each wait: a watch on a folder that is gone is dropped by the kernel.
class InotifyWatch final : public PortWatch {
 public:
  InotifyWatch()
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        folders_(PortFolders()),
        watches_(folders_.size(), -1) {}
  ~InotifyWatch() override {
    if (fd_ >= 0) close(fd_);
  }

  bool Wait(int timeoutMs) override {
    if (fd_ < 0) {
      usleep(static_cast<useconds_t>(timeoutMs) * 1000);
      return true;
    }
    bool changed = false;
    for (size_t i = 0; i < folders_.size(); ++i) {
      const int watch = inotify_add_watch(fd_, folders_[i].c_str(), kChanges | IN_ONLYDIR);
      // A folder newly watched may have gained ports while it was not.
      if (watch >= 0 && watch != watches_[i]) changed = true;
      watches_[i] = watch;
    }
    if (changed) return true;
    pollfd wait{fd_, POLLIN, 0};
    if (poll(&wait, 1, timeoutMs) <= 0) return false;
    alignas(inotify_event) char events[4096];
    while (read(fd_, events, sizeof events) > 0) {
    }
    return true;
  }

 private:
  const int fd_;
  const std::vector<std::string> folders_;
  std::vector<int> watches_;
};

}  // namespace

std::unique_ptr<PortWatch> MakePortWatch() { return std::make_unique<InotifyWatch>(); }

}  // namespace tarnock
