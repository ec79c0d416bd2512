// Reply latency of the command exchange over a pseudo-terminal against tarnock-devsim with
// line pacing at 115200 baud: each exchange should cost its line time and little more.
#include <chrono>
#include <cstdio>

#include "support/real_rig.h"

namespace {

using namespace tarnock::test;

constexpr int kExchanges = 1000;
constexpr double kBaud = 115200;
constexpr double kReplyBytes = 3;  // 02 06 03

// Runs `send` kExchanges times; prints the figures and returns measured / line-time limit.
template <class Send>
double Measure(const char* name, double frameBytes, Send send) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kExchanges; ++i) {
    if (send(i) != 0) {
      std::fprintf(stderr, "%s: exchange %d failed\n", name, i);
      std::exit(1);
    }
  }
  const double measured =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double limit = kExchanges * LineMs(frameBytes + kReplyBytes, kBaud);
  std::printf(
      "%s: %d exchanges of %.0f + %.0f bytes, measured %.1f ms, line time %.1f ms, "
      "%.3f ms over the line time per exchange\n",
      name, kExchanges, frameBytes, kReplyBytes, measured, limit, (measured - limit) / kExchanges);
  return measured / limit;
}

}  // namespace

int main() {
  DevsimProcess devsim({"--pacing", "--erase-page", "512"});
  RealWindow window(devsim.port());
  TForm1& form = *window.form;
  if (form.COMM_Init(115200) != 0) {
    std::fprintf(stderr, "cannot open %s\n", devsim.port().c_str());
    return 1;
  }
  const std::string line(16, '\x5A');
  const std::string block(256, '\xA5');
  const double single = Measure("exchange single write", 5 + 16, [&](int i) {
    return form.COMM_FL_WriteBytesAtAdress(static_cast<uint16_t>(i * 16), line);
  });
  const double superBig = Measure("exchange super-big-block", 5 + 256, [&](int i) {
    return form.COMM_FL_WriteSuperBigBlockBytesAtAdress(static_cast<uint16_t>(i * 256), block);
  });
  form.COMM_Release();
  std::printf("exchange single write: ratio %.3f\n", single);
  std::printf("exchange super-big-block: ratio %.3f\n", superBig);
  return 0;
}
