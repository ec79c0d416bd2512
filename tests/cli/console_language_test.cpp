// The console's faces for people in German: their own lines, the texts a run hands them
// (localized whole, a message before it is cut into lines), and data that stays as it came.
#include <gtest/gtest.h>

#include <functional>

#include "cli/console.h"
#include "common/translate.h"
#include "support/in_language.h"

namespace tarnock::test {
namespace {

using cli::Face;
using cli::FaceKind;
using cli::RunId;

// German for one test, English again after it.
class GermanConsole : public testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so this member spans exactly one test body,
  // including each face that body makes and prints with.
  const InLanguage german_{Language::German};
};

// The two streams are kept apart because the cases also check where a line goes: for the Lines
// face a failure's message belongs on err and leaves out empty.
struct Shown {
  std::string out, err;
};

// What a face of `kind` for the port ttyUSB0 prints for `events`.
Shown Show(FaceKind kind, const std::function<void(Face&, const RunId&)>& events) {
  const RunId run{0, "ttyUSB0"};
  const auto face = cli::MakeFace(kind, {run.port}, 200);
  // gtest allows one capture per stream at a time, so both captures started here must be read
  // before the next call of Show begins its own.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  events(*face, run);
  // Finish has to come before the captures are read, so that what a face prints at its end is part
  // of the result. The board's closing lines with the [ttyUSB0] prefix depend on it: the board
  // cases in console_test.cpp send a message without Finish and expect no such lines.
  face->Finish();
  const std::string out = testing::internal::GetCapturedStdout();
  return {out, testing::internal::GetCapturedStderr()};
}

TEST_F(GermanConsole, PlainLinesAreGerman) {
  // 3 passed, 1 failed, 2 passed over, in 5400 seconds. That is 1:30:00, and 3 passed in 1.5 hours
  // gives the 2 per hour expected below.
  const StationTotals totals{3, 1, 2, 5400};
  const struct {
    const char* name;
    std::function<void(Face&, const RunId&)> events;
    Shown shown;
  } cases[] = {
      {"a status of the run",
       [](Face& f, const RunId& r) { f.Status(r, "Initialization", 10, 1); },
       {"Initialisierung\n", ""}},
      {"the project, its name as the file has it",
       [](Face& f, const RunId& r) { f.Project(r, "Done"); },
       {"Projekt: Done\n", ""}},
      {"a closing message of two lines, translated whole",
       [](Face& f, const RunId& r) {
         // The flag true marks a failure and sends the message and the hint after it to stderr.
         // The hint is translated too, while the port name inside it stays as it is.
         f.Message(
             r, true,
             {"Tarnock (00210): Error while reading flashloader features.", "Please try again."},
             {"the port ttyUSB0 was lost during the run: unplugged?"});
       },
       {"",
        "Tarnock (00210): Fehler beim Lesen der Flashloader-Funktionen.\n"
        "Bitte versuchen Sie es erneut.\n"
        "der Port ttyUSB0 ging während des Laufs verloren: abgezogen?\n"}},
      {"a note of the console's own",
       [](Face& f, const RunId& r) {
         // The numbers 2 and 3 have to come through into the German sentence.
         f.Message(r, true, {"Interrupted before attempt 2 of 3."}, {});
       },
       {"", "Abgebrochen vor Versuch 2 von 3.\n"}},
      {"the next attempt",
       [](Face& f, const RunId& r) { f.Attempt(r, 2, 3, 4); },
       {"Versuch 2 von 3 in 4 s\n", ""}},
      {"a device passed over",
       [](Face& f, const RunId& r) { f.AlreadyFlashed(r, "A1B2"); },
       {"Bereits geflasht: USB-Seriennummer A1B2 hat an dieser Station schon bestanden\n", ""}},
      {"the station's totals",
       [&](Face& f, const RunId& r) { f.Station(r, totals); },
       {"Station: bestanden 3, fehlgeschlagen 1, bereits geflasht 2, 2 bestanden pro Stunde, "
        "1:30:00 seit Start\n",
        ""}},
      {"a line of the console's own",
       [](Face& f, const RunId&) { f.Say("Press Enter to flash ttyUSB0; q and Enter to end."); },
       {"Enter drücken, um ttyUSB0 zu flashen; q und Enter zum Beenden.\n", ""}},
      {"a text no catalog has, as it is",
       [](Face& f, const RunId& r) { f.Status(r, "Calibrating", 10, 1); },
       {"Calibrating\n", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh face, so a status or an attempt from one case can't colour the next.
    const Shown shown = Show(FaceKind::Lines, c.events);
    // Both streams are compared whole, so an empty string in the table asserts that nothing was
    // printed there.
    EXPECT_EQ(shown.out, c.shown.out);
    EXPECT_EQ(shown.err, c.shown.err);
  }
}

// Boards draw bars and more around their texts, so these cases look only for a piece of stdout.
// The 75 seconds of the first case, for example, must appear as 1:15 between the percentage and
// the German status.
TEST_F(GermanConsole, BoardsAreGerman) {
  const struct {
    const char* name;
    FaceKind kind;
    std::function<void(Face&, const RunId&)> events;
    std::string line;  // a line the board draws
  } cases[] = {
      {"the time left on the bar", FaceKind::Bar,
       [](Face& f, const RunId& r) { f.Status(r, "Initialization", 10, 50, 75); },
       " 50% noch 1:15 Initialisierung"},
      {"a status after the first attempt", FaceKind::Board,
       [](Face& f, const RunId& r) {
         // The attempt goes first because the board keeps it and adds it to the status that
         // follows: attempt 2 of 3 becomes the suffix "(Versuch 2 von 3)".
         f.Attempt(r, 2, 3, 2);
         f.Status(r, "Initialization", 10, 1);
       },
       "Initialisierung (Versuch 2 von 3)"},
      {"the closing lines", FaceKind::Board,
       [](Face& f, const RunId& r) {
         // The expected piece spans both lines, so it also fixes their order and that nothing
         // stands between them.
         f.Project(r, "Demo Meter 1.2");
         f.Message(r, false, {"Flash was successful"}, {});
       },
       "[ttyUSB0] Projekt: Demo Meter 1.2\n[ttyUSB0] Flashen war erfolgreich\n"},
      {"a station's passed device", FaceKind::StationBoard,
       [](Face& f, const RunId& r) { f.Result(r, 0); }, "ttyUSB0  bestanden\n"},
      {"a station's failed device, its message's first line", FaceKind::StationBoard,
       [](Face& f, const RunId& r) {
         // The message must precede the result, since the row for code 210 quotes it. The expected
         // piece ends in a newline right after the first line, which shows that "Please try
         // again." is left out of the row.
         f.Message(
             r, true,
             {"Tarnock (00210): Error while reading flashloader features.", "Please try again."},
             {});
         f.Result(r, 210);
       },
       "ttyUSB0  fehlgeschlagen 210: Tarnock (00210): Fehler beim Lesen der "
       "Flashloader-Funktionen.\n"},
      {"a station's device passed over", FaceKind::StationBoard,
       [](Face& f, const RunId& r) { f.AlreadyFlashed(r, "A1B2"); },
       "ttyUSB0  bereits geflasht (USB-Seriennummer A1B2)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Shown shown = Show(c.kind, c.events);
    // On a miss the whole output is printed, as the search alone would not tell what the board
    // drew.
    EXPECT_NE(shown.out.find(c.line), std::string::npos) << shown.out;
  }
}

// Programs read the same events whatever the language; only the lines for people follow it.
TEST_F(GermanConsole, JsonEventsStayEnglish) {
  // The same texts have German forms in the tests above, so English here shows that the JSON face
  // leaves them untranslated, not that a translation is lacking.
  const Shown shown = Show(FaceKind::Json, [](Face& f, const RunId& r) {
    f.Status(r, "Initialization", 10, 1);
    f.Message(r, true, {"Interrupted before attempt 2 of 3."}, {});
    f.Say("Press Enter to flash ttyUSB0; q and Enter to end.");
  });
  // The search text runs across two fields, so it also requires "text" to follow "event" directly.
  EXPECT_NE(shown.out.find(R"("event":"status","text":"Initialization")"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find(R"("text":["Interrupted before attempt 2 of 3."])"), std::string::npos)
      << shown.out;
  // Say goes to stderr, which keeps stdout to events alone. The exact comparison also shows that
  // the failure message adds nothing to stderr here, unlike with the Lines face.
  EXPECT_EQ(shown.err, "Enter drücken, um ttyUSB0 zu flashen; q und Enter zum Beenden.\n");
}

}  // namespace
}  // namespace tarnock::test
