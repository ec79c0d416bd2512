// The pictures `tarnock-screenshot DIR` takes of a wizard window for a person to look at, the
// same for every toolkit: which pages and boxes, in which order, under which file names.
#pragma once

#include <filesystem>
#include <functional>

#include "Flash_MainUnit/Flash_MainUnit.h"

namespace tarnock::face {

// What a toolkit's screenshot program gives the script.
class Camera {
 public:
  virtual ~Camera() = default;
  // Saves the window's client area, or the message box on screen, as a PNG file.
  virtual bool SaveWindow(const std::filesystem::path& file) = 0;
  virtual bool SaveBox(const std::filesystem::path& file) = 0;
  // Presses `button` as a click does; returns when its event (a whole run, for Next) has.
  virtual void Press(const vcl::TControl& button) = 0;
};

// The port page; then Next, a real run in a folder without a flash file: the flash page and
// the run's box while the box is up; then the closing page. Each picture is told on stdout
// ("wrote PATH" or "FAILED PATH"). The pictures are named for the program's language when the
// script is made: English ones "1-port-page.png", German ones "1-port-page-de.png".
class ScreenshotScript {
 public:
  ScreenshotScript(Camera& camera, const TForm1& form, std::filesystem::path out);
  // Takes the port page, presses Next and, once the run has ended, takes the closing page.
  void Run();
  // The run's box is on screen (the toolkit's box watcher calls this before it answers it).
  void BoxUp();
  // True while every picture so far was saved.
  bool Saved() const { return saved_; }

 private:
  // Saves picture `name` (its language's ending and ".png" added) into the output folder with
  // `save` and tells how it went.
  void Take(bool (Camera::*save)(const std::filesystem::path&), const char* name);

  Camera& camera_;
  const TForm1& form_;
  const std::filesystem::path out_;
  const char* const ending_;
  bool saved_ = true;
};

// The screenshot program around the script: checks its one argument DIR, makes DIR, moves
// into an empty temporary folder of its own (so a run finds no flash file) and calls `shoot`
// with DIR's absolute path once in each language, English first, the program's language set
// to it (and set back afterwards); the folder is removed afterwards. `ready` is false when the
// toolkit could not start what its pictures need. Returns the program's exit status: 2 for a
// wrong call, 1 when DIR could not be prepared or a picture was not saved, else 0.
int ScreenshotMain(int argc, char** argv, bool ready,
                   const std::function<bool(const std::filesystem::path& out)>& shoot);

}  // namespace tarnock::face
