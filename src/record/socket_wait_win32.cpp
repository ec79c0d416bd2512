#include <winsock2.h>

#include "record/socket_wait.h"

namespace tarnock::server {

bool WaitReadable(int socket, int ms) {
  // libpq hands a Windows socket on as an int; its value fits one.
  WSAPOLLFD wanted{static_cast<SOCKET>(socket), POLLRDNORM, 0};
  return WSAPoll(&wanted, 1, ms) > 0;
}

}  // namespace tarnock::server
