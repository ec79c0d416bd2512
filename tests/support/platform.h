// What tests expect of the platform they run on.
#pragma once

namespace tarnock::test {

// Whether a file that the line file holds refuses a plain reader (std::ifstream) as well:
// true on Windows, where it is opened without sharing; false on POSIX, where its lock is
// advisory and binds only openers that lock.
extern const bool kHeldFilesRefuseReaders;

}  // namespace tarnock::test
