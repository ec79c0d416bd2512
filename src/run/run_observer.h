// What a run tells whoever follows it: the console's faces, the JSON events, a record of runs.
// The windows show the same through the form's controls; nobody has to watch those to learn
// what a run did. Every call comes from the run's own thread, in the order things happen.
// Texts are the run's byte strings (Windows-1252), as the window shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnock {

// The fields of the loader's version reply that the device check reads, as the device sent
// them (a field the reply lacks is empty or short).
struct DeviceVersions {
  std::string loader;    // characters 1-2
  std::string product;   // characters 3-6
  std::string variant;   // characters 7-8
  std::string software;  // characters 11-12
};

enum class MessageKind { Error, Information };

// How a run ended, and what it found on the way.
struct RunOutcome {
  // The first non-zero stage code, 0 on success; says nothing when the run was cancelled or
  // ended by a conversion error.
  uint16_t code = 0;
  bool conversionError = false;  // a text that is no number ended the run
  bool cancelled = false;        // its cancel token ended it; the port was released
  // One line per enable mode tried, saying how it ended.
  std::vector<std::string> activationLog;
  // The port (its device path) that a read or write found gone; empty when none was lost.
  std::string lostPort;
  // Why the flash file was refused (its signature, the image's problems).
  std::vector<std::string> fileProblems;
  uint16_t enableMode = 0;               // the mode whose loader answered; 0 none
  std::optional<DeviceVersions> device;  // what the loader's version reply said
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The status line now reads `text`; the gauge stands at `gauge` (0-1000), `percent` of it.
  virtual void Status(const std::string& /*text*/, int /*gauge*/, int /*percent*/) {}
  // The gauge moved to `gauge` (0-1000), `percent` of its range.
  virtual void Progress(int /*gauge*/, int /*percent*/) {}
  // The flash file's signature verified with the trusted key `keyId` (KeyIdText); the
  // trusted comment that signature covers. Told before the file is loaded.
  virtual void FileSigned(const std::string& /*keyId*/, const std::string& /*trustedComment*/) {}
  // The flash file is loaded and fits; its project's name.
  virtual void ProjectLoaded(const std::string& /*name*/) {}
  // Enable mode `mode` brought the loader up: it answered the mode's version query.
  virtual void LoaderAnswered(uint16_t /*mode*/) {}
  // The device's loader answered the version query of the device check.
  virtual void DeviceFound(const DeviceVersions& /*device*/) {}
  // The closing message, as its box shows it: the text and the detail, lines separated by
  // line breaks (CR LF in the run's own texts, LF in the detail).
  virtual void Message(MessageKind /*kind*/, const std::string& /*text*/,
                       const std::string& /*detail*/) {}
  // The run has ended, whichever way: cancelled, by a conversion error, or with its code.
  virtual void Finished(const RunOutcome& /*outcome*/) {}
};

}  // namespace tarnock
