/*
 * Waits with poll; a hang-up or socket error also returns true.
 */
#include <poll.h>

#include "record/socket_wait.h"

namespace tarnock::server {

bool WaitReadable(int socket, int ms) {
  pollfd wanted{socket, POLLIN, 0};
  return poll(&wanted, 1, ms) > 0;
}

}  // namespace tarnock::server
