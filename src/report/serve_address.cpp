/*
 * Reads the address the live page is served on and decides which Host headers it answers to.
 * HostAllowed filters names only where Loopback holds for that address.
 */
#include <algorithm>
#include <cctype>

#include "report/serve.h"

namespace tarnock::report {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool ServeAddress::Loopback() const {
  return host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

std::optional<ServeAddress> ParseServeAddress(const std::string& text) {
  ServeAddress address;
  std::string port = text;
  if (!text.empty() && text.front() == '[') {
    // For [::1]:8080 `close` is 4, so the host is ::1 and the port text 8080. Empty brackets are
    // refused.
    const size_t close = text.find("]:");
    if (close == std::string::npos || close == 1) return std::nullopt;
    address.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    address.host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (address.host.empty() || address.host.find(':') != std::string::npos) return std::nullopt;
  }
  // At most five digits keep std::stoi from overflowing; 99999 still gets through here and fails
  // the range test below.
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  address.port = std::stoi(port);
  if (address.port > 65535) return std::nullopt;
  return address;
}

bool HostAllowed(const ServeAddress& address, const std::string& host) {
  if (!address.Loopback()) return true;
  std::string name = Lower(host);
  // Cuts at the last colon unless a bracket closes after it: [::1]:8080 becomes [::1], while a
  // bare [::1] keeps its colons.
  if (const size_t colon = name.rfind(':');
      colon != std::string::npos && name.find(']', colon) == std::string::npos) {
    name.resize(colon);  // the port, which a proxy may give as its own
  }
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]" ||
         (address.host != "localhost" && name == Lower(address.host));
}

}  // namespace tarnock::report
