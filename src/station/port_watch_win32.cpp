#include <windows.h>

#include <algorithm>

#include "ENUM/registry_ports.h"
#include "station/port_watch.h"

namespace tarnock {
namespace {

// How often a missing key is looked for again.
constexpr int kRetryMs = 500;

// Drivers add a value to the SERIALCOMM key for each port they bring up and remove it when the
// port goes: a change notification on that key ends the wait.
class RegistryWatch final : public PortWatch {
 public:
  RegistryWatch() : event_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
  ~RegistryWatch() override {
    Close();
    if (event_) CloseHandle(event_);
  }

  bool Wait(int timeoutMs) override {
    if (!key_) {
      // A key newly watched may have gained ports while it was not.
      if (Watch()) return true;
      Sleep(static_cast<DWORD>(std::min(timeoutMs, kRetryMs)));
      return false;
    }
    if (WaitForSingleObject(event_, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return false;
    // Armed again before the caller reads the list, so that no change falls between the
    // reading and the next wait. A key that was deleted is looked for again at the next wait.
    if (!Arm()) Close();
    return true;
  }

 private:
  bool Watch() {
    if (!event_ ||
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_NOTIFY, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
      return false;
    }
    if (Arm()) return true;
    Close();
    return false;
  }
  // One notification, for a value added, removed or changed; it signals the event once.
  bool Arm() {
    return RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                   event_, TRUE) == ERROR_SUCCESS;
  }
  void Close() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

  const HANDLE event_;
  HKEY key_ = nullptr;
};

}  // namespace

std::unique_ptr<PortWatch> MakePortWatch() { return std::make_unique<RegistryWatch>(); }

}  // namespace tarnock
