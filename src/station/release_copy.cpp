#include "station/release_copy.h"

#include <charconv>
#include <map>
#include <sstream>

#include "common/translate.h"
#include "image/flash_image.h"

namespace tarnock {
namespace {

// The first line of a copy, which names its layout.
constexpr std::string_view kCopyMagic = "tarnock release copy 1";

// A name that can stand on a line of the copy's header.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name.find_first_of("\r\n") == std::string::npos;
}

// `text` as a number of type T, all of it decimal digits; false for anything else, a value out
// of T's range included.
template <class T>
bool Number(const std::string& text, T& value) {
  if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string ReleaseCopyText(const Release& release) {
  std::ostringstream copy;
  copy << kCopyMagic << "\nid " << release.id << "\nline " << release.line << "\nfile "
       << (IsPlainName(release.fileName) ? release.fileName : kFlashFileName) << "\nsha256 "
       << release.sha256 << "\npublished " << release.publishedAt << "\nbytes "
       << release.bytes.size() << "\nsignature "
       << (release.signature ? std::to_string(release.signature->size()) : "none") << "\n\n"
       << release.bytes << release.signature.value_or("");
  return copy.str();
}

bool ParseReleaseCopy(std::string_view text, const std::string& line, Release& release,
                      std::string& why) {
  release = Release{};
  const size_t end = text.find("\n\n");
  if (end == std::string_view::npos) {
    why = N_("its header is cut short");
    return false;
  }
  std::istringstream header{std::string(text.substr(0, end))};
  std::string magic, key, value;
  std::map<std::string, std::string> fields;
  std::getline(header, magic);
  while (std::getline(header, key, ' ') && std::getline(header, value)) fields[key] = value;
  const auto field = [&fields](const char* name, std::string& out) {
    const auto found = fields.find(name);
    if (found == fields.end()) return false;
    out = found->second;
    return true;
  };
  std::string bytesText, signatureText;
  size_t bytes = 0, signature = 0;
  const bool complete = field("id", value) && Number(value, release.id) &&
                        field("line", release.line) && field("file", release.fileName) &&
                        field("sha256", release.sha256) &&
                        field("published", release.publishedAt) && field("bytes", bytesText) &&
                        Number(bytesText, bytes) && field("signature", signatureText) &&
                        (signatureText == "none" || Number(signatureText, signature));
  if (!complete) {
    why = N_("its header lacks a field or holds no number");
    return false;
  }
  if (magic != kCopyMagic || release.line != line) {
    why = Format("it is no copy of a release of line %s", {line});
    return false;
  }
  // Compared one length at a time, so that no sum of the header's lengths can wrap.
  const std::string_view body = text.substr(end + 2);
  if (bytes > body.size() || signature != body.size() - bytes) {
    why = N_("its length is not the length its header gives");
    return false;
  }
  release.bytes = body.substr(0, bytes);
  if (signatureText != "none") release.signature = std::string(body.substr(bytes));
  return true;
}

}  // namespace tarnock
