/*
 * Turns the events of one or more flash runs into output: plain lines, a progress bar, a board
 * with a line per port, or JSON. RunConsole adds its run's id to an event, keeps some of it in the
 * run's record and hands it to a Face. The public methods of Face take one mutex and then call the
 * matching On method, so the faces can keep cursor positions and row texts without locks of their
 * own. MakeFace picks the face. Order matters: a run's message has to come before its result or
 * next attempt, which quote it on the station board, and Finish comes after the last run, as the
 * board holds back the closing messages until then.
 */
#include "cli/console.h"

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/exit_status.h"
#include "common/translate.h"
#include "vcl/codepage.h"

namespace tarnock::cli {

std::atomic<bool> gInterrupted{false};
// A signal handler may interrupt code that is using the flag; if the atomic were built on a lock,
// the handler could wait for a lock its own thread holds.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

namespace {

constexpr int kBarWidth = 30;

// "0:25 left": the time a run has left, in minutes and seconds.
std::string LeftText(int seconds) {
  char time[32];
  // Minutes do not roll over into hours: 25 gives "0:25", 3725 gives "62:05".
  std::snprintf(time, sizeof time, "%d:%02d", seconds / 60, seconds % 60);
  return Said(N_("%s left"), {time});
}

// "[#########                     ]  30%" for a gauge `percent` done, followed by the time
// left where it is known ("  30% 0:25 left").
std::string Bar(int percent, std::optional<int> leftS) {
  // Rounds down, so 99 percent fills 29 of 30 places and the full bar is kept for 100. The
  // percentage has to lie within 0 to 100, since the number of blanks below is the width less the
  // filled part and must not turn negative.
  const int filled = percent * kBarWidth / 100;
  // The longest tail, "] 100%", takes seven bytes with its terminator. The fixed three digits keep
  // the text behind the bar from shifting as the number grows.
  char tail[8];
  std::snprintf(tail, sizeof tail, "] %3d%%", percent);
  std::string bar = "[";
  bar.append(filled, '#').append(kBarWidth - filled, ' ').append(tail);
  if (leftS) bar += " " + LeftText(*leftS);
  return bar;
}

// Flushes at once: a bar is written without a newline and would otherwise stay in the buffer of a
// line-buffered stream.
void Write(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

// For the run's record. Lines are parted by a newline once there is text, so leading empty lines
// vanish: "", "a", "b" gives "a\nb".
std::string Joined(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
  return joined;
}

// A message's lines in the language of the faces: translated as one text, then split again
// where the translation breaks its lines. In English the lines as they are, empty ones included.
std::vector<std::string> LocalizedLines(const std::vector<std::string>& lines) {
  // front() below needs a line. Returning none also means that an empty detail prints nothing
  // rather than a blank line.
  if (lines.empty()) return {};
  // Started from the first line and not built with Joined, which would drop leading empty lines
  // and so change both the output and the text looked up for translation.
  std::string text = lines.front();
  for (size_t i = 1; i < lines.size(); ++i) text += "\n" + lines[i];
  text = Localized(text);
  std::vector<std::string> localized;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    // On the last piece end is npos, and substr cuts the oversized length to what is left. A text
    // ending in a newline yields a final empty line.
    localized.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return localized;
    start = end + 1;
  }
}

// "Attempt 2 of 3 in 2 s"
std::string NextAttemptLine(int attempt, int attempts, int pauseS) {
  return Said(N_("Attempt %s of %s in %s s"),
              {std::to_string(attempt), std::to_string(attempts), std::to_string(pauseS)});
}

// "The device returned as ttyUSB1 (same USB serial number A9A5ZL3Q)"
std::string FollowedLine(const std::string& port, SameDeviceBy by, const std::string& mark) {
  return Said(by == SameDeviceBy::UsbSerial
                  ? N_("The device returned as %s (same USB serial number %s)")
                  : N_("The device returned as %s (same USB path %s)"),
              {vcl::Printable(port), vcl::Printable(mark)});
}

// " (attempt 2 of 3)": a status after the first attempt.
std::string AttemptNote(int attempt, int attempts) {
  // Begins with a space so that it can be appended straight to a status; the boards keep an empty
  // string for a first attempt and append that instead.
  return " (" + Said(N_("attempt %s of %s"), {std::to_string(attempt), std::to_string(attempts)}) +
         ")";
}

// "Project: Demo Meter 1.2"
std::string ProjectLine(const std::string& name) {
  return Said(N_("Project: %s"), {vcl::Printable(name)});
}

// "Already flashed: USB serial A1B2 passed at this station before"
std::string AlreadyFlashedLine(const std::string& usbSerial) {
  return Said(N_("Already flashed: USB serial %s passed at this station before"),
              {vcl::Printable(usbSerial)});
}

// "Station: passed 12, failed 1, ..."
std::string StationLine(const StationTotals& totals) {
  // The totals are translated on their own first, as Said translates the pattern but not the parts
  // put into it.
  return Said(N_("Station: %s"), {Localized(totals.Text())});
}

// Plain lines, as a log or a pipe wants them.
class LinesFace final : public Face {
 public:
  explicit LinesFace(bool prefixed) : prefixed_(prefixed) {}

