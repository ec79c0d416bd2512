// With pacing on, a 256-byte block write (261 bytes) and its 3-byte reply over a pty at
// 115200 baud take their line time: the device adds no time of its own.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "devsim/device.h"
#include "devsim/pty_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarnock::devsim::Device;
using tarnock::devsim::DeviceConfig;
using tarnock::devsim::PtyServer;

constexpr int kRounds = 60;
constexpr int kWarmUp = 3;
constexpr std::size_t kFrameSize = 261;
constexpr std::size_t kReplySize = 3;
constexpr int kReplyTimeoutMs = 1000;

std::string BlockFrame(int round) {
  std::string frame = {'\x02', '\x15', static_cast<char>(round), '\x00'};
  for (int i = 0; i < 256; ++i) frame += static_cast<char>(i);  // holds 02 and 03
  return frame + '\x03';
}

}  // namespace

int main() {
  DeviceConfig config;
  config.pacing = true;
  Device device(config);
  PtyServer server(device);
  std::string error;
  if (!server.Open(error)) {
    std::fprintf(stderr, "no pty: %s\n", error.c_str());
    return 1;
  }
  std::atomic<bool> stop{false};
  std::thread serving([&] { server.Serve(stop); });

  const int fd = open(server.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  tcsetattr(fd, TCSANOW, &tio);

  std::vector<double> ms;
  for (int round = 0; round < kRounds + kWarmUp; ++round) {
    const std::string frame = BlockFrame(round);
    const auto start = Clock::now();
    if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return 1;
    std::size_t got = 0;
    while (got < kReplySize) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, kReplyTimeoutMs) <= 0) {
        std::fprintf(stderr, "no reply in round %d\n", round);
        return 1;
      }
      char buffer[16];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) got += static_cast<std::size_t>(n);
    }
    const std::chrono::duration<double, std::milli> took = Clock::now() - start;
    if (round >= kWarmUp) ms.push_back(took.count());
  }
  stop = true;
  serving.join();
  close(fd);

  std::sort(ms.begin(), ms.end());
  const double line = (kFrameSize + kReplySize) * 10 * 1000.0 / 115200;
  const double median = ms[ms.size() / 2];
  std::printf("block write + reply at 115200 baud, %d rounds\n", kRounds);
  std::printf("measured: median %.3f ms, min %.3f ms, max %.3f ms\n", median, ms.front(),
              ms.back());
  std::printf("line time: %.3f ms\n", line);
  std::printf("device errors: %zu\n", device.Errors().size());
  std::printf("devsim pacing: ratio %.3f\n", median / line);
  return 0;
}
