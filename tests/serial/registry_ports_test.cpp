// The Windows port source on a fake registry.
#include "ENUM/registry_ports.h"

#include <gtest/gtest.h>

#include <map>

namespace tarnock::test {
namespace {

constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;

// Keys and their values as the test gives them; remembers which keys were asked for.
class FakeRegistry final : public RegistryReader {
 public:
  explicit FakeRegistry(std::map<std::string, std::vector<RegistryValue>> keys, std::string* asked)
      : keys_(std::move(keys)), asked_(asked) {}
  std::optional<std::vector<RegistryValue>> Values(const std::string& key) override {
    *asked_ += key + ";";
    const auto found = keys_.find(key);
    if (found == keys_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<std::string, std::vector<RegistryValue>> keys_;
  std::string* asked_;
};

std::vector<std::string> Names(const std::vector<PortInfo>& ports) {
  std::vector<std::string> names;
  for (const PortInfo& port : ports) names.push_back(port.Name);
  return names;
}

TEST(RegistryPortSource, NamesEachTextValueInEnumerationOrder) {
  using std::string_literals::operator""s;
  std::string asked;
  auto source = MakeRegistryPortSource(std::make_unique<FakeRegistry>(
      std::map<std::string, std::vector<RegistryValue>>{
          {"HARDWARE\\DEVICEMAP\\SERIALCOMM",
           {
               {"\\Device\\Serial2", kRegSz, "COM3\0"s},
               {"\\Device\\VCP0", kRegSz, "COM10"},  // stored without its zero
               {"\\Device\\Serial0", kRegExpandSz, "COM1\0\0"s},
               {"\\Device\\Odd", kRegDword, "\x05\0\0\0"s},  // names no port
               {"\\Device\\Raw", kRegBinary, "COM9"},
               {"\\Device\\Blank", kRegSz, "\0"s},  // an empty name, kept as the box keeps it
               {"\\Device\\Serial1", kRegSz, "COM2\0"s},
           }},
      },
      &asked));
  const auto ports = source->ListPorts();
  ASSERT_TRUE(ports);
  EXPECT_EQ(Names(*ports), (std::vector<std::string>{"COM3", "COM10", "COM1", "", "COM2"}));
  EXPECT_EQ(asked, "HARDWARE\\DEVICEMAP\\SERIALCOMM;");
  for (const PortInfo& port : *ports) {
    EXPECT_EQ(port.UsbId, "");
    EXPECT_EQ(port.Product, "");
  }
}

TEST(RegistryPortSource, AMissingKeyIsUnreadableAnEmptyOneHoldsNoPorts) {
  std::string asked;
  auto missing = MakeRegistryPortSource(std::make_unique<FakeRegistry>(
      std::map<std::string, std::vector<RegistryValue>>{{"HARDWARE\\DEVICEMAP", {}}}, &asked));
  EXPECT_FALSE(missing->ListPorts().has_value());
  auto empty = MakeRegistryPortSource(std::make_unique<FakeRegistry>(
      std::map<std::string, std::vector<RegistryValue>>{{"HARDWARE\\DEVICEMAP\\SERIALCOMM", {}}},
      &asked));
  const auto ports = empty->ListPorts();
  ASSERT_TRUE(ports);
  EXPECT_TRUE(ports->empty());
}

}  // namespace
}  // namespace tarnock::test
