// Application seam for tests: records every message box and answers it at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vcl/vcl.h"

namespace tarnock::test {

struct RecordedBox {
  vcl::TMsgDlgType type;
  std::string text;
  std::string detail;
};

class RecordingApp final : public vcl::TApplication {
 public:
  void ProcessMessages() override { ++messagePasses; }
  void MessageDlg(vcl::TMsgDlgType type, const std::string& text,
                  const std::string& detail) override {
    boxes.push_back({type, text, detail});
    if (whileBoxUp) whileBoxUp();
  }
  void Terminate() override { terminated = true; }

  std::vector<RecordedBox> boxes;
  long messagePasses = 0;
  // Runs while each box is up, as events the window gets meanwhile would.
  std::function<void()> whileBoxUp;
  bool terminated = false;
};

}  // namespace tarnock::test
