// The whole wizard on one toolkit: the window model on a platform, the face controller that is
// its application seam, and the toolkit's window `View` that renders it. View is built from
// the form and the controller and attaches itself to them.
#pragma once

#include <memory>

#include "ENUM/port_source.h"
#include "Flash_MainUnit/Flash_MainUnit.h"
#include "fSyncSer32/comm_api.h"
#include "face/face_controller.h"

namespace tarnock::face {

template <class View>
struct Wizard {
  // Creates the window (its FormCreate fills the port list from `ports`) and its native
  // controls. The arguments must outlive the wizard.
  Wizard(Clock& clock, CommApi& comm, PortSource& ports)
      : form(TForm1::Create({clock, face, comm, ports})), view(*form, face) {}

  FaceController face;
  std::unique_ptr<TForm1> form;
  View view;
};

// The machine's own clock, serial ports and port discovery.
struct SystemPlatform {
  SteadyClock clock;
  std::unique_ptr<CommApi> comm = MakeSystemCommApi();
  std::unique_ptr<PortSource> ports = MakeSystemPortSource();
};

// The wizard on the machine's own platform, as the programs show it: its runs flash only files
// signed by the keys of the machine's trusted-keys folders, once there are any.
template <class View>
struct SystemWizard : SystemPlatform, Wizard<View> {
  SystemWizard() : Wizard<View>(clock, *comm, *ports) {
    std::string error;  // only named key files can fail, and the window names none
    AddTrustedKeys(TrustedKeyFolders(), {}, this->form->TrustedKeys, error);
  }
};

}  // namespace tarnock::face
