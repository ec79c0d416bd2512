// tarnock.exe: the wizard window on the machine's clock, serial ports and port registry.
#include "ENUM/port_source.h"
#include "fSyncSer32/comm_api.h"
#include "winface/wizard.h"

int main() {
  tarnock::SteadyClock clock;
  const auto comm = tarnock::MakeSystemCommApi();
  const auto ports = tarnock::MakeSystemPortSource();
  tarnock::winface::Wizard wizard(clock, *comm, *ports);
  wizard.view.ShowCentred();
  return tarnock::winface::RunMessageLoop(wizard.view);
}
