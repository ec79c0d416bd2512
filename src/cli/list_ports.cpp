#include "cli/list_ports.h"

#include "cli/console.h"
#include "common/translate.h"
#include "fSyncSer32/port_holders.h"
#include "vcl/codepage.h"

namespace tarnock::cli {
namespace {

void Note(std::ostream& err, const std::string& note) {
  err << "tarnock-cli: " << vcl::Printable(Localized(note)) << "\n";
}

}  // namespace

void ListPorts(PortSource& source, CommApi& comm, bool verbose, std::ostream& out,
               std::ostream& err) {
  // The window's list is sorted, and its first entry is the default port: list them alike.
  const auto ports = SortedPorts(source);
  // Why a place that might have held ports was passed over, apart from the list itself.
  if (verbose) {
    for (const std::string& note : source.Notes()) Note(err, note);
  }
  if (!ports) {
    Note(err, N_("the list of serial ports cannot be read"));
    return;
  }
  for (const auto& port : *ports) {
    std::string line = port.Name;
    if (verbose && !port.Description.empty()) line += "  " + Localized(port.Description);
    if (verbose && !port.ById.empty()) line += "  " + port.ById;
    if (verbose && port.LatencyTimerMs != 0) {
      line += "  " + Said(N_("latency timer %s ms"), {std::to_string(port.LatencyTimerMs)});
    }
    if (verbose) {
      std::string ignoredLock;
      const auto holders = FindPortHolders(comm.DevicePath(port.Name), &ignoredLock);
      if (!holders.empty()) line += "  " + Said(N_("in use by %s"), {HolderNames(holders)});
      if (!ignoredLock.empty()) Note(err, ignoredLock);
    }
    out << vcl::Printable(line) << "\n";
  }
}

}  // namespace tarnock::cli
