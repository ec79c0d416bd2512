// A port source with a fixed list, for windows that need no real ports.
#pragma once

#include "ENUM/port_source.h"

namespace tarnock::test {

class FixedPorts final : public PortSource {
 public:
  explicit FixedPorts(std::vector<std::string> names = {"SIM"}) {
    for (auto& name : names) ports.emplace_back().Name = name;
  }
  std::optional<std::vector<PortInfo>> ListPorts() override { return ports; }
  std::vector<PortInfo> ports;
};

}  // namespace tarnock::test
