// The C interface over the console's flash: FlashWithRetries told through a RunEvents that
// hands each event to the caller's function, the port list and the file check. It holds no
// logic of the run's; what it adds is the handles and the checks of what callers pass.
#include "tarnock/tarnock.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ENUM/port_source.h"
#include "common/exit_status.h"
#include "common/version.h"
#include "fSyncSer32/fSyncSer32.h"
#include "flash/file_check.h"
#include "flash/flash_port.h"
#include "image/results.h"
#include "signature/trust.h"

namespace {

using tarnock::DeviceVersions;

thread_local std::string lastError;

int UsageError(const std::string& why) {
  lastError = why;
  return TARNOCK_USAGE_ERROR;
}

// The handles alive, so that a freed or made-up one is told apart from a live one before it is
// touched. Cancel and free use a handle under the lock, so that neither outruns the other.
class Handles {
 public:
  void Add(const void* handle) {
    const std::lock_guard lock(mutex_);
    live_.insert(handle);
  }
  bool Live(const void* handle) {
    const std::lock_guard lock(mutex_);
    return live_.count(handle) != 0;
  }
  // Calls `use` under the lock when `handle` is live; false when it is not.
  template <class Use>
  bool With(const void* handle, Use use) {
    const std::lock_guard lock(mutex_);
    if (!handle || live_.count(handle) == 0) return false;
    use();
    return true;
  }
  // Forgets `handle` when `mayGo` says so, under the lock; false when it is not live.
  template <class MayGo>
  bool Remove(const void* handle, MayGo mayGo) {
    const std::lock_guard lock(mutex_);
    if (!handle || live_.count(handle) == 0) return false;
    if (mayGo()) live_.erase(handle);
    return true;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<const void*> live_;
};

// One set per kind, so that a handle of one kind passed for another is no live handle.
Handles& Flashes() {
  static Handles handles;
  return handles;
}

Handles& Lists() {
  static Handles handles;
  return handles;
}

// Lines as the C structures point to them; the strings stay where they are while it lives.
struct Lines {
  std::vector<std::string> lines;
  std::vector<const char*> pointers;
  void Set(std::vector<std::string> from) {
    lines = std::move(from);
    pointers.clear();
    for (const std::string& line : lines) pointers.push_back(line.c_str());
  }
};

// A device's fields as a tarnock_device pointing into them.
struct Device {
  DeviceVersions fields;
  tarnock_device c{};
  void Set(const DeviceVersions& from) {
    fields = from;
    c = {fields.loader.c_str(), fields.product.c_str(), fields.variant.c_str(),
         fields.software.c_str()};
  }
};

// The outcome as the handle keeps it for tarnock_flash_outcome.
struct Outcome {
  std::string codeText, lostPort, port;
  Lines text, detail;
  Device device;
  tarnock_outcome c{};
};

}  // namespace

struct tarnock_flash {
  std::string port;
  tarnock::RunFile file;
  int retries = 0;
  tarnock_event_fn callback = nullptr;
  void* user = nullptr;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> running{false};
  std::optional<Outcome> outcome;
};

struct tarnock_port_list {
  struct Port {
    tarnock::PortInfo info;
    std::string kind, identity;
    tarnock_port c{};
  };
  std::vector<Port> ports;
};

namespace {

// The events of one flash, each handed to the caller's function as it happens; the closing
// message is kept for the outcome.
class CallbackEvents final : public tarnock::RunEvents {
 public:
  explicit CallbackEvents(tarnock_flash& flash) : flash_(flash) {}

