/*
 * Loads a flash file through the gate and builds the JSON object that reports on it.
 * CheckFlashFile reads the bytes and hands them to PassGate, which fills the image and gives a
 * verdict. A file that did not load ends there as a short object with its error; any other goes
 * through Describe and DescribeSignature. Describe estimates a run for each listed mode it finds
 * in the mode table and merges adjoining lines into ranges. ordered_json keeps insertion order, so
 * the order of the assignments is the order of the keys in the output.
 */
#include "flash/file_check.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "common/exit_status.h"
#include "estimate/run_estimate.h"
#include "image/flash_gate.h"
#include "image/flash_image.h"
#include "image/results.h"
#include "run/enable_modes.h"
#include "vcl/codepage.h"
#include "vcl/vcl.h"

namespace tarnock {
namespace {

using nlohmann::ordered_json;

// `digits` is a least width, not a limit: Hex(0x1F, 4) gives "001F", Hex(0x12345, 4) gives
// "12345".
std::string Hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*" PRIX64, digits, value);
  return text;
}

// Consecutive lines (each starting where the one before ended) merged into one range.
struct Range {
  uint64_t first = 0, end = 0;  // `end` is one past the range's last byte
  long lines = 0, bytes = 0;
  // The last address; a range of lines without bytes ends where it starts.
  uint64_t Last() const { return end > first ? end - 1 : first; }
};

// Compares with the last range only, so ranges stay in file order and are neither sorted nor
// joined later. 16 bytes at 0x100 and 16 at 0x110 make one range with `end` 0x120, Last() 0x11F
// and 2 lines; a line at 0x200 then opens a second.
template <class Entry>
void AddLine(std::vector<Range>& ranges, const Entry& entry) {
  const uint32_t length = entry.Bytes.Length;
  if (ranges.empty() || entry.Address != ranges.back().end) {
    // Opened empty, so that the additions below count the line the same way in a new range and in
    // an old one.
    ranges.push_back({entry.Address, entry.Address, 0, 0});
  }
  ranges.back().end += length;
  ranges.back().lines += 1;
  ranges.back().bytes += length;
}

}  // namespace

std::vector<uint16_t> ListedEnableModes(const std::string& text) {
  std::string list = RemoveBlanks(text);
  std::vector<uint16_t> modes;
  // TakeEnableMode takes each number off the front of `list`, which ends the loop. When it throws,
  // the modes read before stay in the result.
  try {
    while (!list.empty()) modes.push_back(TakeEnableMode(list));
  } catch (const vcl::EConvertError&) {
  }
  return modes;
}

