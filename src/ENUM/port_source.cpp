/*
 * Holds what the port sources share: ordering a listing, describing a port, choosing among its
 * names and recognising a device in a later listing. The functions work on the PortInfo fields
 * alone, and an empty field means that the source did not know it. Only SortedPorts reads a source
 * itself.
 */
#include "ENUM/port_source.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "common/translate.h"
#include "fSyncSer32/comm_api.h"

namespace tarnock {
namespace {

// The parts of a description that are not empty, joined by ", ".
std::string JoinDescription(std::initializer_list<std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += ", ";
    joined += part;
  }
  return joined;
}

// The product led by its maker, who often starts the product text with their name already.
std::string MakerAndProduct(const std::string& maker, const std::string& product) {
  // An empty maker matches here as well, so the product comes back without a leading space. "FTDI"
  // with "FT232R USB UART" gives "FTDI FT232R USB UART".
  if (product.rfind(maker, 0) == 0) return product;
  return product.empty() ? maker : maker + " " + product;
}

std::string KindInWords(const PortInfo& port) {
  switch (port.Kind) {
    case PortKind::Usb:
      return "USB " + port.UsbId;
    case PortKind::BuiltIn:
      return N_("built-in serial port");
    case PortKind::Pci:
      return N_("PCI serial port");
    case PortKind::Serial:
      return N_("serial port");
    case PortKind::Bluetooth:
      return N_("Bluetooth serial port");
    case PortKind::Simulator:
      return N_("Tarnock device simulator");
    case PortKind::Unknown:
      break;
  }
  // Unknown ends here with an empty text, which JoinDescription leaves out.
  return {};
}

}  // namespace

std::optional<std::vector<PortInfo>> SortedPorts(PortSource& source) {
  auto ports = source.ListPorts();
  if (ports) {
    std::stable_sort(ports->begin(), ports->end(),
                     [](const PortInfo& a, const PortInfo& b) { return a.Name < b.Name; });
  }
  return ports;
}

std::string PreferredPortName(const std::vector<PortInfo>& names) {
  // Lower ranks first: what stays the same across replugs, then what a simulator announced.
  const auto rank = [](const PortInfo& port) {
    // Pairs compare by number first and by text only among equals, so a by-id link beats every
    // port without one, whatever the names are.
    if (!port.ById.empty()) return std::pair(0, port.ById);
    return std::pair(port.Kind == PortKind::Simulator ? 1 : 2, port.Name);
  };
  // Reads the first element unchecked, hence the rule that the list must not be empty.
  auto best = rank(names.front());
  for (const PortInfo& port : names) best = std::min(best, rank(port));
  return best.second;
}

SameDeviceBy SameDevice(const PortInfo& was, const PortInfo& now) {
  // Two ports without USB ids pass this check as equal. A serial number, such as a simulator's,
  // can then still match them; with neither serial number nor path they end as None.
  if (was.UsbId != now.UsbId) return SameDeviceBy::None;
  // One USB device may carry several ports, one per interface (and port within it).
  const auto interfaceOf = [](const std::string& path) {
    const size_t colon = path.find(':');
    // Keeps the part from the colon on: "1-1.2:1.0-port0" gives ":1.0-port0". Leaving out the
    // socket lets a device with a serial number be found again in another one.
    return colon == std::string::npos ? std::string() : path.substr(colon);
  };
  if (!was.SerialNumber.empty() && !now.SerialNumber.empty()) {
    return was.SerialNumber == now.SerialNumber &&
                   interfaceOf(was.UsbPath) == interfaceOf(now.UsbPath)
               ? SameDeviceBy::UsbSerial
               : SameDeviceBy::None;
  }
  // Without the check for empty, two ports that both lack a path would count as the same device.
  return !was.UsbPath.empty() && was.UsbPath == now.UsbPath ? SameDeviceBy::UsbPath
                                                            : SameDeviceBy::None;
}

const PortInfo* FindSameDevice(const std::vector<PortInfo>& ports, const PortInfo& was) {
  for (const PortInfo& port : ports) {
    // The pointer leads into the caller's `ports` and holds only as long as that vector is left
    // unchanged.
    if (SameDevice(was, port) != SameDeviceBy::None) return &port;
  }
  return nullptr;
}

std::unique_ptr<CommApi> MakeSystemCommApi() { return MakeNativeCommApi(SystemLatencyLookup()); }

std::string DescribePort(const PortInfo& port, const PortTexts& texts) {
  // Missing texts are passed as empty strings, so that no label such as "driver" stands without
  // its value.
  return JoinDescription({texts.FriendlyName, MakerAndProduct(texts.Maker, texts.Product),
                          KindInWords(port),
                          port.SerialNumber.empty() ? "" : Format("serial %s", {port.SerialNumber}),
                          texts.Driver.empty() ? "" : Format("driver %s", {texts.Driver})});
}

}  // namespace tarnock