 private:
  std::string Prefix(const RunId& run) const { return prefixed_ ? "[" + run.port + "] " : ""; }
  void OnProject(const RunId& run, const std::string& name) override {
    Write(stdout, Prefix(run) + ProjectLine(name) + "\n");
  }
  void OnStatus(const RunId& run, const std::string& text, int, int, std::optional<int>) override {
    Write(stdout, Prefix(run) + vcl::Printable(Localized(text)) + "\n");
  }
  // Nothing is written as the gauge moves; a log would fill with lines differing in a number. Each
  // new status still gets its line.
  void OnProgress(const RunId&, int, int, std::optional<int>) override {}
  void OnMessage(const RunId& run, bool error, const std::vector<std::string>& text,
                 const std::vector<std::string>& detail) override {
    std::string lines;
    // Text and detail are gathered into one string and written in one call, each line with its own
    // prefix, so that a line picked out of a log still tells its port.
    for (const auto* part : {&text, &detail})
      for (const std::string& line : LocalizedLines(*part))
        lines += Prefix(run) + vcl::Printable(line) + "\n";
    // The message may go to stderr; emptying stdout first keeps earlier output ahead of it where
    // both streams end in the same place.
    std::fflush(stdout);
    Write(error ? stderr : stdout, lines);
  }
  void OnAttempt(const RunId& run, int attempt, int attempts, int pauseS) override {
    Write(stdout, Prefix(run) + NextAttemptLine(attempt, attempts, pauseS) + "\n");
  }
  void OnFollowed(const RunId& run, const std::string& port, SameDeviceBy by,
                  const std::string& mark) override {
    Write(stdout, Prefix(run) + FollowedLine(port, by, mark) + "\n");
  }
  void OnAlreadyFlashed(const RunId& run, const std::string& usbSerial) override {
    Write(stdout, Prefix(run) + AlreadyFlashedLine(usbSerial) + "\n");
  }
  // No prefix: the totals count for the whole station, not for the port whose event brought them.
  void OnStation(const RunId&, const StationTotals& totals) override {
    Write(stdout, StationLine(totals) + "\n");
  }
  const bool prefixed_;
};

// One run on a terminal: each status stays on the screen as a line of its own, the newest
// one carries the progress bar, redrawn as the gauge moves.
class BarFace final : public Face {
 private:
  // Has to run before anything other than a bar is written, or the text would be appended to the
  // bar's line. Without an open line it does nothing, so callers need not check.
  void EndLine() {
    if (lineOpen_) Write(stdout, "\n");
    lineOpen_ = false;
  }
  // Leaves the cursor at the end of the bar, without a newline. A gauge move then returns to the
  // first column and clears the line to draw over it; a new status moves to the next line and
  // leaves the old bar on the screen.
  void Draw(int percent, std::optional<int> leftS, bool newLine) {
    // Kept so that OnMessage can draw the same bar again without the time left.
    percent_ = percent;
    left_ = leftS;
    Write(stdout, (lineOpen_ && newLine ? "\n" : "\r\033[K") + Bar(percent, leftS) + " " + status_);
    lineOpen_ = true;
  }
  void OnProject(const RunId&, const std::string& name) override {
    EndLine();
    Write(stdout, ProjectLine(name) + "\n");
  }
  void OnStatus(const RunId&, const std::string& text, int, int percent,
                std::optional<int> leftS) override {
    status_ = vcl::Printable(Localized(text));
    Draw(percent, leftS, true);
  }
  void OnProgress(const RunId&, int, int percent, std::optional<int> leftS) override {
    Draw(percent, leftS, false);
  }
  void OnMessage(const RunId&, bool error, const std::vector<std::string>& text,
                 const std::vector<std::string>& detail) override {
    // The run has ended: the line it leaves shows no time left.
    if (lineOpen_ && left_) Draw(percent_, std::nullopt, false);
    // Comes after the redraw above: once the line is closed, a redraw would put a second bar below
    // instead of replacing the first.
    EndLine();
    std::string lines;
    for (const auto* part : {&text, &detail})
      for (const std::string& line : LocalizedLines(*part)) lines += vcl::Printable(line) + "\n";
    Write(error ? stderr : stdout, lines);
  }
  void OnAttempt(const RunId&, int attempt, int attempts, int pauseS) override {
    EndLine();
    Write(stdout, NextAttemptLine(attempt, attempts, pauseS) + "\n");
  }
  void OnFollowed(const RunId&, const std::string& port, SameDeviceBy by,
                  const std::string& mark) override {
    EndLine();
    Write(stdout, FollowedLine(port, by, mark) + "\n");
  }
  // Progress events carry no text, so the last status is kept for redrawing the line.
  std::string status_;
  int percent_ = 0;
  std::optional<int> left_;
  // True while the cursor stands behind a bar that no newline has ended.
  bool lineOpen_ = false;
};

// The first `columns` characters of a UTF-8 text.
std::string Clip(const std::string& text, int columns) {
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so a cut falls before a
    // first byte. Clipping "aéb" to 2 stops at "b", the third character, and returns the three
    // bytes of "aé". A negative limit is not reached, and the text comes back whole.
    const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts && count++ == columns) return text.substr(0, i);
  }
  return text;
}

