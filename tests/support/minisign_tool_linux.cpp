#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "support/cli_process.h"
#include "support/minisign_tool.h"

namespace tarnock::test {

MinisignKey MakeMinisignKey(const std::filesystem::path& dir, const std::string& name,
                            const std::string& password) {
  MinisignKey key{dir / (name + ".pub"), dir / (name + ".key"), ""};
  // minisign asks for a password, and for it again, on its standard input.
  const std::string command =
      "/usr/bin/minisign -G -f " + std::string(password.empty() ? "-W " : "") + "-p '" +
      key.pub.string() + "' -s '" + key.secret.string() + "' >/dev/null 2>&1";
  FILE* minisign = popen(command.c_str(), "w");
  EXPECT_NE(minisign, nullptr) << command;
  if (minisign == nullptr) return key;
  const std::string input = password.empty() ? "" : password + "\n" + password + "\n";
  std::fwrite(input.data(), 1, input.size(), minisign);
  const int status = pclose(minisign);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  // "untrusted comment: minisign public key <ID>"
  std::ifstream pub(key.pub);
  std::string comment;
  std::getline(pub, comment);
  key.id = comment.substr(comment.rfind(' ') + 1);
  EXPECT_FALSE(key.id.empty()) << comment;
  return key;
}

void MinisignSign(const MinisignKey& key, const std::filesystem::path& file, bool legacy) {
  std::vector<std::string> args{"-S", "-s", key.secret.string(), "-m", file.string()};
  if (legacy) args.push_back("-l");
  CliProcess minisign("/usr/bin/minisign", args, file.parent_path());
  const CliResult signed_ = minisign.Finish(60000);
  EXPECT_EQ(signed_.status, 0) << signed_.out << signed_.err;
}

}  // namespace tarnock::test
