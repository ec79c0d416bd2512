/*
 * Prints what CheckFlashFile finds out about a flash file, as text or as JSON. CheckFile gets one
 * JSON description and a status; asked for JSON, it writes the description as it is, and otherwise
 * it reports the error on stderr or has Text turn the fields into lines. Text builds one string,
 * with SignatureText supplying the signature part, so nothing reaches stdout until the whole
 * report is made. The fields are read by key, so this code and the description have to agree on
 * names and types.
 */
#include "cli/check_file.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/console.h"
#include "common/translate.h"
#include "flash/file_check.h"
#include "vcl/codepage.h"

namespace tarnock::cli {
namespace {

using nlohmann::ordered_json;

constexpr size_t kRangesShown = 20;  // external ranges listed in the text; JSON has them all

// Takes milliseconds: 12340 gives "12.3 s".
std::string Seconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", ms / 1000);
  return text;
}

// dump() writes a JSON number as plain digits, 4096 as "4096". A JSON string would come out with
// its quotes, so strings are read with get instead.
std::string Number(const ordered_json& value) { return value.dump(); }

// operator[] on a const JSON object needs the key to exist: key_id for verified and untrusted,
// detail for a state outside the three named ones, trusted_keys and passed_over for every state.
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
  // Optional. The label depends on the state, so that a comment under an untrusted or altered
  // signature does not read as confirmed.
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

// Needs a description without "error", which CheckFile tests first; the keys read here without
// contains() have to be present.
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
    // A null way marks a mode that does not exist; its baud and rtscts are not read.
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
    // One test stands for both ends: an area with "first" has to have "last" as well.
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
    // Compares the number of ranges already printed: with 23 ranges the 21st pass finds 20, prints
    // "3 more ranges" and stops. With 20 or fewer the test does not hold, so the subtraction
    // cannot go below zero.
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
  // Set by either loop below, so "nothing" is printed when neither listed a refusal.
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
      // The translated reason may have several lines; they are joined with spaces to keep one line
      // per mode.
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
    // A mode without an estimate gets no line. The three times are in seconds while Seconds takes
    // milliseconds, hence the factor 1000.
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
  const FileCheck check = CheckFlashFile(path, keys);
  if (json) {
    // An indent of -1 keeps the object on one line, and replace substitutes U+FFFD for invalid
    // UTF-8, where the default handler would throw. An error is a field of the object here and
    // goes to stdout with it.
    std::puts(
        check.description.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  } else if (check.description.contains("error")) {
    const std::string error = check.description["error"].get<std::string>();
    std::fprintf(stderr, "%s\n", vcl::Printable(Localized(error)).c_str());
  } else {
    // Printable is applied once to the finished text, as Text and SignatureText do not call it.
    // The text ends with its own newline, and fputs adds none.
    std::fputs(vcl::Printable(Text(check.description)).c_str(), stdout);
  }
  return check.status;
}

}  // namespace tarnock::cli
