#include "face/screenshot.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "common/translate.h"

namespace tarnock::face {
namespace {

// What the names of a language's pictures end in, before ".png".
const char* NameEnding(Language language) {
  switch (language) {
    case Language::German:
      return "-de";
    case Language::English:
      break;
  }
  return "";
}

}  // namespace

ScreenshotScript::ScreenshotScript(Camera& camera, const TForm1& form, std::filesystem::path out)
    : camera_(camera), form_(form), out_(std::move(out)), ending_(NameEnding(CurrentLanguage())) {}

void ScreenshotScript::Run() {
  Take(&Camera::SaveWindow, "1-port-page");
  camera_.Press(*form_.bCOMSelect_Next);
  Take(&Camera::SaveWindow, "3-closing-page");
}

void ScreenshotScript::BoxUp() {
  Take(&Camera::SaveWindow, "2-flash-page");
  Take(&Camera::SaveBox, "4-message-box");
}

void ScreenshotScript::Take(bool (Camera::*save)(const std::filesystem::path&), const char* name) {
  const std::filesystem::path file = out_ / (std::string(name) + ending_ + ".png");
  const bool saved = (camera_.*save)(file);
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.string().c_str());
  saved_ = saved_ && saved;
}

int ScreenshotMain(int argc, char** argv, bool ready,
                   const std::function<bool(const std::filesystem::path& out)>& shoot) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarnock-screenshot DIR\n");
    return 2;
  }
  std::error_code error;
  const std::filesystem::path out = std::filesystem::absolute(argv[1], error);
  std::filesystem::create_directories(out, error);
  const std::filesystem::path runDir =
      std::filesystem::temp_directory_path(error) /
      ("tarnock-screenshot-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(runDir, error);
  if (error || !ready || !std::filesystem::is_directory(out)) {
    std::fprintf(stderr, "tarnock-screenshot: cannot prepare %s\n", argv[1]);
    return 1;
  }
  std::filesystem::current_path(runDir);
  const Language before = CurrentLanguage();
  bool saved = true;
  for (const Language language : {Language::English, Language::German}) {
    SetLanguage(language);
    saved = shoot(out) && saved;
  }
  SetLanguage(before);
  std::filesystem::current_path(out);
  std::filesystem::remove_all(runDir, error);
  return saved ? 0 : 1;
}

}  // namespace tarnock::face
