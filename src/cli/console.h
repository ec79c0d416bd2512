// The console face of the runs: what each run reports (its events), the ways to show them,
// and the observer that hands a run's events to them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ENUM/port_source.h"
#include "flash/run_events.h"
#include "record/run_record.h"
#include "run/run_observer.h"
#include "station/line_follower.h"
#include "station/station.h"

namespace tarnock::cli {

// A pattern of the console's own (UTF-8) in the language of people, filled with `parts` as they
// are: the data of a file, a device or a port, numbers, or texts localized already. A text the
// console is handed (a status, a message) is localized whole instead, with Localized.
std::string Said(const char* pattern, std::initializer_list<std::string_view> parts);

// Set on Ctrl-C (see CatchInterrupt): every run's cancel token, so each stops at its next wait
// and releases its port.
extern std::atomic<bool> gInterrupted;

// One run's place among the runs of the process: its number (the order the ports were given)
// and the port's name as given.
struct RunId {
  size_t index = 0;
  std::string port;
};

// What the runs report, rendered for eyes or for programs. The runs of several ports call it
// from their own threads; every call is whole under one lock, so their output never mixes.
// Texts are UTF-8 and English; a message's text and detail are lists of lines. The faces for
// eyes show them in the language of people (a message localized whole, then cut into lines
// again), the JSON face as they are. Texts may come from outside (the flash file, process
// names, device replies): the faces for eyes print them through vcl::Printable. `leftS`: the
// seconds the run has left, known from its loader's answer on until it ends.
class Face {
 public:
  virtual ~Face() = default;
  void Signed(const RunId& run, const std::string& keyId, const std::string& trustedComment);
  void Project(const RunId& run, const std::string& name);
  void Device(const RunId& run, const DeviceVersions& device);
  void Status(const RunId& run, const std::string& text, int gauge, int percent,
              std::optional<int> leftS = std::nullopt);
  void Progress(const RunId& run, int gauge, int percent, std::optional<int> leftS = std::nullopt);
  void Message(const RunId& run, bool error, const std::vector<std::string>& text,
               const std::vector<std::string>& detail);
  void Result(const RunId& run, int status);
  // Attempt `attempt` of `attempts` starts after a pause of `pauseS` seconds: the attempt
  // before it failed on the line.
  void Attempt(const RunId& run, int attempt, int attempts, int pauseS);
  // The next attempt goes to the port `port`: the device came back there, as `by` shows it,
  // with this serial number or USB path `mark`.
  void Followed(const RunId& run, const std::string& port, SameDeviceBy by,
                const std::string& mark);
  // A station passed the device over: its USB serial number `usbSerial` passed here before.
  void AlreadyFlashed(const RunId& run, const std::string& usbSerial);
  // A station's totals after the run `run` ended.
  void Station(const RunId& run, const StationTotals& totals);
  // What a station that follows its line flashes from now on, or why it flashes nothing.
  void Release(const LineState& state);
  // A line of the program's own for the user, such as a prompt (UTF-8, English), in the
  // language of people: on stdout, on stderr when stdout carries JSON.
  void Say(const std::string& line);
  // Every run has ended.
  void Finish();

 protected:
  // Only programs want it as an event; the eyes see the signer in the closing message.
  virtual void OnSigned(const RunId& /*run*/, const std::string& /*keyId*/,
                        const std::string& /*trustedComment*/) {}
  virtual void OnProject(const RunId& run, const std::string& name) = 0;
  // Only programs want the device's own fields; the eyes see them in the closing message.
  virtual void OnDevice(const RunId& /*run*/, const DeviceVersions& /*device*/) {}
  virtual void OnStatus(const RunId& run, const std::string& text, int gauge, int percent,
                        std::optional<int> leftS) = 0;
  virtual void OnProgress(const RunId& run, int gauge, int percent, std::optional<int> leftS) = 0;
  virtual void OnMessage(const RunId& run, bool error, const std::vector<std::string>& text,
                         const std::vector<std::string>& detail) = 0;
  virtual void OnResult(const RunId& /*run*/, int /*status*/) {}
  virtual void OnAttempt(const RunId& run, int attempt, int attempts, int pauseS) = 0;
  // For eyes a line, FollowedLine's; programs get the port and its mark.
  virtual void OnFollowed(const RunId& run, const std::string& port, SameDeviceBy by,
                          const std::string& mark) = 0;
  // Only a station passes devices over; the faces of single runs never hear of it.
  virtual void OnAlreadyFlashed(const RunId& /*run*/, const std::string& /*usbSerial*/) {}
  virtual void OnStation(const RunId& /*run*/, const StationTotals& /*totals*/) {}
  // A line for the eyes, as Say writes it.
  virtual void OnRelease(const LineState& state);
  virtual void OnSay(const std::string& line);
  virtual void OnFinish() {}

 private:
  std::mutex mutex_;
};

// The version of the JSON events, the first field of every event. A later version may add
// fields and events; one that removes a field or changes what it means raises the number.
inline constexpr int kJsonSchema = 1;

enum class FaceKind {
  Lines,         // plain lines, each starting with "[port] " unless there is one port
  Bar,           // one run on a terminal: a progress bar redrawn in place
  Board,         // several runs on a terminal: one line per port redrawn in place
  StationBoard,  // a station on a terminal: one line per port as ports come, and the totals
  Json,          // JSON Lines on stdout
};

// The face for `ports` (names as given, in order; none for a station, whose ports come and go).
// `columns`: the terminal's width, for Board.
std::unique_ptr<Face> MakeFace(FaceKind kind, const std::vector<std::string>& ports,
                               int columns = 80);

// One run on the console: its events handed to the face under the run's id, keeping what the
// record of the run needs.
class RunConsole final : public RunEvents {
 public:
  RunConsole(Face& face, RunId id) : face_(face), id_(std::move(id)) {}

  void Signed(const std::string& keyId, const std::string& trustedComment) override;
  void Project(const std::string& name) override;
  void Device(const DeviceVersions& device) override;
  void Status(const std::string& text, int gauge, int percent, std::optional<int> leftS) override;
  void Progress(int gauge, int percent, std::optional<int> leftS) override;
  void Message(bool error, const std::vector<std::string>& text,
               const std::vector<std::string>& detail) override;
  void Note(const std::string& text) override;
  void Attempt(int attempt, int attempts, int pauseS) override;
  void Followed(const std::string& port, SameDeviceBy by, const std::string& mark) override;

  // What the run told of itself: its signer, project, device and closing message.
  const RunRecord& Record() const { return record_; }
  // Another attempt starts: its record starts afresh.
  void Restart() { record_ = {}; }

 private:
  Face& face_;
  RunId id_;
  RunRecord record_;
};

}  // namespace tarnock::cli
