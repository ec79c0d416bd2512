// Shell-style patterns for choosing ports: * any text, ? one character, [abc] [a-z] [!a] one
// of a set. A '*' also matches '/', so "*FTDI*" matches a whole /dev/serial/by-id path.
#pragma once

#include <string_view>

namespace tarnock {

bool GlobMatch(std::string_view pattern, std::string_view text);

}  // namespace tarnock
