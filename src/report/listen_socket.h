// The live page's listening socket as each system wants it set up: listen_socket_posix.cpp,
// listen_socket_win32.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace tarnock::report {

// Lets a restarted server take its port back from connections that are closing, while a second
// server on a port in use is still refused. `socket` is the socket as cpp-httplib holds it.
void SetListenOptions(std::uintptr_t socket);

// Clears the system's last socket error, so that LastListenError tells only what came after.
void ClearListenError();

// The system's text for the last socket error since ClearListenError; empty when there was none.
std::string LastListenError();

}  // namespace tarnock::report
