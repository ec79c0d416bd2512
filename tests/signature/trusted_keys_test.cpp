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

void Chmod(const fs::path& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0); }

TEST(TrustedKeysTest, FoldersGiveTheirKeysAndSayWhatTheyPassedOver) {
  TempCwd cwd;
  const fs::path system = cwd.path() / "system", user = cwd.path() / "user";
  fs::create_directories(system);
  fs::create_directories(user);
  Chmod(system, 0755);
  Chmod(user, 0775);  // a group can write to it
  const MinisignKey first = MakeMinisignKey(system, "a-maker");
  const MinisignKey loose = MakeMinisignKey(system, "b-loose");
  Chmod(loose.pub, 0666);
  const MinisignKey inUser = MakeMinisignKey(user, "maker");
  std::ofstream(system / "c-notes.pub") << "not a key\n";
  std::ofstream(system / "readme.txt") << "not looked at\n";
  const MinisignKey named = MakeMinisignKey(cwd.path(), "named");

  TrustedKeys keys;
  std::string error;
  ASSERT_TRUE(AddTrustedKeys({system.string(), user.string(), (cwd.path() / "missing").string()},
                             {named.pub.string()}, keys, error))
      << error;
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
  EXPECT_EQ(keys.passedOver, passedOver);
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
    EXPECT_FALSE(AddTrustedKeys({}, {c.file}, keys, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace tarnock::test
