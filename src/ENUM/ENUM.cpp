/*
 * Both functions read the source afresh; neither relies on the other having run.
 */
#include "ENUM/ENUM.h"

#include <algorithm>

uint16_t EnumCOMPorts(vcl::TComboBox& box, tarnock::PortSource& source,
                      std::vector<tarnock::PortInfo>* listed) {
  const auto ports = source.ListPorts();
  if (listed) *listed = ports.value_or(std::vector<tarnock::PortInfo>{});
  if (!ports) return 1;
  if (ports->empty()) return 2;
  for (const tarnock::PortInfo& port : *ports) box.Add(port.Name);
  box.SetSorted(true);
  // Selected only after sorting, so that item 0 is the first name in order, not the first one
  // listed.
  box.SetItemIndex(0);
  return 0;
}

std::string FirstCOMPort(tarnock::PortSource& source) {
  const auto ports = source.ListPorts().value_or(std::vector<tarnock::PortInfo>{});
  // Names compare character by character, so COM10 comes before COM3.
  const auto first = std::min_element(
      ports.begin(), ports.end(),
      [](const tarnock::PortInfo& a, const tarnock::PortInfo& b) { return a.Name < b.Name; });
  return first == ports.end() ? std::string() : first->Name;
}
