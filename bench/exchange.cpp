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

// Runs `send` kExchanges times, timing only the exchanges; `prepare` runs untimed before
// exchange i where the next one needs it. Prints the figures; returns measured / line time.
template <class Send, class Prepare>
double Measure(const char* name, double frameBytes, Send send, Prepare prepare) {
  std::chrono::steady_clock::duration measured{};
  for (int i = 0; i < kExchanges; ++i) {
    prepare(i);
    const auto start = std::chrono::steady_clock::now();
    const uint16_t code = send(i);
    measured += std::chrono::steady_clock::now() - start;
    if (code != 0) {
      std::fprintf(stderr, "%s: exchange %d failed\n", name, i);
      std::exit(1);
    }
  }
  const double measuredMs = std::chrono::duration<double, std::milli>(measured).count();
  const double limit = kExchanges * LineMs(frameBytes + kReplyBytes, kBaud);
  std::printf(
      "%s: %d exchanges of %.0f + %.0f bytes, measured %.1f ms, line time %.1f ms, "
      "%.3f ms over the line time per exchange\n",
      name, kExchanges, frameBytes, kReplyBytes, measuredMs, limit,
      (measuredMs - limit) / kExchanges);
  return measuredMs / limit;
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
  constexpr int kBlocksInMemory = 0x10000 / 256;
  // Real flash takes a write only into erased bytes: 1000 blocks fill the 64 KiB memory
  // several times, so it is erased (untimed) whenever it is full.
  const auto eraseWhenFull = [&](int i) {
    if (i == 0 || i % kBlocksInMemory != 0) return;
    for (uint32_t page = 0; page < 0x10000; page += 512) {
      form.COMM_FL_ErasePage(static_cast<uint16_t>(page));
    }
  };
  const double single = Measure(
      "exchange single write", 5 + 16,
      [&](int i) { return form.COMM_FL_WriteBytesAtAdress(static_cast<uint16_t>(i * 16), line); },
      [](int) {});
  const double superBig = Measure(
      "exchange super-big-block", 5 + 256,
      [&](int i) {
        return form.COMM_FL_WriteSuperBigBlockBytesAtAdress(static_cast<uint16_t>(i * 256), block);
      },
      eraseWhenFull);
  form.COMM_Release();
  std::printf("exchange single write: ratio %.3f\n", single);
  std::printf("exchange super-big-block: ratio %.3f\n", superBig);
  return 0;
}
