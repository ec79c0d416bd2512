#include "ENUM/ENUM.h"

uint16_t EnumCOMPorts(vcl::TComboBox& box, tarnock::PortSource& source,
                      std::vector<tarnock::PortInfo>* listed) {
  const auto ports = source.ListPorts();
  if (listed) *listed = ports.value_or(std::vector<tarnock::PortInfo>{});
  if (!ports) return 1;
  if (ports->empty()) return 2;
  for (const tarnock::PortInfo& port : *ports) box.Add(port.Name);
  box.SetSorted(true);
  box.SetItemIndex(0);
  return 0;
}