namespace {

ordered_json Describe(const FlashImage& image, const std::string& path) {
  ordered_json file{
      {"file", path},
      {"project", vcl::FaceText(image.Projectname)},
      {"date", vcl::FaceText(image.Date)},
      {"generator", vcl::FaceText(image.Generator)},
      {"requires",
       {{"loader", vcl::FaceText(image.Require_Flash)},
        {"product", vcl::FaceText(image.Require_Product)},
        {"variant", vcl::FaceText(image.Require_Variant)},
        {"software", vcl::FaceText(image.Require_Software)}}},
      {"erase_page_size", image.ErasePageSize},
  };
  ordered_json modes = ordered_json::array();
  for (const uint16_t number : ListedEnableModes(image.EnableModes)) {
    ordered_json mode{{"mode", Hex(number, 2)}};
    if (const EnableModeLine* line = FindEnableMode(number)) {
      mode["way"] = line->name;
      mode["baud"] = line->baud;
      mode["rtscts"] = line->rtsCts;
      // Each listed mode costs a whole estimated run, a number listed twice costs two. The times
      // are written for a refused run as well.
      const RunEstimate estimate = EstimateRun(image, number);
      mode["refused"] = estimate.result != 0 || estimate.conversionError;
      if (mode["refused"]) mode["reason"] = vcl::FaceText(estimate.message);
      mode["expected_s"] = estimate.TotalMs() / 1000;
      mode["waits_s"] = estimate.waitMs / 1000;
      mode["line_s"] = estimate.lineMs / 1000;
    } else {
      mode["way"] = nullptr;  // a run passes over a number no mode has
    }
    modes.push_back(mode);
  }
  file["enable_modes"] = modes;

  ordered_json areas = ordered_json::array();
  // The clamp keeps the index inside the array: a negative count gives no area, one that is too
  // large stops at kMaxAreas. `i` counts from 1 because it is also the area number shown.
  for (int i = 1; i <= std::clamp(image.Areas, 0, kMaxAreas); ++i) {
    const TFlashArea& area = image.Area[i - 1];
    std::vector<Range> ranges;
    for (int j = 1; j <= std::clamp(area.Entries, 0, kMaxAreaEntries); ++j)
      AddLine(ranges, area.Data[j - 1]);
    uint64_t first = 0xFFFF, last = 0;
    long bytes = 0;
    for (const Range& r : ranges) {
      first = std::min(first, r.first), last = std::max(last, r.Last()), bytes += r.bytes;
    }
    ordered_json entry{{"area", i},
                       {"lines", area.Entries},
                       {"bytes", bytes},
                       {"critical", area.Critical},
                       {"programmed", i <= kProgrammedAreas}};
    // Without ranges the starting values FFFF and 0000 would be shown as if they were addresses.
    if (!ranges.empty()) {
      entry["first"] = Hex(first, 4);
      entry["last"] = Hex(last, 4);
    }
    areas.push_back(entry);
  }
  file["areas"] = areas;

  // The external flash is merged by the same rule as an area, but its ranges are listed one by one
  // and with 8 digits.
  std::vector<Range> ranges;
  for (int32_t k = 0; k < std::clamp(image.StorCount, 0, kMaxStorEntries); ++k)
    AddLine(ranges, image.StorEntries[static_cast<size_t>(k)]);
  ordered_json external{{"page_size", image.StorPageSize}, {"lines", image.StorCount}};
  ordered_json list = ordered_json::array();
  for (const Range& r : ranges) {
    list.push_back({{"first", Hex(r.first, 8)},
                    {"last", Hex(r.Last(), 8)},
                    {"lines", r.lines},
                    {"bytes", r.bytes}});
  }
  external["ranges"] = list;
  file["external"] = external;
  return file;
}

constexpr const char* StateName(SignatureState state) {
  // Having no default label lets a compiler warn when a new state has no case; until it gets one,
  // it reads as "malformed".
  switch (state) {
    case SignatureState::kUnsigned:
      return "unsigned";
    case SignatureState::kVerified:
      return "verified";
    case SignatureState::kUntrustedKey:
      return "untrusted";
    case SignatureState::kAltered:
      return "altered";
    case SignatureState::kMalformed:
      break;
  }
  return "malformed";
}

ordered_json DescribeSignature(const SignatureVerdict& verdict, const TrustedKeys& keys) {
  ordered_json signature{{"state", StateName(verdict.state)},
                         {"refused", Refused(verdict, keys)},
                         {"detail", verdict.detail}};
  if (!verdict.keyId.empty()) {
    signature["key_id"] = verdict.keyId;
    // Speaks of the key, not of the file: an altered file has `trusted` true here, so whether a
    // run takes it has to be read from `state` and `refused`.
    signature["trusted"] =
        verdict.state == SignatureState::kVerified || verdict.state == SignatureState::kAltered;
    signature["trusted_comment"] = verdict.trustedComment;
  }
  signature["trusted_keys"] = keys.keys.size();
  signature["passed_over"] = keys.passedOver;
  return signature;
}

}  // namespace

FileCheck CheckFlashFile(const std::string& path, const TrustedKeys& keys) {
  const auto image = std::make_unique<FlashImage>();
  FlashFile flashFile;
  const bool read = ReadFlashFile(path, flashFile) == 0;
  // An unreadable file goes through the gate as nullptr, so that its failure comes back as a
  // verdict like the others.
  const FileVerdict verdict = PassGate(read ? &flashFile : nullptr, keys, *image);
  if (!verdict.loaded) {
    // What a run's closing message says, and why.
    std::string error;
    // Takes the last reason, so a verdict with this code must carry at least one.
    if (verdict.code == kConversionError) {
      error = vcl::FaceText(verdict.reasons.back());
    } else {
      error = vcl::FaceText(RunResultText(static_cast<uint16_t>(verdict.code)));
      for (const std::string& reason : verdict.reasons) error += "\n" + reason;
    }
    return {verdict.code, {{"file", path}, {"status", verdict.code}, {"error", error}}};
  }
  // Loaded does not mean accepted: the code can still be other than 0 here, with the reasons
  // listed under "problems".
  ordered_json file = Describe(*image, path);
  file["signature"] = DescribeSignature(verdict.signature, keys);
  file["problems"] = verdict.reasons;
  file["status"] = verdict.code;
  return {verdict.code, std::move(file)};
}

}  // namespace tarnock
