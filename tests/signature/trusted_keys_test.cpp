// Which keys a machine trusts: its folders' *.pub files, the keys named, and what is passed over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "signature/trust.h"
#include "support/flash_file.h"
#include "support/minisign_tool.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;

// chmod sets exactly the mode given, whatever the umask of the machine. Modes left to the creation
// of a file or folder would vary with it, and the tests expect them to the digit.
void Chmod(const fs::path& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0); }

TEST(TrustedKeysTest, FoldersGiveTheirKeysAndSayWhatTheyPassedOver) {
  TempCwd cwd;
  const fs::path system = cwd.path() / "system", user = cwd.path() / "user";
  fs::create_directories(system);
  fs::create_directories(user);
  Chmod(system, 0755);
  Chmod(user, 0775);  // a group can write to it
  // The names begin with a, b and c because the lists expected below have a fixed order: within a
  // folder, the files are reported by name.
  const MinisignKey first = MakeMinisignKey(system, "a-maker");
  const MinisignKey loose = MakeMinisignKey(system, "b-loose");
  Chmod(loose.pub, 0666);
  // A sound key file in a folder that a group can write to. It must not be trusted, since the
  // folder's mode counts as well as the file's own.
  const MinisignKey inUser = MakeMinisignKey(user, "maker");
  std::ofstream(system / "c-notes.pub") << "not a key\n";
  std::ofstream(system / "readme.txt") << "not looked at\n";
  const MinisignKey named = MakeMinisignKey(cwd.path(), "named");

  TrustedKeys keys;
  std::string error;
  // The third folder does not exist. That is no error and shows up in neither list, so a machine
  // without one of its key folders works as usual.
  ASSERT_TRUE(AddTrustedKeys({system.string(), user.string(), (cwd.path() / "missing").string()},
                             {named.pub.string()}, keys, error))
      << error;
  // Keys from the folders come first and those named one by one after them. Of the three key files
  // in the system folder, only the first is taken.
  ASSERT_EQ(keys.keys.size(), 2u);
  EXPECT_EQ(keys.keys[0].path, first.pub.string());
  EXPECT_EQ(minisign::KeyIdText(keys.keys[0].key.id), first.id);
  EXPECT_EQ(keys.keys[1].path, named.pub.string());
  const std::vector<std::string> passedOver{
      "passed over the key file " + loose.pub.string() + ": others can write to it (mode 0666)",
      "passed over the key file " + (system / "c-notes.pub").string() +
          ": the key line is not a minisign public key in base64",
      "passed over the folder " + user.string() + ": others can write to it (mode 0775)",
  };
  // A refused folder gets a single line here, without the keys inside it. `unusable` lists such a
  // key file by name, with the folder's mode as the reason.
  EXPECT_EQ(keys.passedOver, passedOver);
  // Every key file passed over was meant to be trusted, the one in the loose folder too.
  const std::vector<std::string> unusable{
      passedOver[0],
      passedOver[1],
      "passed over the key file " + inUser.pub.string() + ": its folder " + user.string() +
          ": others can write to it (mode 0775)",
  };
  EXPECT_EQ(keys.unusable, unusable);
}

// A folder others can write to that holds no key file, and one that is no folder, take nothing
// away: no key was meant to be trusted there.
TEST(TrustedKeysTest, OnlyKeyFilesPassedOverCloseTheGate) {
  TempCwd cwd;
  const fs::path loose = cwd.path() / "loose";
  fs::create_directories(loose);
  Chmod(loose, 0777);
  std::ofstream(loose / "readme.txt") << "no key here\n";
  std::ofstream(cwd.path() / "file") << "no folder\n";
  TrustedKeys keys;
  std::string error;
  ASSERT_TRUE(AddTrustedKeys({loose.string(), (cwd.path() / "file").string()}, {}, keys, error));
  // Both places are mentioned, but `unusable` stays empty. The gate looks at that second list, so
  // an unsigned file still passes.
  EXPECT_EQ(keys.passedOver.size(), 2u);
  EXPECT_TRUE(keys.unusable.empty());
  SignatureVerdict unsigned_;
  EXPECT_FALSE(Refused(unsigned_, keys));

  // A single entry is enough to turn the answer for the unsigned file around. A verified file
  // still passes, as its signature was checked against a key that could be used.
  keys.unusable.push_back("passed over the key file k.pub: it holds no key");
  EXPECT_TRUE(Refused(unsigned_, keys));
  SignatureVerdict verified;
  verified.state = SignatureState::kVerified;
  EXPECT_FALSE(Refused(verified, keys));
}

TEST(TrustedKeysTest, AKeyFileNamedThatCannotBeTakenIsAnError) {
  TempCwd cwd;
  std::ofstream(cwd.path() / "secret.key") << "untrusted comment: minisign secret key\nRWRTY0Iy\n";
  const struct {
    std::string file;
    std::string error;
  } cases[] = {
      {(cwd.path() / "missing.pub").string(), "cannot take the trusted key " +
                                                  (cwd.path() / "missing.pub").string() +
                                                  ": No such file or directory"},
      {(cwd.path() / "secret.key").string(),
       "cannot take the trusted key " + (cwd.path() / "secret.key").string() +
           ": the key line is not a minisign public key in base64"},
      {cwd.path().string(),
       "cannot take the trusted key " + cwd.path().string() + ": it is not a regular file"},
  };
  for (const auto& c : cases) {
    TrustedKeys keys;
    std::string error;
    // A file found in a folder is passed over with a note, but one named outright makes the whole
    // call fail. Fresh `keys` and `error` in each round keep one case's text from satisfying the
    // next.
    EXPECT_FALSE(AddTrustedKeys({}, {c.file}, keys, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace tarnock::test
