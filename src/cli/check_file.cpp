#include "cli/check_file.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/console.h"
#include "common/translate.h"
#include "estimate/run_estimate.h"
#include "fQuickIni/fQuickIni.h"
#include "image/flash_image.h"
#include "image/results.h"
#include "run/enable_modes.h"
#include "vcl/codepage.h"
#include "vcl/vcl.h"

namespace tarnock::cli {

namespace {

using nlohmann::ordered_json;

constexpr size_t kRangesShown = 20;  // external ranges listed in the text; JSON has them all

std::string Hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*" PRIX64, digits, value);
  return text;
}

std::string Seconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", ms / 1000);
  return text;
}

// Consecutive lines (each starting where the one before ended) merged into one range.
struct Range {
  uint64_t first = 0, end = 0;  // `end` is one past the range's last byte
  long lines = 0, bytes = 0;
  // The last address; a range of lines without bytes ends where it starts.
  uint64_t Last() const { return end > first ? end - 1 : first; }
};

template <class Entry>
void AddLine(std::vector<Range>& ranges, const Entry& entry) {
  const uint32_t length = entry.Bytes.Length;
  if (ranges.empty() || entry.Address != ranges.back().end) {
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
    if (!ranges.empty()) {
      entry["first"] = Hex(first, 4);
      entry["last"] = Hex(last, 4);
    }
    areas.push_back(entry);
  }
  file["areas"] = areas;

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
    signature["trusted"] =
        verdict.state == SignatureState::kVerified || verdict.state == SignatureState::kAltered;
    signature["trusted_comment"] = verdict.trustedComment;
  }
  signature["trusted_keys"] = keys.keys.size();
  signature["passed_over"] = keys.passedOver;
  return signature;
}

std::string Number(const ordered_json& value) { return value.dump(); }

std::string SignatureText(const ordered_json& signature) {
  std::ostringstream out;
  const std::string state = signature["state"].get<std::string>();
  std::string said;
  if (state == "verified") {
    said = Said(N_("signed by key %s, trusted here"), {signature["key_id"].get<std::string>()});
  } else if (state == "untrusted") {
    said = Said(N_("signed by key %s, not trusted here"), {signature["key_id"].get<std::string>()});
  } else if (state == "unsigned") {
    said = Localized(N_("not signed"));
  } else {
    const std::string detail = signature["detail"].get<std::string>();
    said =
        Localized(state == "altered" ? N_("altered") : N_("malformed")) + ": " + Localized(detail);
  }
  out << Said(N_("Signature: %s"), {said}) << "\n";
  if (signature.contains("trusted_comment")) {
    const std::string comment = CommentLine(signature["trusted_comment"].get<std::string>());
    out << "  "
        << Said(state == "verified" ? N_("trusted comment: %s")
                                    : N_("trusted comment (not verified): %s"),
                {comment})
        << "\n";
  }
  out << "  " << Said(N_("keys trusted here: %s"), {Number(signature["trusted_keys"])}) << "\n";
  for (const auto& line : signature["passed_over"]) {
    out << "  " << Localized(line.get<std::string>()) << "\n";
  }
  return out.str();
}

