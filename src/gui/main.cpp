// tarnock: the wizard window on the machine's clock, serial ports and port discovery.
#include <QApplication>

#include "ENUM/port_source.h"
#include "fSyncSer32/comm_api.h"
#include "gui/wizard.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  tarnock::SteadyClock clock;
  const auto comm = tarnock::MakeSystemCommApi();
  const auto ports = tarnock::MakeSystemPortSource();
  tarnock::gui::Wizard wizard(clock, *comm, *ports);
  wizard.view.ShowCentred();
  return QApplication::exec();
}