// Several runs on a terminal: one line per port, redrawn in place, in the order the ports
// were given; once every run has ended, each port's closing message in the same order.
class BoardFace final : public Face {
 public:
  BoardFace(const std::vector<std::string>& ports, int columns)
      : ports_(ports), rows_(ports.size()), columns_(columns) {
    // The longest port name sets the padding that lines up the bars. Draw subtracts from it, so a
    // run's port has to be one of those given here, and its index has to point into them.
    for (const std::string& port : ports) width_ = std::max(width_, port.size());
  }

 private:
  struct Row {
    // shown is the line as last written to the terminal, clipped; Draw compares with it. status
    // already holds the attempt note where there is one.
    std::string shown, status;
    std::string attempt;  // after the first: " (attempt 2 of 3)"
    int percent = 0;
    std::optional<int> left;
    // Lines held back until OnFinish, since printing them between redraws would break the cursor
    // arithmetic.
    std::vector<std::string> closing;
  };
  void Draw(const RunId& run) {
    Row& row = rows_[run.index];
    std::string line = run.port + std::string(width_ - run.port.size(), ' ') + "  " +
                       Bar(row.percent, row.left) + " " + row.status;
    line = Clip(line, columns_ - 1);  // a wrapped line would move every row below it
    // Many progress events change neither the percentage nor the seconds left; they write nothing.
    if (line == row.shown) return;
    row.shown = line;
    // The first draw lays out the whole block, blank lines for the other ports included, so that
    // each row has its place. It leaves the cursor on the line below the block, where every later
    // draw expects it and puts it back.
    if (!drawn_) {
      std::string block;
      for (size_t i = 0; i < rows_.size(); ++i) block += (i == run.index ? line : "") + "\n";
      Write(stdout, block);
      drawn_ = true;
      return;
    }
    // Distance from the line below the block up to this row: with 3 rows, index 1 is 2 lines up
    // and the last row 1. The same number leads back down, and the carriage return goes to the
    // first column.
    const std::string up = std::to_string(rows_.size() - run.index);
    Write(stdout, "\033[" + up + "A\r\033[K" + line + "\033[" + up + "B\r");
  }
  void OnProject(const RunId& run, const std::string& name) override {
    rows_[run.index].closing.push_back(ProjectLine(name));
  }
  void OnStatus(const RunId& run, const std::string& text, int, int percent,
                std::optional<int> leftS) override {
    // The attempt note is put in here, so progress events, which change just the numbers, keep it
    // on the line.
    rows_[run.index].status = vcl::Printable(Localized(text)) + rows_[run.index].attempt;
    rows_[run.index].percent = percent;
    rows_[run.index].left = leftS;
    Draw(run);
  }
  void OnProgress(const RunId& run, int, int percent, std::optional<int> leftS) override {
    rows_[run.index].percent = percent;
    rows_[run.index].left = leftS;
    Draw(run);
  }
  void OnAttempt(const RunId& run, int attempt, int attempts, int pauseS) override {
    // The announcement names the attempt itself and is shown without the note; the statuses that
    // follow get it through row.attempt. It also joins the closing lines, between the messages of
    // the attempts it separates.
    Row& row = rows_[run.index];
    row.status = NextAttemptLine(attempt, attempts, pauseS);
    row.attempt = AttemptNote(attempt, attempts);
    row.closing.push_back(NextAttemptLine(attempt, attempts, pauseS));
    Draw(run);
  }
  void OnFollowed(const RunId& run, const std::string& port, SameDeviceBy by,
                  const std::string& mark) override {
    Row& row = rows_[run.index];
    row.status = FollowedLine(port, by, mark);
    row.closing.push_back(row.status);
    Draw(run);
  }
  void OnMessage(const RunId& run, bool, const std::vector<std::string>& text,
                 const std::vector<std::string>& detail) override {
    // The board does not show the message now. It is kept with the port, and as the error flag is
    // not, OnFinish writes errors to stdout like the rest.
    Row& row = rows_[run.index];
    for (const auto* part : {&text, &detail})
      for (const std::string& line : LocalizedLines(*part))
        row.closing.push_back(vcl::Printable(line));
    // The run has ended: its line shows no time left.
    if (row.left) {
      row.left.reset();
      Draw(run);
    }
  }
  // Writes below the block, where the last draw left the cursor, ordered by port and not by which
  // run ended first. Lines added after this call are not printed.
  void OnFinish() override {
    std::string lines;
    for (size_t i = 0; i < rows_.size(); ++i)
      for (const std::string& line : rows_[i].closing)
        lines += "[" + ports_[i] + "] " + line + "\n";
    Write(stdout, lines);
  }
  const std::vector<std::string> ports_;
  std::vector<Row> rows_;
  const int columns_;
  size_t width_ = 0;
  bool drawn_ = false;
};

