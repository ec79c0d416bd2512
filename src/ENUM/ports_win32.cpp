// Port discovery on Windows: the registry's list of the serial ports that drivers registered.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "ENUM/sysfs_ports.h"

namespace tarnock {
namespace {

constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

class RegistryPortSource final : public PortSource {
 public:
  // One port per value of the key, named by the value's text data, in enumeration order.
  std::optional<std::vector<PortInfo>> ListPorts() override {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    DWORD nameMax = 0;
    DWORD dataMax = 0;
    ::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nameMax,
                       &dataMax, nullptr, nullptr);
    std::vector<char> name(nameMax + 1);
    std::vector<char> data(dataMax + 1);
    std::vector<PortInfo> ports;
    for (DWORD index = 0;;) {
      DWORD nameLength = static_cast<DWORD>(name.size());
      DWORD dataLength = static_cast<DWORD>(data.size());
      DWORD type = 0;
      const LONG result = ::RegEnumValueA(key, index, name.data(), &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data.data()), &dataLength);
      if (result == ERROR_MORE_DATA) {
        // A value was added or grew since the key was measured: make room and ask again.
        name.resize(name.size() * 2);
        data.resize(std::max<size_t>(data.size() * 2, dataLength + 1));
        continue;
      }
      if (result != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS at the end
      ++index;
      // Only text names a port.
      if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
      std::string text(data.data(), dataLength);
      while (!text.empty() && text.back() == '\0') text.pop_back();
      ports.emplace_back().Name = text;
    }
    ::RegCloseKey(key);
    return ports;
  }
};

}  // namespace

std::unique_ptr<PortSource> MakeSystemPortSource() {
  return std::make_unique<RegistryPortSource>();
}

std::string DefaultAnnounceDir() {
  return (std::filesystem::temp_directory_path() / "tarnock-devsim").string();
}

}  // namespace tarnock
