// The screenshot script and program, the same for every toolkit: which pictures, in which
// order, under which names, taken in an empty folder of their own.
#include "face/screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devsim/device.h"
#include "devsim/sim_comm.h"
#include "support/flash_file.h"
#include "support/window.h"
#include "support/window_texts.h"

namespace tarnock::test {
namespace {

// Records the pictures; pressing Next brings the run's box up, as a real run does.
class RecordingCamera final : public face::Camera {
 public:
  bool SaveWindow(const std::filesystem::path& file) override { return Take("window", file); }
  bool SaveBox(const std::filesystem::path& file) override { return Take("box", file); }
  // The press is recorded before onPress runs, so pictures taken from inside the callback stand
  // after it in shots. Press returns only once the callback has, which lets a test bring the box
  // up while the script's Run is still under way.
  void Press(const vcl::TControl& button) override {
    shots.push_back("press " + button.Name);
    if (onPress) onPress();
  }

  std::vector<std::string> shots;
  // Compared with the bare file name, without its folder, and for windows and boxes alike.
  std::string failing;  // the file name whose picture fails
  std::function<void()> onPress;

 private:
  // Records the picture before it answers, so a failed one still stands in shots. Nothing is
  // written to disk; the answer alone tells the script whether the picture was saved.
  bool Take(const std::string& what, const std::filesystem::path& file) {
    shots.push_back(what + " " + file.filename().string());
    return file.filename() != failing;
  }
};

// The members are built in the order they stand in, and the later ones take the earlier: comm
// needs device and clock, window needs comm and clock, script needs camera and the window's form.
// Moving script or window up would hand them members not yet built.
class ScreenshotScriptTest : public testing::Test {
 protected:
  VirtualClock clock;
  devsim::Device device;
  devsim::SimComm comm{device, clock, "ttySIM0"};
  TestWindow window{comm, clock};
  RecordingCamera camera;
  face::ScreenshotScript script{camera, *window.form, "out"};
};

TEST_F(ScreenshotScriptTest, TakesThePagesAndTheBoxInOrder) {
  // BoxUp is called from within Press, thus nested in Run. The numbers in the file names are not
  // the order of taking: the box, number 4, comes before the closing page, number 3.
  camera.onPress = [&] { script.BoxUp(); };
  testing::internal::CaptureStdout();
  script.Run();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(camera.shots,
            (std::vector<std::string>{"window 1-port-page.png", "press bCOMSelect_Next",
                                      "window 2-flash-page.png", "box 4-message-box.png",
                                      "window 3-closing-page.png"}));
  // Joined by the library, so the expected text has the platform's own separator between folder
  // and file name.
  const auto path = [](const char* name) { return (std::filesystem::path("out") / name).string(); };
  EXPECT_EQ(out, "wrote " + path("1-port-page.png") + "\nwrote " + path("2-flash-page.png") +
                     "\nwrote " + path("4-message-box.png") + "\nwrote " +
                     path("3-closing-page.png") + "\n");
  EXPECT_TRUE(script.Saved());
}

TEST_F(ScreenshotScriptTest, OneFailedPictureFailsTheWholeButTheRestAreTaken) {
  camera.failing = "2-flash-page.png";
  camera.onPress = [&] { script.BoxUp(); };
  testing::internal::CaptureStdout();
  script.Run();
  const std::string out = testing::internal::GetCapturedStdout();
  // Four pictures and one press: the failed picture counts too, and those after it are still asked
  // for.
  EXPECT_EQ(camera.shots.size(), 5u);
  EXPECT_NE(out.find("FAILED " + (std::filesystem::path("out") / "2-flash-page.png").string()),
            std::string::npos);
  EXPECT_FALSE(script.Saved());
}

TEST_F(ScreenshotScriptTest, GermanPicturesEndInDe) {
  const InLanguage german(Language::German);
  // The fixture's script was built before the test body set the language, so this test builds one
  // of its own afterwards. The callback must name this one too, or the box would be reported to
  // the script that is not running.
  face::ScreenshotScript germanScript{camera, *window.form, "out"};
  camera.onPress = [&] { germanScript.BoxUp(); };
  testing::internal::CaptureStdout();
  germanScript.Run();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(camera.shots,
            (std::vector<std::string>{"window 1-port-page-de.png", "press bCOMSelect_Next",
                                      "window 2-flash-page-de.png", "box 4-message-box-de.png",
                                      "window 3-closing-page-de.png"}));
  EXPECT_NE(out.find("wrote " + (std::filesystem::path("out") / "4-message-box-de.png").string()),
            std::string::npos);
  EXPECT_TRUE(germanScript.Saved());
}

// Each language gets its own call, English first, and the language is set back afterwards;
// one language's failed picture fails the program, yet the other's are taken.
TEST(ScreenshotMain, ShootsOnceInEachLanguage) {
  TempCwd cwd;
  const std::string dir = (cwd.path() / "pictures").string();
  char name[] = "tarnock-screenshot";
  // argv takes pointers to writable characters, so the path is copied into a vector and closed
  // with a zero by hand. The vector must outlive each call that gets argv.
  std::vector<char> arg(dir.begin(), dir.end());
  arg.push_back('\0');
  char* argv[] = {name, arg.data(), nullptr};
  // German is current before the call, so English as the first language recorded below shows that
  // the program sets it itself.
  const InLanguage german(Language::German);

  const struct {
    bool englishSaved;
    int status;
  } cases[] = {{true, 0}, {false, 1}};
  for (const auto& c : cases) {
    // Fresh for each case, as its size tells the callback which call it is in.
    std::vector<Language> shot;
    EXPECT_EQ(face::ScreenshotMain(2, argv, true,
                                   [&](const auto&) {
                                     shot.push_back(CurrentLanguage());
                                     // The first call finds one entry and answers englishSaved;
                                     // the second finds two and answers true. In the second case
                                     // that makes false, then true, and the status must still be
                                     // 1.
                                     return shot.size() > 1 || c.englishSaved;
                                   }),
              c.status);
    EXPECT_EQ(shot, (std::vector<Language>{Language::English, Language::German}));
    EXPECT_EQ(CurrentLanguage(), Language::German);
  }
}

TEST(ScreenshotMain, ShootsInAnEmptyFolderOfItsOwnAndTellsTheStatus) {
  TempCwd cwd;
  const std::filesystem::path dir = cwd.path() / "pictures" / "new";
  const std::string dirText = dir.string();
  char name[] = "tarnock-screenshot";
  std::vector<char> arg(dirText.begin(), dirText.end());
  arg.push_back('\0');
  char* argv[] = {name, arg.data(), nullptr};

  // Kept outside the callback, so that the folder it ran in can be looked up again after the
  // program has returned and must be gone by then.
  std::filesystem::path runDir;
  EXPECT_EQ(face::ScreenshotMain(2, argv, true,
                                 [&](const std::filesystem::path& out) {
                                   EXPECT_EQ(out, dir);
                                   EXPECT_TRUE(std::filesystem::is_directory(out));
                                   runDir = std::filesystem::current_path();
                                   EXPECT_NE(runDir, cwd.path());
                                   EXPECT_TRUE(std::filesystem::is_empty(runDir));
                                   return true;
                                 }),
            0);
  EXPECT_FALSE(std::filesystem::exists(runDir));
  EXPECT_EQ(face::ScreenshotMain(2, argv, true, [](const auto&) { return false; }), 1);

  int shot = 0;
  // Answers true whenever it is called, so neither status below can come from a failed picture;
  // shot staying 0 shows that it was not called at all.
  const auto count = [&](const auto&) { return ++shot > 0; };
  testing::internal::CaptureStderr();
  // With a count of 1 the folder still stands in argv[1], yet the usage line and status 2 are
  // expected: the count decides.
  EXPECT_EQ(face::ScreenshotMain(1, argv, true, count), 2);
  EXPECT_EQ(face::ScreenshotMain(2, argv, false, count), 1);
  // One capture spans both calls, so the text holds the usage line first and then the failed
  // preparation, which names the folder as it was given.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "usage: tarnock-screenshot DIR\ntarnock-screenshot: cannot prepare " + dirText + "\n");
  EXPECT_EQ(shot, 0);
}

}  // namespace
}  // namespace tarnock::test
