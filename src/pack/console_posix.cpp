#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/translate.h"
#include "pack/console.h"
#include "vcl/codepage.h"

namespace tarnock::pack {

std::optional<std::string> AskPassword(const std::string& prompt, std::string& error) {
  // The terminal itself, not stdin: the password never comes from a pipe by mistake.
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) {
    error = Format(Localized("no terminal to ask for the password on: %s"), {std::strerror(errno)});
    return std::nullopt;
  }
  termios shown{};
  if (tcgetattr(tty, &shown) != 0) {
    error = Format(Localized("the terminal's settings cannot be read: %s"), {std::strerror(errno)});
    close(tty);
    return std::nullopt;
  }
  termios hidden = shown;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  hidden.c_lflag |= ECHONL;
  // The echo goes before the prompt shows: what is typed once it shows is never echoed, and
  // the flush drops only what was typed before it.
  tcsetattr(tty, TCSAFLUSH, &hidden);
  [[maybe_unused]] const ssize_t prompted = write(tty, prompt.data(), prompt.size());
  std::string password;
  password.reserve(256);  // no copies of a part of it left behind as it grows
  char c = 0;
  ssize_t got = 0;
  while ((got = read(tty, &c, 1)) == 1 && c != '\n') password += c;
  const int readError = errno;
  tcsetattr(tty, TCSANOW, &shown);
  close(tty);
  c = 0;
  if (got < 0) {
    sodium_memzero(password.data(), password.size());
    error = Format(Localized("the password cannot be read: %s"), {std::strerror(readError)});
    return std::nullopt;
  }
  if (password.ends_with('\r')) password.pop_back();
  return password;
}

bool ArgumentsArrivedWhole(std::string&) { return true; }

std::optional<std::string> ArgumentToCp1252(const std::string& argument) {
  return vcl::Utf8ToCp1252(argument);
}

}  // namespace tarnock::pack
