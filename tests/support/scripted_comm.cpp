#include "support/scripted_comm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace tarnock::test {

void ScriptedComm::Inject(uint32_t afterMs, std::string bytes) {
  pending_.push_back({clock_.Ticks() + afterMs, std::move(bytes)});
}

CommHandle ScriptedComm::CreateFile(const std::string& devicePath) {
  if (std::find(openablePorts.begin(), openablePorts.end(), devicePath) == openablePorts.end()) {
    return kInvalidCommHandle;
  }
  open = true;
  ++opens;
  return 7;
}

bool ScriptedComm::BuildCommDCB(const std::string& settings, CommState& s) {
  unsigned baud = 0;
  if (std::sscanf(settings.c_str(), "baud=%u", &baud) != 1) return false;
  s.BaudRate = baud;
  s.Flags &= ~(dcb::fOutxCtsFlow | dcb::fRtsControlMask | dcb::fOutX | dcb::fInX);
  return true;
}

bool ScriptedComm::ReadFile(CommHandle, void* buffer, uint32_t size, uint32_t& got) {
  got = 0;
  ++reads;
  if (failReads != ReadFailure::None) return false;
  const uint32_t now = clock_.Ticks();
  const uint32_t deadline = now + timeouts_.ReadTotalTimeoutConstant;
  // A real read returns as soon as bytes are there: jump to the first chunk due within the
  // time-out, else let the whole time-out pass.
  uint32_t first = deadline;
  for (const Pending& p : pending_) first = std::min(first, std::max(p.due, now));
  clock_.Advance(first - now);
  std::string out;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->due <= clock_.Ticks()) {
      out += it->bytes;
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  got = static_cast<uint32_t>(std::min<size_t>(out.size(), size));
  std::memcpy(buffer, out.data(), got);
  return true;
}

bool ScriptedComm::WriteFile(CommHandle, const void* data, uint32_t size, uint32_t& written) {
  if (failWrites) {
    written = 0;
    return false;
  }
  written = size;
  const std::string frame(static_cast<const char*>(data), size);
  frames.push_back(frame);
  for (Chunk& chunk : responder_(frame)) Inject(chunk.afterMs, std::move(chunk.bytes));
  return true;
}

std::vector<Chunk> AckLoaderFrames(const std::string& frame) {
  if (frame.empty() || frame[0] != '\x02') return {};
  return {{0, std::string("\x02\x06\x03")}};
}

std::string Bin(const std::string& hex) {
  std::string out;
  std::istringstream in(hex);
  std::string byte;
  while (in >> byte) out += static_cast<char>(std::stoi(byte, nullptr, 16));
  return out;
}

}  // namespace tarnock::test
