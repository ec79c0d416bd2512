// Port discovery on Windows: the registry's list of the serial ports that drivers registered,
// described from the Plug and Play device list.
#include <windows.h>
// After windows.h; initguid.h first makes devguid.h define the class GUIDs here.
#include <devguid.h>
#include <initguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "ENUM/registry_ports.h"
#include "ENUM/sysfs_ports.h"

namespace tarnock {
namespace {

// registry_ports.h spells these types out as plain numbers, and the reader below passes the
// system's type on unchanged; a mismatch would make ListPorts skip text values, so it stops the
// build.
static_assert(kRegSz == REG_SZ && kRegExpandSz == REG_EXPAND_SZ && kRegDword == REG_DWORD);

// Holds no state: each call opens its key for reading and closes it again, so what it returns is a
// copy of the registry at that moment.
class Win32RegistryReader final : public RegistryReader {
 public:
  std::optional<std::vector<RegistryValue>> Values(const std::string& path) override {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    DWORD nameMax = 0;
    DWORD dataMax = 0;
    ::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nameMax,
                       &dataMax, nullptr, nullptr);
    // The measured name length leaves out the terminating zero, which RegEnumValueA also writes,
    // hence the extra byte. If the measuring failed, both buffers start at one byte and grow in
    // the loop.
    std::vector<char> name(nameMax + 1);
    std::vector<char> data(dataMax + 1);
    std::vector<RegistryValue> values;
    // The index moves on only after a value was read, so a retry with larger buffers asks for the
    // same value again.
    for (DWORD index = 0;;) {
      // Both lengths go in as the room available and come back as the length used, so they are set
      // anew on each pass.
      DWORD nameLength = static_cast<DWORD>(name.size());
      DWORD dataLength = static_cast<DWORD>(data.size());
      DWORD type = 0;
      const LONG result = ::RegEnumValueA(key, index, name.data(), &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data.data()), &dataLength);
      if (result == ERROR_MORE_DATA) {
        // A value was added or grew since the key was measured: make room and ask again.
        name.resize(name.size() * 2);
        // Either buffer may have been the short one, so both grow. With 11 bytes of room and 40
        // reported as needed, this gives max(22, 41) = 41.
        data.resize(std::max<size_t>(data.size() * 2, dataLength + 1));
        continue;
      }
      if (result != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS at the end
      ++index;
      // Explicit lengths keep zeros inside the data: "COM5" stored with its terminating zero
      // arrives as 5 bytes, and RegistryText trims it later.
      values.push_back(
          {std::string(name.data(), nameLength), type, std::string(data.data(), dataLength)});
    }
    ::RegCloseKey(key);
    return values;
  }

