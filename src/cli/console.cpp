#include "cli/console.h"

#include <sstream>

#include "vcl/codepage.h"

namespace tarnock::cli {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

namespace {

constexpr int kBarWidth = 30;

// "[#########                     ]  30%" for the gauge's share of its range.
std::string Bar(const vcl::TGauge& gauge) {
  const int filled = gauge.PercentDone() * kBarWidth / 100;
  char tail[8];
  std::snprintf(tail, sizeof tail, "] %3d%%", gauge.PercentDone());
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + tail;
}

}  // namespace

void Output::Lines(std::FILE* stream, const std::string& lines) {
  const std::lock_guard lock(mutex_);
  if (lineOpen_) std::fputs("\n", stdout);
  lineOpen_ = false;
  std::fflush(stdout);
  std::fputs(lines.c_str(), stream);
  std::fflush(stream);
}

void Output::Progress(const std::string& text, bool newLine) {
  const std::lock_guard lock(mutex_);
  std::fputs(lineOpen_ && newLine ? "\n" : "\r\033[K", stdout);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  lineOpen_ = true;
}

void RunConsole::Follow(TForm1& form) {
  form_ = &form;
  caption_ = form.Caption();
  form.OnChange = [this](vcl::TControl* control) {
    // The window shows the loaded file's project name in its caption; the console says it.
    if (control == nullptr && form_->Caption() != caption_) {
      caption_ = form_->Caption();
      if (caption_ != form_->Title) {
        output_.Lines(stdout, prefix_ + "Project: " + vcl::FaceText(caption_) + "\n");
      }
      return;
    }
    // A new status keeps the previous status line on the screen; a gauge step redraws it,
    // once the run has set a status of its own.
    if (control == form_->lFlash_Status) {
      statusShown_ = true;
      ShowStatus(true);
    } else if (control == form_->pbFlash && output_.Bar() && statusShown_) {
      ShowStatus(false);
    }
  };
}

void RunConsole::ShowStatus(bool newStatus) {
  const std::string status = vcl::FaceText(form_->lFlash_Status->Caption());
  if (output_.Bar()) {
    output_.Progress(Bar(*form_->pbFlash) + " " + status, newStatus);
  } else {
    output_.Lines(stdout, prefix_ + status + "\n");
  }
}

void RunConsole::ProcessMessages() {
  if (gInterrupted.load()) throw Interrupted{};
}

void RunConsole::MessageDlg(vcl::TMsgDlgType type, const std::string& text,
                            const std::string& detail) {
  std::FILE* stream = type == vcl::TMsgDlgType::mtError ? stderr : stdout;
  std::string lines;
  for (const std::string& part : {text, detail}) {
    std::istringstream in(vcl::FaceText(part));
    for (std::string line; std::getline(in, line);) lines += prefix_ + line + "\n";
  }
  output_.Lines(stream, lines);
}

void RunConsole::Note(const std::string& text) { output_.Lines(stderr, prefix_ + text + "\n"); }

}  // namespace tarnock::cli
