// The texts a window shows, in each language: the program's language for a test, a whole run
// on the simulated device to show them, and every text measured against its control through
// the face controller.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ENUM/port_source.h"
#include "Flash_MainUnit/Flash_MainUnit.h"
#include "common/translate.h"
#include "devsim/device.h"
#include "devsim/sim_comm.h"
#include "face/face_controller.h"
#include "support/fixed_ports.h"
#include "support/flash_file.h"
#include "support/in_language.h"
#include "vcl/codepage.h"

namespace tarnock::test {

// What a window needs for a whole good run in virtual time: a folder of its own holding the
// sample flash file, and the simulated device behind the one port listed, described as the
// system's port source describes the simulator's port.
struct SimulatedFlash {
  SimulatedFlash() {
    FlashFile::Sample().Save("FLASH.DAT");
    ports.ports[0].Kind = PortKind::Simulator;
    ports.ports[0].Description = DescribePort(ports.ports[0], {});
  }

  TempCwd cwd;
  VirtualClock clock;
  devsim::Device device;
  devsim::SimComm comm{device, clock, "ttySIM0"};
  FixedPorts ports{{"ttySIM0"}};
};

// Measures every label's, static text's and button's text of `form` against its control, when
// asked and at each status its runs tell.
class TextFitWatch final : public RunObserver {
 public:
  TextFitWatch(const face::FaceController& face, TForm1& form) : face_(face), form_(form) {
    form.Observe(*this);
  }

  void Check() {
    for (const auto& control : form_.Controls()) {
      if (control->Kind != vcl::ControlKind::Label &&
          control->Kind != vcl::ControlKind::StaticText &&
          control->Kind != vcl::ControlKind::Button)
        continue;
      const face::FaceController::TextFit fit = face_.Fit(*control);
      const std::string text = vcl::Cp1252ToUtf8(fit.text);
      shown[control->Name].insert(text);
      if (fit.needed > fit.room) {
        cut.push_back(control->Name + ": \"" + text + "\" needs " + std::to_string(fit.needed) +
                      " pixels, has " + std::to_string(fit.room));
      }
    }
  }

  // Each text cut off: "lFlash_Status: \"...\" needs 290 pixels, has 281".
  std::vector<std::string> cut;
  // The texts each control was seen with (UTF-8), by its name.
  std::map<std::string, std::set<std::string>> shown;

 private:
  void Status(const std::string&, int, int) override { Check(); }

  const face::FaceController& face_;
  TForm1& form_;
};

// The languages a text-fit test runs a window in, each with a few texts the window must have
// shown in it (by control), so that the language is known to have been used.
struct SeenInLanguage {
  Language language;
  std::map<std::string, std::string> seen;
};
inline const SeenInLanguage kSeenInEachLanguage[] = {
    {Language::English,
     {{"stHelp", "Please wait..."},
      {"bClose_Retry", "&Retry"},
      {"lCOMSelect_Description", "Tarnock device simulator"}}},
    {Language::German,
     {{"stHelp", "Bitte warten..."},
      {"bClose_Retry", "&Wiederholen"},
      {"lCOMSelect_Description", "Tarnock-Gerätesimulator"}}},
};

// After a whole run of `form` under `watch`: the run flashed, no text was cut, the status line
// showed the run's texts and `seen`'s texts were shown.
inline void ExpectWholeRunSeen(const TForm1& form, TextFitWatch& watch,
                               const SeenInLanguage& language) {
  EXPECT_EQ(form.Outcome().code, 0);
  EXPECT_TRUE(watch.cut.empty()) << testing::PrintToString(watch.cut);
  EXPECT_GT(watch.shown["lFlash_Status"].size(), 10u);
  for (const auto& [control, text] : language.seen) {
    EXPECT_TRUE(watch.shown[control].contains(text)) << control << ": " << text;
  }
}

}  // namespace tarnock::test
