// The Qt window's screenshot program, offscreen: every page and the box in each language.
#include "support/screenshots.h"

namespace tarnock::test {
namespace {

TEST(ScreenshotProgram, TakesEveryPageAndTheBoxInEachLanguage) {
  ExpectScreenshotsInEachLanguage();
}

}  // namespace
}  // namespace tarnock::test