// A station on a terminal: one line per port in the order the ports appeared (flashing with
// its bar, passed, or failed with its code and text), under them the totals, redrawn in place.
class StationBoardFace final : public Face {
 public:
  explicit StationBoardFace(int columns) : columns_(columns) {}

 private:
  struct Row {
    std::string port, state;
    std::string message;  // the closing message's first line
    std::string attempt;  // after the device's first attempt: " (attempt 2 of 3)"
  };
  // Rows are found by port name and not by run.index, and are added when a port first shows up.
  // Adding one may move the vector's storage, so a returned reference holds until the next call
  // with a new port. A longer name widens the padding of all rows, which Draw applies as it
  // rewrites them all.
  Row& RowOf(const RunId& run) {
    for (Row& row : rows_)
      if (row.port == run.port) return row;
    width_ = std::max(width_, run.port.size());
    return rows_.emplace_back(Row{run.port, "", "", ""});
  }
  void Draw() {
    // Moves up over the block written last time; with drawn_ at 0 the block starts where the
    // cursor is. Each line is cleared before it is rewritten, as the new text may be shorter.
    std::string block = drawn_ > 0 ? "\033[" + std::to_string(drawn_) + "A\r" : "";
    for (const Row& row : rows_) {
      const std::string line =
          row.port + std::string(width_ - row.port.size(), ' ') + "  " + row.state;
      // One column is left free so that no line wraps; a wrapped line would take two rows and make
      // the count in drawn_ wrong.
      block += "\033[K" + Clip(line, columns_ - 1) + "\n";
    }
    if (!release_.empty()) block += "\033[K" + Clip(release_, columns_ - 1) + "\n";
    block += "\033[K" + Clip(StationLine(totals_), columns_ - 1) + "\n";
    // The rows, the totals and, if there is one, the release line: 3 ports with a release make 5.
    drawn_ = rows_.size() + 1 + (release_.empty() ? 0 : 1);
    Write(stdout, block);
  }
  void Flashing(const RunId& run, int percent, std::optional<int> leftS) {
    Row& row = RowOf(run);
    // A progress event has no text, so the port's last status is taken from status_. An unchanged
    // line is not drawn again, which spares rewriting the whole block.
    const std::string state = Bar(percent, leftS) + " " + status_[run.port] + row.attempt;
    if (state == row.state) return;
    row.state = state;
    Draw();
  }
  // Writes nothing: a line put out here would leave the cursor lower than Draw reckons with.
  void OnProject(const RunId&, const std::string&) override {}
  void OnStatus(const RunId& run, const std::string& text, int, int percent,
                std::optional<int> leftS) override {
    status_[run.port] = vcl::Printable(Localized(text));
    // A status means a run is under way, so the message of the run before on this port is dropped;
    // OnMessage would otherwise keep it.
    RowOf(run).message.clear();
    Flashing(run, percent, leftS);
  }
  void OnProgress(const RunId& run, int, int percent, std::optional<int> leftS) override {
    Flashing(run, percent, leftS);
  }
  void OnMessage(const RunId& run, bool, const std::vector<std::string>& text,
                 const std::vector<std::string>&) override {
    Row& row = RowOf(run);
    // Keeps the first message since the last status, so a later note does not replace the reason
    // for a failure. Only one line fits the row, hence no detail.
    if (row.message.empty() && !text.empty())
      row.message = vcl::Printable(LocalizedLines(text).front());
  }
  void OnResult(const RunId& run, int status) override {
    Row& row = RowOf(run);
    // Uses the message stored by OnMessage, which therefore has to come first. Status 7 with the
    // message "no reply" after a third try gives "failed 7: no reply (attempt 3 of 3)".
    row.state = (status == 0 ? Localized(N_("passed"))
                             : Said(N_("failed %s: %s"), {std::to_string(status), row.message})) +
                row.attempt;
    row.attempt.clear();  // the next device on this port starts at its first
    Draw();
  }
  void OnAttempt(const RunId& run, int attempt, int attempts, int pauseS) override {
    Row& row = RowOf(run);
    // Shows why the attempt failed next to the countdown, as in "no reply; Attempt 2 of 3 in 2 s",
    // so this too relies on the message having come before.
    row.state = row.message + "; " + NextAttemptLine(attempt, attempts, pauseS);
    row.message.clear();  // the next attempt's, or why there is none
    row.attempt = AttemptNote(attempt, attempts);
    Draw();
  }
  void OnFollowed(const RunId& run, const std::string& port, SameDeviceBy by,
                  const std::string& mark) override {
    // The row is still found by the run's own port; the name the device returned under appears in
    // the text until the next status replaces it.
    RowOf(run).state = FollowedLine(port, by, mark);
    Draw();
  }
  void OnAlreadyFlashed(const RunId& run, const std::string& usbSerial) override {
    RowOf(run).state = Said(N_("already flashed (USB serial %s)"), {vcl::Printable(usbSerial)});
    Draw();
  }
  void OnStation(const RunId&, const StationTotals& totals) override {
    // Kept, since every redraw writes the totals again, whichever port caused it.
    totals_ = totals;
    Draw();
  }
  // Stays on the board above the totals: what every run that starts now flashes.
  void OnRelease(const LineState& state) override {
    release_ = vcl::Printable(Localized(state.Text()));
    Draw();
  }
  // The board starts again below the line.
  void OnSay(const std::string& line) override {
    // The base method writes at the cursor, which stands below the block. Setting drawn_ to 0
    // makes the next draw start under the new line instead of climbing over it; the old board
    // stays above as it was.
    Face::OnSay(line);
    drawn_ = 0;
  }
  const int columns_;
  std::vector<Row> rows_;
  // The last translated status by port, without bar or attempt note.
  std::map<std::string, std::string> status_;
  StationTotals totals_;
  std::string release_;
  size_t width_ = 0;
  // Height in lines of the block last written; 0 when there is none to draw over.
  size_t drawn_ = 0;
};

