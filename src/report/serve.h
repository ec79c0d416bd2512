// The live page of the line: tarnock-cli --serve serves it, read-only, from the record of runs.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

namespace tarnock::report {

// Where the page is served: an address of this machine and a TCP port (0: one the system picks).
struct ServeAddress {
  std::string host = "127.0.0.1";  // an IPv6 address without its brackets
  int port = 0;
  // Whether only this machine can reach it.
  bool Loopback() const;
};

// "8080", "0.0.0.0:8080" or "[::1]:8080"; nullopt when it is none of these or the port is out
// of 0-65535.
std::optional<ServeAddress> ParseServeAddress(const std::string& text);

// Whether a request whose Host header is `host` may be answered. On a loopback address only
// the names of this machine (127.0.0.1, localhost, [::1], with or without the port), so that a
// page of another site cannot reach the line through a name of its own that it points here;
// on another address the site's own web server or its users may name it as they please.
bool HostAllowed(const ServeAddress& address, const std::string& host);

// How often the server reads the record again, and how often the page asks for it.
inline constexpr int kReadEveryMs = 2000;

// Serves the live page of the record at `target` (a file, or a server URI as OpenResultStore
// takes it) on `address` until `stop` is set. `listening` gets the page's address once it
// listens. False with the reason in `error` when it cannot listen; true once stopped.
bool ServeLine(const std::string& target, const ServeAddress& address,
               const std::atomic<bool>& stop,
               const std::function<void(const std::string&)>& listening, std::string& error);

}  // namespace tarnock::report
