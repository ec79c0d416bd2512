// Signing with tarnock-pack --sign, against the real minisign tool: keys it made, signatures
// it verifies.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>

#include "pack_files.h"

namespace tarnock::test {
namespace {

// Runs the packer as a separate program in a fresh temporary directory and judges it by exit
// status, messages and the files it leaves. PackArgs puts the app image before a case's own
// options and lets WithDevice complete the command line, so the cases differ in their signing
// options. Each test first makes its keys and app.bin there, because the commands name files
// relative to that directory. Successful signatures are handed to minisign for verification, while
// refused runs are compared with a directory listing taken beforehand. The last test drives the
// packer through a pseudo-terminal, since a password prompt needs one.
std::vector<std::string> PackArgs(const std::vector<std::string>& more) {
  std::vector<std::string> args = {"--app", "app.bin@0x1000"};
  args.insert(args.end(), more.begin(), more.end());
  return WithDevice(args);
}

// std::getline drops the newline and yields no extra empty line after a final one, so "a\nb\n"
// gives two lines and empty text gives none. The signature check relies on this when it expects
// exactly four lines.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SignTest, SignedFilesVerifyWithMinisignAndAlteredOnesDoNot) {
  // The trusted comment carries the file name without its directory: release/METER.DAT is signed
  // as file:METER.DAT. That is why the output path and the name are separate fields.
  const struct {
    std::string name;
    bool locked;
    std::vector<std::string> args;
    std::string out, file;  // the flash file, and its name in the trusted comment
  } cases[] = {
      {"unencrypted key (minisign -G -W)",
       false,
       {"--sign", "maker.key"},
       "FLASH.DAT",
       "FLASH.DAT"},
      {"password-protected key (minisign -G), its password from a file",
       true,
       {"--sign", "maker.key", "--password-file", "maker.pass", "--out", "release/METER.DAT"},
       "release/METER.DAT",
       "METER.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempCwd cwd;
    const std::string keyId = MakeKeys("maker", c.locked);
    // The file ends in a newline that is not part of the password, so the locked case passes only
    // if the packer leaves it out. The unlocked case has the file too but never names it.
    WriteBytes("maker.pass", std::string(kPassword) + "\n");
    WriteBytes("app.bin", Pattern(1000, 1));
    std::filesystem::create_directory("release");
    // Taken before the packer runs, in whole seconds, so the signature's timestamp can be compared
    // with it below. The 60-second margin leaves room for a slow run.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const CliResult packed = RunPack(PackArgs(c.args), cwd.path());
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.err, "");
    const std::string signature = c.out + ".minisig";
    EXPECT_NE(packed.out.find("Signed it in " + signature + " with key " + keyId + ".\n"),
              std::string::npos)
        << packed.out;

    const std::vector<std::string> lines = LinesOf(ReadFile(signature));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "untrusted comment: signature from tarnock-pack secret key");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        lines[2], match,
        std::regex("trusted comment: timestamp:(\\d+)\tfile:" + c.file + "\thashed")))
        << lines[2];
    EXPECT_LE(std::abs(std::stoll(match[1]) - now), 60);

    const ShellResult verified = Shell("minisign -Vm " + c.out + " -p maker.pub");
    EXPECT_EQ(verified.status, 0) << verified.output;
    // The prefix "trusted comment: " is 17 characters long, so substr(17) leaves the timestamp,
    // file and hashed fields, which minisign must print back unchanged.
    EXPECT_EQ(verified.output, "Signature and comment signature verified\nTrusted comment: " +
                                   lines[2].substr(17) + "\n");

    std::string bytes = ReadFile(c.out);
    // Flipping one bit in the middle keeps the file's length and leaves the signature file alone,
    // so the failure that follows can come only from the changed content.
    bytes[bytes.size() / 2] ^= 1;
    WriteBytes(c.out, bytes);
    const ShellResult altered = Shell("minisign -Vm " + c.out + " -p maker.pub");
    EXPECT_EQ(altered.status, 1);
    EXPECT_EQ(altered.output, "Signature verification failed\n");
  }
}