  void Signed(const std::string& keyId, const std::string& trustedComment) override {
    tarnock_event event = Event(TARNOCK_EVENT_SIGNED);
    event.text = keyId.c_str();
    event.comment = trustedComment.c_str();
    Tell(event);
  }
  void Project(const std::string& name) override {
    tarnock_event event = Event(TARNOCK_EVENT_PROJECT);
    event.text = name.c_str();
    Tell(event);
  }
  void Device(const DeviceVersions& device) override {
    device_.Set(device);
    tarnock_event event = Event(TARNOCK_EVENT_DEVICE);
    event.device = &device_.c;
    Tell(event);
  }
  void Status(const std::string& text, int gauge, int percent, std::optional<int> leftS) override {
    tarnock_event event = Gauge(TARNOCK_EVENT_STATUS, gauge, percent, leftS);
    event.text = text.c_str();
    Tell(event);
  }
  void Progress(int gauge, int percent, std::optional<int> leftS) override {
    tarnock_event event = Gauge(TARNOCK_EVENT_PROGRESS, gauge, percent, leftS);
    Tell(event);
  }
  void Message(bool error, const std::vector<std::string>& text,
               const std::vector<std::string>& detail) override {
    text_.Set(text);
    detail_.Set(detail);
    TellMessage(error, text_, detail_);
  }
  void Note(const std::string& text) override {
    Lines note, none;
    note.Set({text});
    TellMessage(true, note, none);
  }
  void Attempt(int attempt, int attempts, int pauseS) override {
    tarnock_event event = Event(TARNOCK_EVENT_ATTEMPT);
    event.attempt = attempt;
    event.attempts = attempts;
    event.pause_s = pauseS;
    Tell(event);
  }
  void Followed(const std::string& port, tarnock::SameDeviceBy by,
                const std::string& mark) override {
    tarnock_event event = Event(TARNOCK_EVENT_FOLLOWED);
    event.text = port.c_str();
    event.comment = mark.c_str();
    event.by = by == tarnock::SameDeviceBy::UsbSerial ? "usb_serial" : "usb_path";
    Tell(event);
  }

  // The flash ended as `end` says: its outcome kept on the handle, then told.
  void Finished(const tarnock::FlashEnd& end) {
    Outcome& outcome = flash_.outcome.emplace();
    outcome.codeText = tarnock::ExitStatusText(end.status);
    outcome.lostPort = end.outcome.lostPort;
    outcome.port = end.port;
    outcome.text = std::move(text_);
    outcome.detail = std::move(detail_);
    // The device as its event told it, in UTF-8.
    if (end.outcome.device) outcome.device.Set(device_.fields);
    outcome.c = {end.status,
                 outcome.codeText.c_str(),
                 outcome.text.pointers.data(),
                 outcome.text.pointers.size(),
                 outcome.detail.pointers.data(),
                 outcome.detail.pointers.size(),
                 outcome.lostPort.c_str(),
                 end.outcome.enableMode,
                 end.outcome.device ? &outcome.device.c : nullptr,
                 end.attempts,
                 outcome.port.c_str()};
    tarnock_event event = Event(TARNOCK_EVENT_FINISHED);
    event.outcome = &outcome.c;
    Tell(event);
  }

 private:
  tarnock_event Event(tarnock_event_kind kind) const {
    tarnock_event event{};
    event.kind = kind;
    event.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start_)
                   .count();
    event.left_s = -1;
    return event;
  }
  tarnock_event Gauge(tarnock_event_kind kind, int gauge, int percent,
                      std::optional<int> leftS) const {
    tarnock_event event = Event(kind);
    event.gauge = gauge;
    event.percent = percent;
    event.left_s = leftS.value_or(-1);
    return event;
  }
  void TellMessage(bool error, const Lines& text, const Lines& detail) {
    tarnock_event event = Event(TARNOCK_EVENT_MESSAGE);
    event.error = error ? 1 : 0;
    event.lines = text.pointers.data();
    event.line_count = text.pointers.size();
    event.detail = detail.pointers.data();
    event.detail_count = detail.pointers.size();
    Tell(event);
  }
  void Tell(const tarnock_event& event) const {
    if (flash_.callback) flash_.callback(&event, flash_.user);
  }

  tarnock_flash& flash_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  Lines text_, detail_;
  ::Device device_;
};

constexpr const char* kNotAFlash = "not a flash handle of this library (NULL, freed or never made)";
constexpr const char* kNotAList = "not a port list of this library (NULL, freed or never made)";

// Runs `body` as every call runs: no exception leaves the library. One that would is
// `failed` (TARNOCK_FAILED, or NULL or 0 where the call returns those), its reason in
// tarnock_last_error.
template <class Body>
auto Guarded(decltype(std::declval<Body>()()) failed, Body body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    lastError = "out of memory";  // short enough to need no memory of its own
  } catch (const std::exception& error) {
    try {
      lastError = error.what();
    } catch (...) {
      lastError = "out of memory";
    }
  } catch (...) {
    lastError = "an unknown failure";
  }
  return failed;
}

