#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>

#include "devsim/pty_server.h"
#include "devsim/usb_adapter.h"
#include "fBin/fBin.h"
#include "link/line_timing.h"

namespace tarnock::devsim {

namespace {

using Time = std::chrono::steady_clock::time_point;
using std::chrono::nanoseconds;

constexpr auto kStopCheck = std::chrono::milliseconds(50);
constexpr auto kUnpacedMinGap = std::chrono::milliseconds(2);
constexpr auto kSplitGap = std::chrono::milliseconds(5);     // between pieces of a split reply
constexpr auto kHangupWait = std::chrono::milliseconds(10);  // no host has the slave open
// Closing the master discards what the host has not read yet: the last reply before an
// unplug gets this long to be read.
constexpr auto kUnplugLinger = std::chrono::milliseconds(100);
constexpr std::size_t kReadChunk = 4096;
// Upper bound of the early aim at paced deliveries: below one character time at 115200 baud.
constexpr auto kMaxAim = std::chrono::microseconds(80);

struct SpeedEntry {
  speed_t code;
  uint32_t baud;
};

constexpr SpeedEntry kSpeeds[] = {
    {B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},   {B4800, 4800},
    {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600}, {B115200, 115200},
    {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

// The host's settings: on Linux the master reports the slave's termios.
LineSettings ReadLine(int master) {
  termios tio{};
  if (tcgetattr(master, &tio) != 0) return {};
  const speed_t code = cfgetospeed(&tio);
  LineSettings line;
  for (const SpeedEntry& s : kSpeeds)
    if (s.code == code) line.baud = s.baud;
  line.rtscts = (tio.c_cflag & CRTSCTS) != 0;
  return line;
}

nanoseconds ByteTime(uint32_t baud) {
  return baud == 0 ? nanoseconds(0) : nanoseconds(int64_t{kBitsPerByte} * 1'000'000'000 / baud);
}

struct Outbound {
  Time due;  // when its last byte has reached the host
  std::string bytes;
};

}  // namespace

PtyServer::PtyServer(Device& device) : device_(device) {}

PtyServer::~PtyServer() { CloseMaster(); }

void PtyServer::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

bool PtyServer::Open(std::string& error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  const char* name = nullptr;
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      (name = ptsname(master_)) == nullptr) {
    error = std::strerror(errno);
    CloseMaster();
    return false;
  }
  slavePath_ = name;
  return true;
}

nanoseconds PtyServer::IdleGap(uint32_t baud, bool pacing) {
  const nanoseconds chars = 3 * ByteTime(baud);
  return pacing ? chars : std::max<nanoseconds>(chars, kUnpacedMinGap);
}

void PtyServer::Serve(const std::atomic<bool>& stop, std::ostream* frameLog) {
  const bool pacing = device_.Config().pacing;
  // A paced byte lasts 87 us at 115200 baud; the default 50 us of timer slack per wake-up
  // would add most of one to every reply.
  if (pacing) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::deque<Outbound> outbound;
  // Replies leave the line into the adapter, which lets them go to the host; `unwritten` is
  // what it let go that the master has not taken yet.
  UsbAdapter adapter(std::chrono::milliseconds(device_.Config().latencyTimerMs));
  const Time origin = std::chrono::steady_clock::now();
  std::string unwritten;
  Time rxFree{}, txFree{}, lastArrival{};
  std::optional<Time> unplugAt;
  uint32_t baud = 0;  // of the latest burst; replies go out at it
  std::size_t logged = 0;
  bool hungUp = false;
  bool idleTold = true;  // the device has heard of the quiet since the last burst
  // ppoll wakes late by a fairly steady amount on a given machine (tens of microseconds);
  // aiming early by its running mean delivers paced pieces at their due time on average.
  nanoseconds aim{0};

  auto logFrames = [&] {
    for (; logged < device_.Frames().size(); ++logged)
      if (frameLog != nullptr)
        *frameLog << BinToHexStr(device_.Frames()[logged]) << '\n' << std::flush;
  };
  // The replies the device has made leave once `ready` has come and the line is free. A
  // paced piece goes out whole when its last byte would have crossed the line: never earlier
  // than on a real line, and with one wake-up per piece.
  auto schedule = [&](Time ready) {
    logFrames();
    for (bool first = true; device_.HasOutput(); first = false) {
      std::string piece = device_.TakeOutput(SIZE_MAX);
      Time t = std::max(ready, txFree) + (first ? nanoseconds(0) : kSplitGap);
      if (pacing) t += static_cast<int64_t>(piece.size()) * ByteTime(baud);
      outbound.push_back({t, std::move(piece)});
      txFree = t;
    }
  };

  auto lineGone = [&] {
    outbound.clear();
    adapter.Discard();
    unwritten.clear();
    device_.PortClosed();
  };
  // The chip's latest settings; the port closed or the chip plugged in anew since the last
  // look ends what was on the line.
  uint32_t chipCloses = 0;
  auto hearChip = [&] {
    if (chip_ == nullptr) return;
    const bool anew = chip_->Update();
    const uint32_t closes = chip_->Chip().Settings().closes;
    if (anew || closes != chipCloses) lineGone();
    chipCloses = closes;
  };

  while (!stop.load() && master_ >= 0) {
    hearChip();
    Time now = std::chrono::steady_clock::now();

    const Time idleAt = lastArrival + IdleGap(baud, pacing);
    const bool idleAhead = !idleTold && device_.HasPartialFrame();
    if (idleAhead && now >= idleAt) {
      idleTold = true;
      device_.LineIdle();
      schedule(now);
    }

    for (; !outbound.empty() && outbound.front().due <= now + aim; outbound.pop_front()) {
      adapter.Arrive(outbound.front().due - origin, outbound.front().bytes);
    }
    unwritten += adapter.Take(now + aim - origin);
    bool blocked = false;
    while (!blocked && !unwritten.empty()) {
      const ssize_t n = ::write(master_, unwritten.data(), unwritten.size());
      if (n < 0 && errno == EAGAIN) {
        blocked = true;
      } else if (n >= 0) {
        unwritten.erase(0, static_cast<std::size_t>(n));
      } else {
        unwritten.clear();  // lost with no host on the line
      }
    }
    const auto adapterDue = adapter.DueAt();

    if (device_.Unplugged() && outbound.empty() && !adapterDue && unwritten.empty()) {
      if (!unplugAt) unplugAt = now + kUnplugLinger;
      if (now >= *unplugAt) break;
    }

    Time wake = now + kStopCheck;
    if (unplugAt) wake = std::min(wake, *unplugAt);
    Time nextOut = Time::max();
    if (!outbound.empty()) nextOut = outbound.front().due;
    if (adapterDue) nextOut = std::min(nextOut, origin + *adapterDue);
    const bool forOutput = !blocked && nextOut != Time::max() && nextOut - aim < wake;
    if (forOutput) wake = nextOut - aim;
    if (idleAhead && !idleTold) wake = std::min(wake, idleAt);
    const auto wait = std::max<nanoseconds>(wake - now, nanoseconds(0));
    const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                           static_cast<long>(wait.count() % 1'000'000'000)};
    pollfd fd{master_, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0};
    const int ready = ppoll(&fd, 1, &timeout, nullptr);
    if (ready == 0 && forOutput && wake > now) {
      const auto late = std::chrono::steady_clock::now() - wake;
      aim = std::clamp<nanoseconds>((7 * aim + late) / 8, nanoseconds(0), kMaxAim);
    }
    if (ready <= 0) continue;

    if (fd.revents & POLLIN) {
      char chunk[kReadChunk];
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n > 0) {
        hungUp = false;
        hearChip();
        now = std::chrono::steady_clock::now();
        LineSettings line = ReadLine(master_);
        if (chip_ != nullptr)
          line.rtscts = chip_->Chip().Settings().flow == ChipSettings::Flow::RtsCts;
        baud = line.baud;
        // The device acts on the burst at once (nothing can ask it anything sooner than the
        // line allows); its replies wait for the burst's last byte to have arrived.
        lastArrival = now;
        if (pacing) lastArrival = rxFree = std::max(now, rxFree) + n * ByteTime(line.baud);
        idleTold = false;
        device_.Receive(std::string_view(chunk, static_cast<std::size_t>(n)), line);
        schedule(lastArrival);
        continue;
      }
    }
    if (fd.revents & POLLHUP) {
      // The host closed the slave: what was on the line is gone. poll reports the hangup at
      // once while no one has the slave open, so wait instead of spinning.
      if (!hungUp) {
        lineGone();
        hungUp = true;
      }
      const auto pause = std::min<nanoseconds>(wait, kHangupWait);
      const timespec nap{0, static_cast<long>(pause.count())};
      nanosleep(&nap, nullptr);
    }
  }
  CloseMaster();
}

}  // namespace tarnock::devsim