// maker.key with one byte of its secret half changed: its halves no longer belong together.
void WriteDamagedKey() {
  const std::vector<std::string> lines = LinesOf(ReadFile("maker.key"));
  std::array<uint8_t, 158> raw{};
  size_t length = 0;
  // With no end pointer given, libsodium fails on anything it cannot decode to the end of the
  // line, and also on a key longer than the 158 bytes of raw. A failed ASSERT leaves only this
  // helper, not the test that called it.
  ASSERT_EQ(sodium_base642bin(raw.data(), raw.size(), lines[1].data(), lines[1].size(), nullptr,
                              &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  // In minisign's layout 54 bytes of header and an 8-byte key id come first, so index 65 falls in
  // the secret half. The public half after it stays as it was, which makes the two disagree.
  raw[54 + 8 + 3] ^= 0x40;
  std::string text(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the terminating NUL: 158 bytes need 212 characters, so text holds
  // 213. Without this the NUL would end up in the key file.
  text.pop_back();
  WriteBytes("damaged.key", lines[0] + "\n" + text + "\n");
}

TEST(SignTest, KeysThatCannotSignAreRefusedAndNothingIsWritten) {
  TempCwd cwd;
  MakeKeys("maker", false);
  MakeKeys("locked", true);
  WriteDamagedKey();
  WriteBytes("app.bin", Pattern(100, 1));
  WriteBytes("wrong.pass", "not the password\r\n");
  WriteBytes("junk.key", "hello\n");
  // Listed after all inputs are written, so any new name after a refused run is something the
  // packer left behind. The cases can share one directory because each must leave this list
  // unchanged.
  const std::vector<std::string> before = Names(cwd.path());
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--sign", "locked.key", "--password-file", "wrong.pass"},
       "locked.key: wrong password: the decrypted key does not match its checksum"},
      {{"--sign", "maker.pub"}, "maker.pub: this is a public key; signing needs the secret key"},
      {{"--sign", "damaged.key"},
       "damaged.key: the key's halves do not belong together: it is damaged"},
      {{"--sign", "junk.key"}, "junk.key: a secret key is a comment line and one line of base64"},
      {{"--sign", "none.key"}, "none.key: cannot be read"},
      {{"--sign", "locked.key", "--password-file", "none.pass"},
       "locked.key: the key is encrypted, and no password was given: none.pass: cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const CliResult result = RunPack(PackArgs(c.args), cwd.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tarnock-pack: " + c.err + "\n");
    EXPECT_EQ(Names(cwd.path()), before);
  }
  // Without a terminal (a new session, input from nowhere) there is no one to ask.
  std::string command = "setsid -w " + ProgramPath("tarnock-pack").string();
  // Each argument is wrapped in single quotes for the shell, so an argument containing a single
  // quote would break the command.
  for (const std::string& arg : PackArgs({"--sign", "locked.key"})) command += " '" + arg + "'";
  // The -w option makes setsid wait and pass on the packer's exit status. The new session has no
  // controlling terminal, and redirecting input alone would not take that away.
  const ShellResult detached = Shell(command + " </dev/null");
  EXPECT_EQ(detached.status, 1);
  EXPECT_EQ(detached.output,
            "tarnock-pack: locked.key: the key is encrypted, and no password was given: no "
            "terminal to ask for the password on: No such device or address\n");
  EXPECT_EQ(Names(cwd.path()), before);
}

// The password typed on the packer's terminal: asked for by the key's name, never echoed.
TEST(SignTest, ThePasswordIsAskedOnTheTerminalWithoutEcho) {
  TempCwd cwd;
  MakeKeys("locked", true);
  WriteBytes("app.bin", Pattern(100, 1));
  const std::string program = ProgramPath("tarnock-pack").string();
  std::vector<std::string> args = PackArgs({"--sign", "locked.key"});
  // The program name goes in before the pointers are collected, because argv points into the
  // strings of args. Changing args after that could leave the pointers dangling.
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int terminal = -1;
  // The child gets the new terminal as its controlling terminal and as its standard streams; the
  // parent reads and types at the other end through terminal.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execv(program.c_str(), argv.data());
    // Reached only if execv fails. _exit keeps the forked copy of the test program from running
    // its exit handlers, and status 127 fails the exit check below.
    _exit(127);
  }
  std::string shown;
  bool typed = false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < giveUp) {
    pollfd fd{terminal, POLLIN, 0};
    // The short wait lets the loop look at the 60-second limit again while the packer is silent.
    if (poll(&fd, 1, 100) <= 0) continue;
    char buffer[1024];
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the packer has ended
    shown.append(buffer, static_cast<size_t>(got));
    // The search runs over all output so far, since the prompt may arrive split over several
    // reads. The flag keeps the password from being typed again on later reads.
    if (!typed && shown.find("Password for locked.key: ") != std::string::npos) {
      const std::string line = std::string(kPassword) + "\n";
      ASSERT_EQ(write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      typed = true;
    }
  }
  // Closing this end hangs up the terminal, which by default ends a packer still waiting for
  // input. It comes before waitpid, which has no time limit of its own.
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(typed) << shown;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  // If the terminal echoed, the typed password would come back through the same descriptor and be
  // in shown.
  EXPECT_EQ(shown.find(kPassword), std::string::npos) << shown;
  EXPECT_NE(shown.find("Signed it in FLASH.DAT.minisig"), std::string::npos) << shown;
  const ShellResult verified = Shell("minisign -Vm FLASH.DAT -p locked.pub");
  EXPECT_EQ(verified.status, 0) << verified.output;
}

}  // namespace
}  // namespace tarnock::test
