#include <gtest/gtest.h>

#include <fstream>

#include "support/cli_process.h"
#include "support/minisign_tool.h"

namespace tarnock::test {

namespace {

CliResult Minisign(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  CliProcess minisign("/usr/bin/minisign", args, cwd);
  return minisign.Finish(60000);
}

}  // namespace

MinisignKey MakeMinisignKey(const std::filesystem::path& dir, const std::string& name) {
  MinisignKey key{dir / (name + ".pub"), dir / (name + ".key"), ""};
  const CliResult made =
      Minisign({"-G", "-W", "-f", "-p", key.pub.string(), "-s", key.secret.string()}, dir);
  EXPECT_EQ(made.status, 0) << made.out << made.err;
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
  const CliResult signed_ = Minisign(args, file.parent_path());
  EXPECT_EQ(signed_.status, 0) << signed_.out << signed_.err;
}

}  // namespace tarnock::test
