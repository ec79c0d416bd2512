#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "report/listen_socket.h"

namespace tarnock::report {

void SetListenOptions(std::uintptr_t socket) {
  // Only SO_REUSEADDR: the library's own SO_REUSEPORT would let two servers listen on one port.
  const int yes = 1;
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void ClearListenError() { errno = 0; }

std::string LastListenError() { return errno ? std::strerror(errno) : ""; }

}  // namespace tarnock::report
