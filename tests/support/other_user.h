// Files owned by another user, for the checks that trust only the user's own. Giving a file
// away takes root, as the tests have in CI; elsewhere these cases fail rather than pass unseen.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <filesystem>

namespace tarnock::test {

// The uid of `nobody`, a real user that is not the one running the tests.
inline uid_t OtherUid() {
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr ? nobody->pw_uid : 65534;
}

// The group of `nobody`.
inline gid_t OtherGid() {
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr ? nobody->pw_gid : 65534;
}

// Hands `path` (a link itself, not its target) to OtherUid(); false when the system refuses.
inline bool GiveAway(const std::filesystem::path& path) {
  return lchown(path.c_str(), OtherUid(), static_cast<gid_t>(-1)) == 0;
}

}  // namespace tarnock::test
