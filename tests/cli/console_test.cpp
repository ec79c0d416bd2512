// The console's faces with the time a run has left: on the bar and the boards from the loader's
// answer until the run ends, and as the JSON events' left_s.
#include "cli/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/flash_file.h"

namespace tarnock::cli {
namespace {

// The names are 7 and 8 characters long on purpose of the table below: a board with both pads the
// shorter one, giving three spaces after ttyUSB0 and two after ttyUSB10.
const RunId kFirst{0, "ttyUSB0"};
const RunId kSecond{1, "ttyUSB10"};
// The bar has 30 cells, so 50 percent fills 15 of them.
const std::string kHalf = "[###############               ]  50%";
const std::string kEnd = "Flash was successful";

// The optional last argument of Status and Progress is the time left in seconds; leaving it out
// means not known. Outputs are compared whole, escape sequences included: \r\033[K returns to the
// start of the line and clears it, \033[2A and \033[2B move two rows up and down.
TEST(ConsoleTimeLeftTest, TheBarAndTheBoardsShowTheTimeLeftUntilTheRunEnds) {
  const struct {
    const char* what;
    FaceKind kind;
    std::vector<std::string> ports;
    std::function<void(Face&)> events;
    std::string out;
  } cases[] = {
      {"bar, not known",
       FaceKind::Bar,
       {"ttyUSB0"},
       [](Face& face) { face.Status(kFirst, "Application: WRITE", 500, 50); },
       "\r\033[K" + kHalf + " Application: WRITE"},
      {"bar, known",
       FaceKind::Bar,
       {"ttyUSB0"},
       [](Face& face) { face.Status(kFirst, "Application: WRITE", 500, 50, 25); },
       "\r\033[K" + kHalf + " 0:25 left Application: WRITE"},
      {"bar, over a minute and over an hour",
       FaceKind::Bar,
       {"ttyUSB0"},
       [](Face& face) {
         // 75 seconds read 1:15, and 3725 read 62:05, as minutes run on past 59 with no field for
         // hours. Progress brings no text, so the bar repeats that of the last status.
         face.Status(kFirst, "Application: WRITE", 500, 50, 75);
         face.Progress(kFirst, 500, 50, 3725);
       },
       "\r\033[K" + kHalf + " 1:15 left Application: WRITE\r\033[K" + kHalf +
           " 62:05 left Application: WRITE"},
      {"bar, the run ended",
       FaceKind::Bar,
       {"ttyUSB0"},
       [](Face& face) {
         // Zero is a known time and shows as 0:00, unlike a time left out. The message then
         // redraws the bar without it before its own line follows.
         face.Status(kFirst, "Done", 500, 50, 0);
         face.Message(kFirst, false, {kEnd}, {});
       },
       "\r\033[K" + kHalf + " 0:00 left Done\r\033[K" + kHalf + " Done\n" + kEnd + "\n"},
      {"board, known",
       FaceKind::Board,
       {"ttyUSB0", "ttyUSB10"},
       [](Face& face) { face.Progress(kSecond, 500, 50, 25); },
       "\nttyUSB10  " + kHalf + " 0:25 left \n"},
      {"board, the run ended",
       FaceKind::Board,
       {"ttyUSB0", "ttyUSB10"},
       [](Face& face) {
         // The first drawing leaves the cursor below both rows, the second still empty. To drop
         // the time, the board goes up two rows, rewrites the first and comes back down.
         face.Status(kFirst, "Done", 500, 50, 3);
         face.Message(kFirst, false, {kEnd}, {});
       },
       "ttyUSB0   " + kHalf + " 0:03 left Done\n\n\033[2A\r\033[KttyUSB0   " + kHalf +
           " Done\033[2B\r"},
      {"board, a run that never knew",
       FaceKind::Board,
       {"ttyUSB0", "ttyUSB10"},
       [](Face& face) {
         // With no time on the row the message changes nothing in it, so no second drawing is
         // expected; compare the case above.
         face.Status(kFirst, "Done", 500, 50);
         face.Message(kFirst, false, {kEnd}, {});
       },
       "ttyUSB0   " + kHalf + " Done\n\n"},
      {"station board, known",
       FaceKind::StationBoard,
       {},
       [](Face& face) { face.Status(kFirst, "Application: WRITE", 500, 50, 25); },
       "\033[KttyUSB0  " + kHalf +
           " 0:25 left Application: WRITE\n\033[KStation: passed 0, failed 0, 0 passed per "
           "hour, 0:00:00 since start\n"},
      {"plain lines carry no bar",
       FaceKind::Lines,
       {"ttyUSB0"},
       [](Face& face) {
         face.Status(kFirst, "Application: WRITE", 500, 50, 25);
         face.Progress(kFirst, 600, 60, 20);
       },
       "Application: WRITE\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto face = MakeFace(c.kind, c.ports);
    testing::internal::CaptureStdout();
    // Finish is not called, so the expected texts hold only what the events themselves draw.
    c.events(*face);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
}

// The JSON events of a run as its console tells them, with the estimate made from a flash file.
std::vector<nlohmann::ordered_json> JsonEvents(
    const std::function<void(RunObserver&, RunEstimates&)>& run) {
  // Two types share a name here: test::FlashFile builds the sample's text, and the other FlashFile
  // carries those bytes to the estimates.
  auto file = std::make_shared<FlashFile>();
  file->bytes = test::FlashFile::Sample().Text();
  RunEstimates estimates(file);
  const auto face = MakeFace(FaceKind::Json, {"ttyUSB0"});
  // Events pass from the observer through the console to the face, so each is built on the one
  // before.
  RunConsole console(*face, kFirst);
  EventsObserver observer(console, &estimates);
  testing::internal::CaptureStdout();
  run(observer, estimates);
  std::istringstream out(testing::internal::GetCapturedStdout());
  std::vector<nlohmann::ordered_json> events;
  // Each event is one line of JSON, and a line that doesn't parse throws and fails the test. The
  // ordered type keeps the fields as printed, which the checks of the first and last key need.
  for (std::string line; std::getline(out, line);) {
    events.push_back(nlohmann::ordered_json::parse(line));
  }
  return events;
}

TEST(ConsoleTimeLeftTest, JsonGivesLeftSecondsFromTheLoadersAnswerUntilTheRunEnds) {
  const auto events = JsonEvents([](RunObserver& console, RunEstimates& estimates) {
    console.Status("Initialization", 10, 1);
    console.Progress(20, 2);
    console.LoaderAnswered(5);
    // Waits until the estimate for the same 5 is ready; without this the next status could be told
    // too early and lack left_s.
    estimates.For(5).wait();
    console.Status("Flashloader enable: Done", 20, 2);
    console.Progress(30, 3);
    // The message already ends the time left, before Finished is called. LoaderAnswered and
    // Finished print no event, so these eight calls give six.
    console.Message(MessageKind::Information, "Flash was successful", "");
    console.Finished({});
    console.Progress(1000, 100);  // no run goes on after its end; if one did, no time left
  });
  // This must stop the test on a mismatch, because the loop indexes expected by the number of
  // events.
  ASSERT_EQ(events.size(), 6u);
  const struct {
    const char* event;
    bool left;
  } expected[] = {{"status", false},  {"progress", false}, {"status", true},
                  {"progress", true}, {"message", false},  {"progress", false}};
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(events[i].dump());
    EXPECT_EQ(events[i].at("event"), expected[i].event);
    EXPECT_EQ(events[i].contains("left_s"), expected[i].left);
    // Events without left_s end here, as at() would throw on the absent field.
    if (!expected[i].left) continue;
    EXPECT_TRUE(events[i].at("left_s").is_number_integer());
    // Only the sign is checked, since the exact seconds depend on the estimate made from the
    // sample.
    EXPECT_GT(events[i].at("left_s").get<int>(), 0);
    EXPECT_EQ(events[i].items().begin().key(), "schema");
    EXPECT_EQ((--events[i].end()).key(), "left_s");  // after the fields it joins
  }
}

}  // namespace
}  // namespace tarnock::cli
