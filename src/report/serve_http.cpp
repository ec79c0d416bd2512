// The live page over HTTP, from cpp-httplib: the page's files as they are, and line.json, the
// line as the reader thread last read it, so that many pages cost the record one read.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "report/listen_socket.h"
#include "report/live.h"
#include "report/live_page.h"
#include "report/serve.h"

namespace tarnock::report {
namespace {

// The page runs its own script and style and reaches nothing but this server.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::string Url(const ServeAddress& address, int port) {
  const bool v6 = address.host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(port) +
         "/";
}

// The line as last read, read again every kReadEveryMs on a thread of its own until stopped.
class Reader {
 public:
  explicit Reader(std::string target) : target_(std::move(target)) {
    Read();
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!changed_.wait_for(lock, std::chrono::milliseconds(kReadEveryMs),
                                [this] { return stopping_; })) {
        lock.unlock();
        Read();
        lock.lock();
      }
    });
  }
  ~Reader() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  std::string Json() {
    std::lock_guard lock(mutex_);
    return json_;
  }

 private:
  void Read() {
    ReadLineNow(target_, now_);  // only this thread touches now_
    std::string json = LiveJson(now_, target_);
    std::lock_guard lock(mutex_);
    json_ = std::move(json);
  }

  const std::string target_;
  LineNow now_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::string json_;
  std::thread thread_;
};

}  // namespace

bool ServeLine(const std::string& target, const ServeAddress& address,
               const std::atomic<bool>& stop,
               const std::function<void(const std::string&)>& listening, std::string& error) {
  httplib::Server server;
  // A restart may take its port back from connections that are closing, but a second server on
  // a port in use is refused: the library's own options would let both listen on it at once.
  server.set_socket_options(
      [](socket_t sock) { SetListenOptions(static_cast<std::uintptr_t>(sock)); });
  server.set_default_headers({{"Content-Security-Policy", kPolicy},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"},
                              {"Cache-Control", "no-store"}});
  server.set_pre_routing_handler(
      [&address](const httplib::Request& request, httplib::Response& response) {
        if (HostAllowed(address, request.get_header_value("Host"))) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        response.status = 421;
        response.set_content("This server answers to the names of its own machine only.\n",
                             "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      });
  for (const PageFile& file : LivePageFiles()) {
    server.Get(
        std::string(file.path), [&file](const httplib::Request&, httplib::Response& response) {
          response.set_content(file.body.data(), file.body.size(), std::string(file.type).c_str());
        });
  }
  ClearListenError();
  const int port = address.port == 0
                       ? server.bind_to_any_port(address.host)
                       : (server.bind_to_port(address.host, address.port) ? address.port : -1);
  if (port < 0) {
    const std::string reason = LastListenError();
    error = "cannot listen on " + Url(address, address.port) + ": " +
            (reason.empty() ? "the address is not one of this machine's" : reason);
    return false;
  }
  Reader reader(target);
  server.Get("/line.json", [&reader](const httplib::Request&, httplib::Response& response) {
    response.set_content(reader.Json(), "application/json");
  });
  std::atomic<bool> ended = false;
  std::thread watch([&] {
    while (!stop && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.stop();
  });
  listening(Url(address, port));
  server.listen_after_bind();
  ended = true;
  watch.join();
  return true;
}

}  // namespace tarnock::report
