// Waiting for a socket to become readable, as each system offers it: poll on POSIX
// (socket_wait_posix.cpp), WSAPoll on Windows (socket_wait_win32.cpp).
#pragma once

namespace tarnock::server {

// Whether `socket` (as PQsocket gives it) has something to read within `ms` milliseconds; false
// also when the wait itself fails.
bool WaitReadable(int socket, int ms);

}  // namespace tarnock::server