  std::optional<std::vector<std::string>> Subkeys(const std::string& path) override {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::vector<std::string> names;
    // A key name has at most 255 characters.
    char name[256];
    for (DWORD index = 0;; ++index) {
      // Goes in as the room including the terminating zero and comes back as the length without
      // it, so it is reset for each subkey.
      DWORD length = sizeof name;
      if (::RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;  // ERROR_NO_MORE_ITEMS at the end
      }
      names.emplace_back(name, length);
    }
    ::RegCloseKey(key);
    return names;
  }
};

// The text a registry property or value holds, up to its first terminating zero.
std::string TextOf(const std::string& data) { return data.c_str(); }

// Every text of a REG_MULTI_SZ, in order.
std::vector<std::string> TextsOf(const std::string& data) {
  std::vector<std::string> texts;
  // For the bytes A 0 B C 0 0, `at` goes 0, 2, 5 and gives "A" and "BC"; the empty text at 5 ends
  // the list.
  size_t at = 0;
  while (at < data.size() && data[at] != '\0') {
    // When the last text lacks its zero, find gives npos; the end of the data then serves as the
    // end of the text.
    const size_t end = std::min(data.find('\0', at), data.size());
    texts.push_back(data.substr(at, end - at));
    at = end + 1;
  }
  return texts;
}

// A device's registry property as stored; empty when it has none.
std::string Property(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
  // The first call only asks for the size, which stays 0 for a device without the property.
  DWORD size = 0;
  ::SetupDiGetDeviceRegistryPropertyA(devices, &device, property, nullptr, nullptr, 0, &size);
  std::string data(size, '\0');
  if (size == 0 ||
      !::SetupDiGetDeviceRegistryPropertyA(devices, &device, property, nullptr,
                                           reinterpret_cast<BYTE*>(data.data()), size, &size)) {
    return {};
  }
  data.resize(size);
  return data;
}

std::string InstanceId(HDEVINFO devices, SP_DEVINFO_DATA& device) {
  DWORD size = 0;
  ::SetupDiGetDeviceInstanceIdA(devices, &device, nullptr, 0, &size);
  // The size counts the terminating zero, which TextOf cuts off again.
  std::string id(size, '\0');
  if (size == 0 || !::SetupDiGetDeviceInstanceIdA(devices, &device, id.data(), size, nullptr)) {
    return {};
  }
  return TextOf(id);
}

// The value PortName of the device's own key, where its driver keeps the port's name.
std::string ReadPortName(HDEVINFO devices, SP_DEVINFO_DATA& device) {
  const HKEY key =
      ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  // SetupDiOpenDevRegKey reports failure with this value, not with a null key.
  if (key == INVALID_HANDLE_VALUE) return {};
  // A port name is short; a longer value is no port name of ours.
  char name[256] = {};
  // The registry may hold text without a terminating zero; the byte held back stays zero and ends
  // the name in that case.
  DWORD size = sizeof name - 1;
  DWORD type = 0;
  const LONG result =
      ::RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  ::RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_SZ ? name : "";
}

class SetupApiDeviceList final : public PnpDeviceList {
 public:
  std::vector<PnpPort> Ports() override {
    std::vector<PnpPort> ports;
    const HDEVINFO devices =
        ::SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    // With no device list, the ports from the registry are still listed, only without a
    // description.
    if (devices == INVALID_HANDLE_VALUE) return ports;
    SP_DEVINFO_DATA device{};
    // SetupDiEnumDeviceInfo checks this size and fails when it is not set.
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
      // A device whose name cannot be read still gets an entry, with an empty PortName; ListPorts
      // matches devices to ports by that name.
      PnpPort& port = ports.emplace_back();
      port.PortName = ReadPortName(devices, device);
      port.InstanceId = InstanceId(devices, device);
      port.FriendlyName = TextOf(Property(devices, device, SPDRP_FRIENDLYNAME));
      port.Maker = TextOf(Property(devices, device, SPDRP_MFG));
      port.HardwareIds = TextsOf(Property(devices, device, SPDRP_HARDWAREID));
    }
    ::SetupDiDestroyDeviceInfoList(devices);
    return ports;
  }
};

}  // namespace

std::unique_ptr<PnpDeviceList> MakeSystemPnpDeviceList() {
  return std::make_unique<SetupApiDeviceList>();
}

std::unique_ptr<RegistryReader> MakeSystemRegistryReader() {
  return std::make_unique<Win32RegistryReader>();
}

namespace {

class Win32RegistryWriter final : public RegistryWriter {
 public:
  // Changes a value in an existing key, or adds it there; a missing key is not created, and the
  // open's error code is returned.
  uint32_t SetDword(const std::string& path, const std::string& name, uint32_t value) override {
    HKEY key;
    // Asks for the right to set values only; a user who lacks it gets ERROR_ACCESS_DENIED here,
    // before anything is written.
    LONG result = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key);
    if (result != ERROR_SUCCESS) return static_cast<uint32_t>(result);
    const DWORD data = value;
    result = ::RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                              sizeof data);
    ::RegCloseKey(key);
    return static_cast<uint32_t>(result);
  }
};
// Callers compare SetDword's result with kRegAccessDenied without including windows.h.
static_assert(kRegAccessDenied == ERROR_ACCESS_DENIED);

}  // namespace

std::unique_ptr<RegistryWriter> MakeSystemRegistryWriter() {
  return std::make_unique<Win32RegistryWriter>();
}

std::unique_ptr<PortSource> MakeSystemPortSource() {
  return MakeRegistryPortSource(MakeSystemRegistryReader(), MakeSystemPnpDeviceList());
}

// The lookup shares ownership of the reader, so the reader lives as long as any copy of the
// lookup.
LatencyLookup SystemLatencyLookup() { return FtdiLatencyLookup(MakeSystemRegistryReader()); }

// Windows ignores case in device names, so "com5" and "COM5" must give the same identity.
std::string PortIdentity(const std::string& name) {
  std::string identity = name;
  std::transform(identity.begin(), identity.end(), identity.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return identity;
}

std::string PortAppearance(const std::string& name) { return PortIdentity(name); }

// Ports come from the registry here, so there is no folder to name.
std::vector<std::string> PortFolders() { return {}; }

// temp_directory_path throws when the system's temporary folder cannot be found; the folder named
// here is not created.
std::string DefaultAnnounceDir() {
  return (std::filesystem::temp_directory_path() / "tarnock-devsim").string();
}

}  // namespace tarnock