// JSON Lines: one object per event, for programs that follow the runs.
class JsonFace final : public Face {
 private:
  // The fields follow schema, port, ms and event in the order given.
  void Emit(const RunId& run, const char* event, nlohmann::ordered_json fields) {
    // Milliseconds since the face was made, the same zero point for all runs. The steady clock
    // keeps them from jumping when the system time is set.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start_)
                        .count();
    nlohmann::ordered_json line{
        {"schema", kJsonSchema}, {"port", run.port}, {"ms", ms}, {"event", event}};
    // update would overwrite a key of the same name, so an event's fields must not be called
    // schema, port, ms or event.
    line.update(fields);
    // Without indent the object stays on one line, as a line per event requires. Invalid UTF-8 is
    // replaced and does not throw. Texts go out untranslated, so programs can compare them
    // whatever the language.
    Write(stdout, line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  }
  void OnSigned(const RunId& run, const std::string& keyId,
                const std::string& trustedComment) override {
    Emit(run, "signed", {{"key_id", keyId}, {"trusted_comment", trustedComment}});
  }
  void OnProject(const RunId& run, const std::string& name) override {
    Emit(run, "project", {{"name", name}});
  }
  void OnDevice(const RunId& run, const DeviceVersions& device) override {
    Emit(run, "device",
         {{"loader", device.loader},
          {"product", device.product},
          {"variant", device.variant},
          {"software", device.software}});
  }
  void OnStatus(const RunId& run, const std::string& text, int gauge, int percent,
                std::optional<int> leftS) override {
    Emit(run, "status", WithLeft({{"text", text}, {"gauge", gauge}, {"percent", percent}}, leftS));
  }
  void OnProgress(const RunId& run, int gauge, int percent, std::optional<int> leftS) override {
    Emit(run, "progress", WithLeft({{"gauge", gauge}, {"percent", percent}}, leftS));
  }
  // A gauge's fields, then the seconds left where they are known.
  static nlohmann::ordered_json WithLeft(nlohmann::ordered_json fields, std::optional<int> leftS) {
    // Left out when unknown, not written as null, so a reader has to test for the key.
    if (leftS) fields["left_s"] = *leftS;
    return fields;
  }
  void OnMessage(const RunId& run, bool error, const std::vector<std::string>& text,
                 const std::vector<std::string>& detail) override {
    Emit(run, "message",
         {{"kind", error ? "error" : "information"}, {"text", text}, {"detail", detail}});
  }
  void OnResult(const RunId& run, int status) override {
    Emit(run, "result", {{"status", status}});
  }
  void OnAttempt(const RunId& run, int attempt, int attempts, int pauseS) override {
    Emit(run, "attempt", {{"attempt", attempt}, {"attempts", attempts}, {"pause_s", pauseS}});
  }
  void OnFollowed(const RunId& run, const std::string& port, SameDeviceBy by,
                  const std::string& mark) override {
    // The key tells how the device was recognised. "port" stays the run's own, by which a reader
    // matches events, and "to" holds the new name.
    Emit(run, "followed",
         {{"to", port}, {by == SameDeviceBy::UsbSerial ? "usb_serial" : "usb_path", mark}});
  }
  void OnAlreadyFlashed(const RunId& run, const std::string& usbSerial) override {
    Emit(run, "already_flashed", {{"usb_serial", usbSerial}});
  }
  // Goes to stderr and is translated, as it is meant for people; stdout carries nothing but JSON
  // objects.
  void OnSay(const std::string& line) override {
    Write(stderr, vcl::Printable(Localized(line)) + "\n");
  }
  void OnStation(const RunId& run, const StationTotals& totals) override {
    Emit(run, "station",
         {{"passed", totals.passed},
          {"failed", totals.failed},
          {"already_flashed", totals.alreadyFlashed},
          {"per_hour", totals.PerHour()},
          {"elapsed_s", totals.elapsedS}});
  }
  void OnRelease(const LineState& state) override {
    nlohmann::ordered_json fields{{"line", state.line}};
    // An id of 0 stands for no release and is written as null.
    fields["release"] =
        state.release.id == 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(state.release.id);
    // Without a file, "flashing" is false and both the hash and the project are null, whatever the
    // release holds. These keys are present in either case, unlike left_s.
    fields["flashing"] = state.file != nullptr;
    fields["sha256"] = state.file ? nlohmann::ordered_json(state.release.sha256) : nullptr;
    fields["project"] = state.file ? nlohmann::ordered_json(state.release.project) : nullptr;
    fields["from_copy"] = state.fromCopy;
    fields["reason"] =
        state.why.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(state.why);
    // A release belongs to no single run, so the event is sent with an empty run id.
    Emit({}, "release", fields);
  }
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

// The pattern is translated before the parts are put in, so parts that need translating have to be
// passed already translated. The parts are views, valid for this call, which is why temporaries
// can be passed.
std::string Said(const char* pattern, std::initializer_list<std::string_view> parts) {
  return Format(Localized(pattern), parts);
}

// This and the methods below share one pattern: lock, then call the On method. Events from several
// runs are thus drawn one after the other. The On methods run with the lock held and so call each
// other directly, as OnRelease does with OnSay, and not the public methods.
void Face::Signed(const RunId& run, const std::string& keyId, const std::string& trustedComment) {
  const std::lock_guard lock(mutex_);
  OnSigned(run, keyId, trustedComment);
}

void Face::Project(const RunId& run, const std::string& name) {
  const std::lock_guard lock(mutex_);
  OnProject(run, name);
}

void Face::Device(const RunId& run, const DeviceVersions& device) {
  const std::lock_guard lock(mutex_);
  OnDevice(run, device);
}

void Face::Status(const RunId& run, const std::string& text, int gauge, int percent,
                  std::optional<int> leftS) {
  const std::lock_guard lock(mutex_);
  OnStatus(run, text, gauge, percent, leftS);
}

void Face::Progress(const RunId& run, int gauge, int percent, std::optional<int> leftS) {
  const std::lock_guard lock(mutex_);
  OnProgress(run, gauge, percent, leftS);
}

void Face::Message(const RunId& run, bool error, const std::vector<std::string>& text,
                   const std::vector<std::string>& detail) {
  const std::lock_guard lock(mutex_);
  OnMessage(run, error, text, detail);
}

void Face::Result(const RunId& run, int status) {
  const std::lock_guard lock(mutex_);
  OnResult(run, status);
}

void Face::Attempt(const RunId& run, int attempt, int attempts, int pauseS) {
  const std::lock_guard lock(mutex_);
  OnAttempt(run, attempt, attempts, pauseS);
}

void Face::Followed(const RunId& run, const std::string& port, SameDeviceBy by,
                    const std::string& mark) {
  const std::lock_guard lock(mutex_);
  OnFollowed(run, port, by, mark);
}

void Face::AlreadyFlashed(const RunId& run, const std::string& usbSerial) {
  const std::lock_guard lock(mutex_);
  OnAlreadyFlashed(run, usbSerial);
}

void Face::Station(const RunId& run, const StationTotals& totals) {
  const std::lock_guard lock(mutex_);
  OnStation(run, totals);
}

void Face::Release(const LineState& state) {
  const std::lock_guard lock(mutex_);
  OnRelease(state);
}

// For faces without a place for the release: it becomes a said line. The text is passed
// untranslated because OnSay translates it.
void Face::OnRelease(const LineState& state) { OnSay(state.Text()); }

void Face::Say(const std::string& line) {
  const std::lock_guard lock(mutex_);
  OnSay(line);
}

void Face::OnSay(const std::string& line) { Write(stdout, vcl::Printable(Localized(line)) + "\n"); }

void Face::Finish() {
  const std::lock_guard lock(mutex_);
  OnFinish();
}

// The ports fix the rows of Board and decide the prefix of Lines; the station board finds its
// ports as events arrive. The column count matters to the two boards, which clip their lines to
// it.
std::unique_ptr<Face> MakeFace(FaceKind kind, const std::vector<std::string>& ports, int columns) {
  switch (kind) {
    case FaceKind::Bar:
      return std::make_unique<BarFace>();
    case FaceKind::Board:
      return std::make_unique<BoardFace>(ports, columns);
    case FaceKind::StationBoard:
      return std::make_unique<StationBoardFace>(columns);
    case FaceKind::Json:
      return std::make_unique<JsonFace>();
    case FaceKind::Lines:
      break;
  }
  // One port needs no prefix. With several, or with an empty list, lines may come from different
  // ports and each is marked.
  return std::make_unique<LinesFace>(ports.size() != 1);
}

// The record is written before the face is called and outside its lock, so runs on different
// threads must not share one.
void RunConsole::Signed(const std::string& keyId, const std::string& trustedComment) {
  record_.signer = keyId;
  face_.Signed(id_, keyId, trustedComment);
}

void RunConsole::Project(const std::string& name) {
  record_.project = name;
  face_.Project(id_, name);
}

void RunConsole::Device(const DeviceVersions& device) {
  record_.device = device;
  face_.Device(id_, device);
}

void RunConsole::Status(const std::string& text, int gauge, int percent, std::optional<int> leftS) {
  face_.Status(id_, text, gauge, percent, leftS);
}

void RunConsole::Progress(int gauge, int percent, std::optional<int> leftS) {
  face_.Progress(id_, gauge, percent, leftS);
}

void RunConsole::Message(bool error, const std::vector<std::string>& text,
                         const std::vector<std::string>& detail) {
  // Each message replaces the one before, so after several attempts the record holds the last
  // one's text and detail. They are stored untranslated.
  record_.text = Joined(text);
  record_.detail = Joined(detail);
  face_.Message(id_, error, text, detail);
}

void RunConsole::Note(const std::string& text) {
  // The record keeps the closing message; a note after it (the row itself failed) adds nothing.
  if (record_.text.empty()) record_.text = text;
  // Sent as an error, so the line and bar faces write it to stderr.
  face_.Message(id_, true, {text}, {});
}

// Attempts, like statuses, progress and followed ports, go to the face and leave the record as it
// is.
void RunConsole::Attempt(int attempt, int attempts, int pauseS) {
  face_.Attempt(id_, attempt, attempts, pauseS);
}

void RunConsole::Followed(const std::string& port, SameDeviceBy by, const std::string& mark) {
  face_.Followed(id_, port, by, mark);
}

}  // namespace tarnock::cli