// Calls `set` (which returns a code) on `flash` under the handles' lock, so that a free on
// another thread cannot outrun it, when the handle is live and does not run; else a usage
// error.
template <class Set>
int WhileIdle(tarnock_flash* flash, Set set) {
  int code = TARNOCK_OK;
  const bool live = Flashes().With(flash, [&] {
    code = flash->running.load() ? UsageError("the flash handle is running") : set();
  });
  return live ? code : UsageError(kNotAFlash);
}

// Every code the library returns, named as tarnock.h spells it and told as an outcome's
// code_text: the console's exit statuses, the run's result codes and the serial port's, from
// their tables, and the library's own.
struct CodeRow {
  int code;
  std::string name, text;
};

// "kFileNotApproved" -> "TARNOCK_FILE_NOT_APPROVED".
std::string MacroName(std::string_view constant) {
  std::string name = "TARNOCK";
  for (const char c : constant.substr(1)) {
    if (std::isupper(static_cast<unsigned char>(c))) name += '_';
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

const CodeRow* FindCode(int code) {
  static const std::vector<CodeRow> rows = [] {
    std::vector<CodeRow> made{
        {0, "TARNOCK_OK", tarnock::kSuccessText},
        {TARNOCK_NO_PORT_LIST, "TARNOCK_NO_PORT_LIST",
         "the system's list of serial ports cannot be read"},
        {TARNOCK_FAILED, "TARNOCK_FAILED", "the library failed inside (memory ran out)"}};
#define TARNOCK_CODE_ROW(name, code, ...) \
  if ((code) != 0) made.push_back({code, MacroName(#name), tarnock::ExitStatusText(code)});
    TARNOCK_EXIT_STATUSES(TARNOCK_CODE_ROW)
    TARNOCK_RUN_RESULTS(TARNOCK_CODE_ROW)
    TARNOCK_SERIAL_CODES(TARNOCK_CODE_ROW)
#undef TARNOCK_CODE_ROW
    return made;
  }();
  const auto found = std::find_if(rows.begin(), rows.end(),
                                  [code](const CodeRow& row) { return row.code == code; });
  return found == rows.end() ? nullptr : &*found;
}

const char* KindWord(tarnock::PortKind kind) {
  switch (kind) {
    case tarnock::PortKind::Usb:
      return "usb";
    case tarnock::PortKind::BuiltIn:
      return "built-in";
    case tarnock::PortKind::Pci:
      return "pci";
    case tarnock::PortKind::Serial:
      return "serial";
    case tarnock::PortKind::Bluetooth:
      return "bluetooth";
    case tarnock::PortKind::Simulator:
      return "simulator";
    case tarnock::PortKind::Unknown:
      break;
  }
  return "unknown";
}

// Copies `text` into memory the caller frees with tarnock_free.
char* Handed(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

extern "C" {

const char* tarnock_version(void) { return tarnock::Version(); }

const char* tarnock_last_error(void) { return lastError.c_str(); }

const char* tarnock_code_name(int code) {
  return Guarded(nullptr, [code]() -> const char* {
    const CodeRow* row = FindCode(code);
    return row ? row->name.c_str() : nullptr;
  });
}

const char* tarnock_code_text(int code) {
  return Guarded(nullptr, [code]() -> const char* {
    const CodeRow* row = FindCode(code);
    return row ? row->text.c_str() : nullptr;
  });
}

tarnock_flash* tarnock_flash_new(const char* port) {
  return Guarded(nullptr, [port] {
    lastError.clear();
    auto flash = std::make_unique<tarnock_flash>();
    flash->port = port ? port : "";
    std::string error;
    // A folder's key that cannot be taken is passed over, as the console does; the caller can
    // ask which (tarnock_flash_passed_over), and the gate refuses what no trusted key verifies.
    tarnock::AddTrustedKeys(tarnock::TrustedKeyFolders(), {}, flash->file.keys, error);
    Flashes().Add(flash.get());
    return flash.release();
  });
}

const char* tarnock_flash_passed_over(const tarnock_flash* flash, size_t index) {
  return Guarded(nullptr, [flash, index] {
    const char* line = nullptr;
    Flashes().With(flash, [flash, index, &line] {
      const std::vector<std::string>& passedOver = flash->file.keys.passedOver;
      if (index < passedOver.size()) line = passedOver[index].c_str();
    });
    return line;
  });
}

int tarnock_flash_set_file(tarnock_flash* flash, const char* path) {
  return Guarded(TARNOCK_FAILED, [&] {
    return WhileIdle(flash, [&] {
      if (!path || !*path) return UsageError("no flash file path given");
      flash->file.file.reset();
      flash->file.fileName = path;
      return TARNOCK_OK;
    });
  });
}

int tarnock_flash_set_file_bytes(tarnock_flash* flash, const void* bytes, size_t size,
                                 const char* signature, const char* name) {
  return Guarded(TARNOCK_FAILED, [&] {
    return WhileIdle(flash, [&] {
      if (!bytes && size != 0) return UsageError("no flash file bytes given for a size above 0");
      auto file = std::make_shared<tarnock::FlashFile>();
      file->path = name ? name : tarnock::kFlashFileName;
      if (size != 0) file->bytes.assign(static_cast<const char*>(bytes), size);
      file->signaturePath = tarnock::SignaturePath(file->path);
      if (signature) file->signature = signature;
      flash->file.fileName = file->path;
      flash->file.file = std::move(file);
      return TARNOCK_OK;
    });
  });
}

int tarnock_flash_add_trusted_key(tarnock_flash* flash, const char* key_file) {
  return Guarded(TARNOCK_FAILED, [&] {
    return WhileIdle(flash, [&] {
      if (!key_file) return UsageError("no key file given");
      std::string error;
      if (!tarnock::AddTrustedKeys({}, {key_file}, flash->file.keys, error)) {
        return UsageError(error);
      }
      return TARNOCK_OK;
    });
  });
}

int tarnock_flash_require_signature(tarnock_flash* flash, int require) {
  return Guarded(TARNOCK_FAILED, [&] {
    return WhileIdle(flash, [&] {
      flash->file.keys.require = require != 0;
      return TARNOCK_OK;
    });
  });
}

int tarnock_flash_set_retries(tarnock_flash* flash, int retries) {
  return Guarded(TARNOCK_FAILED, [&] {
    return WhileIdle(flash, [&] {
      if (retries < 0 || retries > tarnock::kMaxRetries) {
        return UsageError("retries " + std::to_string(retries) + " outside 0-" +
                          std::to_string(tarnock::kMaxRetries));
      }
      flash->retries = retries;
      return TARNOCK_OK;
    });
  });
}

int tarnock_flash_set_callback(tarnock_flash* flash, tarnock_event_fn callback, void* user) {
  return Guarded(TARNOCK_FAILED, [&] {
    return WhileIdle(flash, [&] {
      flash->callback = callback;
      flash->user = user;
      return TARNOCK_OK;
    });
  });
}

int tarnock_flash_run(tarnock_flash* flash) {
  // Marked running under the handles' lock: a free on another thread comes before (the handle
  // is then no live one) or after (it then refuses a running handle), never in between.
  bool busy = false;
  if (!Flashes().With(flash, [&] { busy = flash->running.exchange(true); })) {
    return UsageError(kNotAFlash);
  }
  if (busy) return UsageError("the flash handle is running");
  const int status = Guarded(TARNOCK_FAILED, [flash] {
    flash->outcome.reset();
    CallbackEvents events(*flash);
    // Read once, as the console reads it, whose bytes each attempt checks and flashes.
    tarnock::RunFile file = flash->file;
    const tarnock::ReadOnce once = tarnock::ReadFlashOnce(file.fileName, file.file);
    file.file = once.file;
    const tarnock::FlashRequest request{flash->port, file, flash->retries, once.estimates.get()};
    const tarnock::FlashEnd end = tarnock::FlashWithRetries(request, events, flash->cancelled);
    events.Finished(end);
    return end.status;
  });
  flash->running.store(false);
  return status;
}

int tarnock_flash_cancel(tarnock_flash* flash) {
  if (!Flashes().With(flash, [flash] { flash->cancelled.store(true); })) {
    return UsageError(kNotAFlash);
  }
  return TARNOCK_OK;
}

const tarnock_outcome* tarnock_flash_outcome(const tarnock_flash* flash) {
  const tarnock_outcome* outcome = nullptr;
  if (!Flashes().With(flash, [&] {
        if (!flash->running.load() && flash->outcome) outcome = &flash->outcome->c;
      })) {
    UsageError(kNotAFlash);
  }
  return outcome;
}

int tarnock_flash_free(tarnock_flash* flash) {
  bool running = false;
  if (!Flashes().Remove(flash, [&] { return !(running = flash->running.load()); })) {
    return UsageError(kNotAFlash);
  }
  if (running) return UsageError("the flash handle is running");
  delete flash;
  return TARNOCK_OK;
}

int tarnock_ports(tarnock_port_list** list) {
  if (!list) return UsageError("no place given for the port list");
  *list = nullptr;
  return Guarded(TARNOCK_FAILED, [list] {
    const auto ports = tarnock::SortedPorts(*tarnock::MakeSystemPortSource());
    if (!ports) return TARNOCK_NO_PORT_LIST;
    auto made = std::make_unique<tarnock_port_list>();
    made->ports.resize(ports->size());
    for (size_t i = 0; i < ports->size(); ++i) {
      tarnock_port_list::Port& port = made->ports[i];
      port.info = (*ports)[i];
      port.kind = KindWord(port.info.Kind);
      port.identity = tarnock::PortIdentity(port.info.Name);
      port.c = {port.info.Name.c_str(), port.kind.c_str(),       port.info.Description.c_str(),
                port.info.ById.c_str(), port.info.UsbId.c_str(), port.info.SerialNumber.c_str(),
                port.identity.c_str(),  port.info.LatencyTimerMs};
    }
    Lists().Add(made.get());
    *list = made.release();
    return TARNOCK_OK;
  });
}

size_t tarnock_port_list_count(const tarnock_port_list* list) {
  size_t count = 0;
  if (!Lists().With(list, [&] { count = list->ports.size(); })) UsageError(kNotAList);
  return count;
}

const tarnock_port* tarnock_port_list_get(const tarnock_port_list* list, size_t index) {
  return Guarded(nullptr, [&]() -> const tarnock_port* {
    const tarnock_port* port = nullptr;
    size_t count = 0;
    if (!Lists().With(list, [&] {
          count = list->ports.size();
          if (index < count) port = &list->ports[index].c;
        })) {
      UsageError(kNotAList);
    } else if (!port) {
      UsageError("port " + std::to_string(index) + " is not in the list of " +
                 std::to_string(count));
    }
    return port;
  });
}

int tarnock_port_list_free(tarnock_port_list* list) {
  if (!Lists().Remove(list, [] { return true; })) return UsageError(kNotAList);
  delete list;
  return TARNOCK_OK;
}

int tarnock_check_file(const char* path, const char* const* key_files, size_t key_count,
                       int require_signature, char** json) {
  if (json) *json = nullptr;
  if (!path || !json) return UsageError("no flash file path or no place for its description");
  if (!key_files && key_count != 0) return UsageError("no key files given for a count above 0");
  return Guarded(TARNOCK_FAILED, [&] {
    tarnock::TrustedKeys keys;
    keys.require = require_signature != 0;
    std::vector<std::string> files;
    for (size_t i = 0; i < key_count; ++i) {
      if (!key_files[i]) return UsageError("key file " + std::to_string(i) + " is NULL");
      files.push_back(key_files[i]);
    }
    std::string error;
    if (!tarnock::AddTrustedKeys(tarnock::TrustedKeyFolders(), files, keys, error)) {
      return UsageError(error);
    }
    const tarnock::FileCheck check = tarnock::CheckFlashFile(path, keys);
    *json =
        Handed(check.description.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (*json) return check.status;
    lastError = "out of memory";
    return TARNOCK_FAILED;
  });
}

void tarnock_free(void* text) { std::free(text); }

}  // extern "C"
