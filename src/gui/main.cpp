// tarnock: the wizard window on the machine's clock, serial ports and port discovery.
#include <QApplication>

#include "gui/qt_translations.h"
#include "gui/wizard.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  const tarnock::gui::QtTranslations translations;
  tarnock::gui::SystemWizard wizard;
  wizard.view.ShowCentred();
  return QApplication::exec();
}