std::string Text(const ordered_json& file) {
  std::ostringstream out;
  const auto& req = file["requires"];
  out << Said(N_("File: %s"), {file["file"].get<std::string>()}) << "\n"
      << SignatureText(file["signature"])
      << Said(N_("Project: %s"), {file["project"].get<std::string>()}) << "\n"
      << Said(N_("Date: %s"), {file["date"].get<std::string>()}) << "\n"
      << Said(N_("Generator: %s"), {file["generator"].get<std::string>()}) << "\n"
      << Said(N_("Requires: loader %s, product %s, variant %s, software %s"),
              {req["loader"].get<std::string>(), req["product"].get<std::string>(),
               req["variant"].get<std::string>(), req["software"].get<std::string>()})
      << "\n"
      << Said(N_("Erase page size: %s bytes"), {Number(file["erase_page_size"])}) << "\n"
      << Localized(N_("Enable modes:")) << "\n";
  for (const auto& mode : file["enable_modes"]) {
    out << "  " << mode["mode"].get<std::string>() << "  ";
    if (mode["way"].is_null()) {
      out << Localized(N_("no such mode; a run passes over it")) << "\n";
      continue;
    }
    const std::string way = mode["way"].get<std::string>();
    out << Localized(way) << ", " << mode["baud"] << " baud" << (mode["rtscts"] ? ", RTS/CTS" : "")
        << "\n";
  }
  out << Localized(N_("Areas:")) << "\n";
  for (const auto& area : file["areas"]) {
    out << "  " << area["area"] << "  ";
    if (area.contains("first")) {
      out << area["first"].get<std::string>() << "-" << area["last"].get<std::string>() << "  ";
    }
    out << Said(N_("%s lines, %s bytes"), {Number(area["lines"]), Number(area["bytes"])})
        << (area["critical"] ? ", " + Localized(N_("critical")) : "")
        << (area["programmed"] ? "" : ", " + Localized(N_("not programmed"))) << "\n";
  }
  const auto& external = file["external"];
  out << Said(N_("External flash: %s lines, page size %s bytes"),
              {Number(external["lines"]), Number(external["page_size"])})
      << "\n";
  size_t shown = 0;
  for (const auto& range : external["ranges"]) {
    if (shown++ == kRangesShown) {
      out << "  ... "
          << Said(N_("%s more ranges"), {std::to_string(external["ranges"].size() - kRangesShown)})
          << "\n";
      break;
    }
    out << "  " << range["first"].get<std::string>() << "-" << range["last"].get<std::string>()
        << "  " << Said(N_("%s lines, %s bytes"), {Number(range["lines"]), Number(range["bytes"])})
        << "\n";
  }
  out << Localized(N_("A run would refuse:")) << "\n";
  bool refused = false;
  for (const auto& problem : file["problems"]) {
    refused = true;
    out << "  "
        << Said(N_("every run, before a port is opened: %s"),
                {Localized(problem.get<std::string>())})
        << "\n";
  }
  for (const auto& mode : file["enable_modes"]) {
    // Through every mode, such a file ends at its load: the lines above say why.
    if (mode.value("refused", false) && file["problems"].empty()) {
      refused = true;
      const std::string why = mode["reason"].get<std::string>();
      std::istringstream reason(Localized(why));
      std::string line, joined;
      while (std::getline(reason, line)) joined += (joined.empty() ? "" : " ") + line;
      out << "  " << Said(N_("through mode %s: %s"), {mode["mode"].get<std::string>(), joined})
          << "\n";
    }
  }
  if (!refused) out << "  " << Localized(N_("nothing")) << "\n";
  out << Localized(N_("Expected run time (a device that fits the file, loader 3 with every "
                      "feature):"))
      << "\n";
  for (const auto& mode : file["enable_modes"]) {
    if (!mode.contains("expected_s")) continue;
    out << "  " << mode["mode"].get<std::string>() << "  " << mode["baud"] << " baud  "
        << Seconds(mode["expected_s"].get<double>() * 1000) << " "
        << Said(N_("(waits %s, line time %s)"), {Seconds(mode["waits_s"].get<double>() * 1000),
                                                 Seconds(mode["line_s"].get<double>() * 1000)})
        << "\n";
  }
  return out.str();
}

}  // namespace

int CheckFile(const std::string& path, const TrustedKeys& keys, bool json) {
  const auto image = std::make_unique<FlashImage>();
  FlashFile flashFile;
  SignatureVerdict verdict;
  uint16_t code = ReadFlashFile(path, flashFile);
  try {
    if (code == 0) {
      verdict = CheckSignature(flashFile, keys);
      TfQIni ini;
      code = LoadFlashBytes(ini, flashFile.bytes, *image);
    }
  } catch (const vcl::EConvertError& error) {
    if (json) {
      std::puts(ordered_json{
          {"file", path}, {"status", kConversionError}, {"error", vcl::FaceText(error.what())}}
                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                    .c_str());
    } else {
      std::fprintf(stderr, "%s\n", vcl::Printable(Localized(vcl::FaceText(error.what()))).c_str());
    }
    return kConversionError;
  }
  if (code != 0) {
    const std::string text = vcl::FaceText(RunResultText(code));
    if (json) {
      std::puts(ordered_json{{"file", path}, {"status", code}, {"error", text}}
                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                    .c_str());
    } else {
      std::fprintf(stderr, "%s\n", vcl::Printable(Localized(text)).c_str());
    }
    return code;
  }
  ordered_json file = Describe(*image, path);
  file["signature"] = DescribeSignature(verdict, keys);
  // A run refuses a file for its signature before it loads it, and an image with problems
  // right after its load, with the load's last code.
  std::vector<std::string> problems = ImageProblems(*image);
  int status = problems.empty() ? 0 : kFileBodyFailed;
  if (Refused(verdict, keys)) {
    problems.insert(problems.begin(), verdict.detail);
    status = kFileNotApproved;
  }
  file["problems"] = problems;
  file["status"] = status;
  if (json) {
    std::puts(file.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  } else {
    std::fputs(vcl::Printable(Text(file)).c_str(), stdout);
  }
  return status;
}

}  // namespace tarnock::cli
