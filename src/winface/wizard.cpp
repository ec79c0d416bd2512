#include "winface/wizard.h"

namespace tarnock::winface {

Wizard::Wizard(Clock& clock, CommApi& comm, PortSource& ports)
    : form(TForm1::Create({clock, app, comm, ports})), view(*form) {
  app.Attach(view);
}

}  // namespace tarnock::winface
