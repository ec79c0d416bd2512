// Stations say they are alive: a running station beats its row in the record now and then, so
// that a page can show each station's state (working, idle, quiet since ..., stopped). One row
// per station and ports, in the file's table `stations` or the server's `tarnock_stations`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnock {

// One station's last word: what it flashes and what it has done since it started.
struct StationBeat {
  std::string station;  // host name
  // Which ports it takes, as its options said: --match patterns / --port names joined by ", ";
  // "" = every USB port.
  std::string ports;
  std::string started;  // record time (UTC ISO with ms, as RecordTime writes) the station started
  std::string beat;     // record time of its last beat
  // Record time it stopped cleanly; empty while it runs (or when it was killed).
  std::string stopped;
  std::string fileSha256, project;  // the flash file it flashes now; empty while it has none
  int64_t releaseId = 0;            // the line's release it flashes; 0: a file of its own
  std::string line;                 // the line it follows; empty: none
  int inFlight = 0, passed = 0, failed = 0, alreadyFlashed = 0;
  // On reading: seconds since `beat`, by the record's clock (the server's now() for a server;
  // this machine's for a file).
  double ageS = 0;
};

inline constexpr int kBeatEveryS = 5;    // how often a station beats
inline constexpr int kQuietAfterS = 20;  // a station not stopped whose last beat is older is quiet

enum class StationState { kWorking, kIdle, kQuiet, kStopped };

// `stopped` set: kStopped; else ageS over kQuietAfterS: kQuiet; else runs in flight: kWorking;
// else kIdle.
StationState StateOf(const StationBeat& beat);

// Writes one station's beats to its record. Calls come from one thread at a time.
class Heartbeats {
 public:
  virtual ~Heartbeats() = default;
  // Writes `beat` as the whole row of its station and ports, so that a station started again
  // replaces the row of its earlier start: `beat` := now by the record's clock, no `stopped`,
  // `started` as this machine's clock has it (on a server, moved to the server's clock).
  // False with the reason in `error`.
  bool Beat(const StationBeat& beat, std::string& error) { return Write(beat, false, error); }
  // The last beat of a station that stops cleanly: Beat with `stopped` := now.
  bool Stop(const StationBeat& beat, std::string& error) { return Write(beat, true, error); }

 protected:
  virtual bool Write(const StationBeat& beat, bool stopping, std::string& error) = 0;
};

// The beats to the record at `target` (a file or a PostgreSQL URI, as OpenResultStore takes
// it). Nothing is opened before the first beat, and a record that cannot be reached is tried
// again at the next. A server is reached straight, not through the outbox: a beat that waited
// would say nothing.
std::unique_ptr<Heartbeats> OpenHeartbeats(const std::string& target);

// Every station's row of the record at `target` (a file, or a server URI as OpenResultStore
// takes it), by station and ports, with `ageS` by the record's clock. False with the reason in
// `error`: no such file, not a record, tables of another version, a server away. Read-only: a
// reader never makes or upgrades a record.
bool ReadStations(const std::string& target, std::vector<StationBeat>& stations,
                  std::string& error);

}  // namespace tarnock
