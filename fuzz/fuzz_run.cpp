// The whole run, Next to the closing page, in virtual time against the simulated device.
// The input makes both the flash file (areas of lines with gaps, short lines, critical
// areas, external lines, a page size of 128 to 1024 bytes) and the device (loader version,
// features, garbage before replies, split replies, silence or an unplugged line after some
// frame). Properties:
//  - the run ends on the closing page with the port closed and exactly one message box;
//  - a file the image check refuses ends with 202 and its problems as the detail, and not
//    one byte reaches the device;
//  - "Flash was successful" only if every frame got its reply, the device found nothing to
//    complain about, and its memories equal the file's image.
// The device never refuses a frame with a reply framed like an acknowledgement: the loader's
// replies carry no status the run reads, so such a refusal cannot be told from success.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>

#include "fuzz_support.h"
#include "link/loader_features.h"
#include "support/sim_rig.h"

namespace {

using tarnock::devsim::Device;
using tarnock::devsim::DeviceConfig;

std::string KeyedLine(const std::string& section, const std::string& key,
                      const std::string& value) {
  return "(" + section + ", " + key + ") = \"" + value + "\"\r\n";
}

struct Line {
  uint32_t address;
  std::string bytes;
};

// The hex text of a line: the address in `digits` digits, a blank, the bytes as pairs.
std::string LineValue(const Line& line, int digits) {
  char address[16];
  std::snprintf(address, sizeof address, "%0*X", digits, line.address);
  return std::string(address) + " " + BinToHexStr(line.bytes);
}

// Runs of lines from `cursor` on, ascending and apart, below `limit`: each run starts after
// a gap, at a page start, a 16-byte boundary or anywhere; its lines are mostly 16 bytes,
// and follow each other at 16 bytes or packed. `cursor` ends after the last line.
std::vector<Line> Lines(FuzzedDataProvider& in, uint32_t& cursor, uint32_t pageSize, uint32_t limit,
                        size_t maxLines) {
  std::vector<Line> lines;
  const int runs = in.ConsumeIntegralInRange(1, 3);
  for (int r = 0; r < runs && lines.size() < maxLines; ++r) {
    uint32_t address = cursor + in.ConsumeIntegralInRange<uint32_t>(0, 2 * pageSize);
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0:
      case 1:
        address = (address + pageSize - 1) / pageSize * pageSize;
        break;
      case 2:
        address = (address + 15) / 16 * 16;
        break;
      default:
        break;
    }
    const bool packed = in.ConsumeProbability<double>() > 0.8;
    const int count = in.ConsumeIntegralInRange(1, 48);
    for (int n = 0; n < count && lines.size() < maxLines; ++n) {
      const size_t length =
          in.ConsumeProbability<double>() < 0.9 ? 16 : in.ConsumeIntegralInRange<size_t>(1, 16);
      if (address + 16 > limit) return lines;
      Line line{address, std::string(length, '\0')};
      for (char& b : line.bytes) b = static_cast<char>(in.ConsumeIntegral<uint8_t>());
      address += packed ? static_cast<uint32_t>(length) : 16;
      cursor = address;
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

void Place(std::string& memory, const std::vector<Line>& lines) {
  for (const Line& line : lines) memory.replace(line.address, line.bytes.size(), line.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static const std::string path = tarnock::fuzz::ScratchPath("FLASH.DAT");

  DeviceConfig config;
  config.extSize = 1u << 18;  // room for the lines made here; less memory to fill per run
  config.loaderVersion = in.ConsumeIntegralInRange(1u, 3u);
  config.feature1 = in.ConsumeIntegral<uint8_t>() & tarnock::kFeatureSuperBigBlocks;
  config.feature2 =
      in.ConsumeIntegral<uint8_t>() & (tarnock::kFeatureExtFlash | tarnock::kFeatureExtBigBlocks);
  config.erasePageSize = in.PickValueInArray({128u, 256u, 384u, 512u, 1024u});
  config.extPageSize = in.PickValueInArray({256u, 4096u});
  if (in.ConsumeProbability<double>() > 0.9) config.garbage = in.ConsumeRandomLengthString(4);
  config.splitPieces = in.ConsumeIntegralInRange(1u, 3u);
  if (in.ConsumeProbability<double>() > 0.9)
    config.silentAfterReplies = in.ConsumeIntegralInRange(0u, 200u);
  if (in.ConsumeProbability<double>() > 0.95)
    config.unplugAfterFrames = in.ConsumeIntegralInRange(1u, 200u);

  // The file: areas in page ranges of their own, so that no page holds two areas' lines.
  const uint32_t page = config.erasePageSize;
  const int areas = in.ConsumeIntegralInRange(0, 5);
  std::string text = KeyedLine("Flash", "Generator", "Romsmith Version 2");
  for (const char* key : {"Projectname", "Date", "Require_Flash", "Require_Variant"}) {
    text += KeyedLine("Flash", key, "1");
  }
  text +=
      KeyedLine("Flash", "Require_Product", "1234") + KeyedLine("Flash", "Require_Software", "1") +
      KeyedLine("Device", "ErasePageSize", std::to_string(page)) +
      KeyedLine("Device", "EnableByMaster", "False") + KeyedLine("Device", "EnableModes", "05") +
      KeyedLine("Device", "Areas", std::to_string(areas));
  std::string appImage(Device::kAppSize, '\xFF');
  uint32_t cursor = in.ConsumeIntegralInRange<uint32_t>(0, 8) * page;
  for (int i = 1; i <= areas; ++i) {
    const bool critical = in.ConsumeBool();
    const std::vector<Line> lines = Lines(in, cursor, page, Device::kAppSize, 120);
    cursor = (cursor + page - 1) / page * page;
    char section[8], key[8];
    std::snprintf(section, sizeof section, "Area%2.2d", i);
    text += KeyedLine(section, "Entries", std::to_string(lines.size())) +
            KeyedLine(section, "Critical", critical ? "True" : "False");
    for (size_t j = 0; j < lines.size(); ++j) {
      std::snprintf(key, sizeof key, "%5.5zu", j + 1);
      text += KeyedLine(section, key, LineValue(lines[j], 4));
    }
    if (i <= kProgrammedAreas) Place(appImage, lines);
  }

  const bool storEnabled =
      config.loaderVersion == 3 && (config.feature2 & tarnock::kFeatureExtFlash) != 0;
  std::string extImage(config.extSize, '\xFF');
  const bool badStorPage = in.ConsumeProbability<double>() > 0.97;
  text +=
      KeyedLine("eStor1", "ErasePageSize", badStorPage ? "0" : std::to_string(config.extPageSize)) +
      KeyedLine("eStor1", "SATenable", "0");
  uint32_t storCursor = in.ConsumeIntegralInRange<uint32_t>(0, 16) * config.extPageSize;
  const std::vector<Line> storLines =
      in.ConsumeBool() ? Lines(in, storCursor, config.extPageSize, config.extSize, 200)
                       : std::vector<Line>{};
  const size_t earlyMark = in.ConsumeProbability<double>() > 0.95
                               ? in.ConsumeIntegralInRange<size_t>(0, storLines.size())
                               : storLines.size() + 1;
  size_t k = 0;
  char key[16];
  for (size_t n = 0; n < storLines.size(); ++n) {
    if (n == earlyMark) {
      std::snprintf(key, sizeof key, "D%6.6zu", k++);
      text += KeyedLine("eStor1", key, "xxxxxxxx and more");
    }
    std::snprintf(key, sizeof key, "D%6.6zu", k++);
    text += KeyedLine("eStor1", key, LineValue(storLines[n], 8));
  }
  std::snprintf(key, sizeof key, "D%6.6zu", k);
  text += KeyedLine("eStor1", key, "xxxxxxxx");
  if (storEnabled) Place(extImage, storLines);
  tarnock::fuzz::WriteFile(path, text);

  // One window for every run, each after a Retry, as a user flashes device after device;
  // each run meets a new device.
  static tarnock::test::SimRig rig;
  TForm1& form = rig.form;
  rig.device = Device(config);
  rig.window.app.boxes.clear();
  const uint32_t opensBefore = rig.comm.Opens();
  form.FlashFileName = path;
  if (form.pClose->Visible()) form.bClose_Retry->Click();
  form.bCOMSelect_Next->Click();

  FUZZ_CHECK(form.pClose->Visible() && !form.pFlash->Visible());
  FUZZ_CHECK(!rig.comm.IsOpen());
  FUZZ_CHECK(rig.window.app.boxes.size() == 1);
  FUZZ_CHECK(!form.Outcome().conversionError);
  const tarnock::test::RecordedBox& box = rig.window.app.boxes.front();
  const bool success = box.type == vcl::TMsgDlgType::mtInformation;
  FUZZ_CHECK(success == (form.Outcome().code == 0));
  FUZZ_CHECK(!success || box.text == "Flash was successful");

  if (!form.Outcome().fileProblems.empty()) {
    FUZZ_CHECK(form.Outcome().code == 202);
    std::string detail;
    for (const std::string& problem : form.Outcome().fileProblems) detail += problem + "\n";
    FUZZ_CHECK(box.detail == detail);
    FUZZ_CHECK(rig.comm.Opens() == opensBefore && rig.device.Frames().empty());
  }
  if (success) {
    FUZZ_CHECK(rig.device.RepliesSent() == rig.device.Frames().size());
    FUZZ_CHECK(rig.device.Errors().empty());
    FUZZ_CHECK(rig.device.AppMemory() == appImage);
    FUZZ_CHECK(rig.device.ExtFlash() == extImage);
  }
  return 0;
}
