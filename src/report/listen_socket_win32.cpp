#include <winsock2.h>

#include "report/listen_socket.h"

namespace tarnock::report {

void SetListenOptions(std::uintptr_t socket) {
  // Windows' SO_REUSEADDR would let another program take the port from under the page, and
  // together with SO_EXCLUSIVEADDRUSE, as the library sets them, binding fails; the exclusive
  // option alone still takes back a port whose connections are closing.
  const BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&yes), sizeof yes);
}

void ClearListenError() { WSASetLastError(0); }

std::string LastListenError() {
  const int code = WSAGetLastError();
  if (code == 0) return "";
  char* text = nullptr;
  const DWORD size = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message =
      size ? std::string(text, size) : "Windows socket error " + std::to_string(code);
  LocalFree(text);
  // The system's text ends with a full stop and a line break.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

}  // namespace tarnock::report
