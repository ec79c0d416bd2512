#include "common/translate.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "common/catalogs.h"

namespace tarnock {

namespace {

// A pattern cut at its "%s": the fixed parts around them, "%%" already made "%".
struct Pattern {
  std::vector<std::string> fixed;  // one more than its parts
  std::string translation;
  size_t fixedLength = 0;
};

std::vector<std::string> FixedParts(std::string_view pattern) {
  std::vector<std::string> fixed(1);
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      fixed.emplace_back();
      ++i;
    } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      fixed.back() += '%';
      ++i;
    } else {
      fixed.back() += pattern[i];
    }
  }
  return fixed;
}

// Whether `text` from `at` on is fixed[k], a part, fixed[k+1] ... to its end; the parts found
// are appended to `parts`. Each part is the shortest that lets the rest match, and not empty.
bool Match(const std::vector<std::string>& fixed, size_t k, std::string_view text,
           std::vector<std::string_view>& parts) {
  if (!text.starts_with(fixed[k])) return false;
  text.remove_prefix(fixed[k].size());
  if (k + 1 == fixed.size()) return text.empty();
  for (size_t length = 1; length <= text.size(); ++length) {
    parts.push_back(text.substr(0, length));
    if (Match(fixed, k + 1, text.substr(length), parts)) return true;
    parts.pop_back();
  }
  return false;
}

// `translation` with its "%s" (in order) or "%N$s" (the Nth part) filled from `parts`.
std::string Fill(std::string_view translation, const std::vector<std::string>& parts) {
  std::string text;
  size_t next = 0;
  for (size_t i = 0; i < translation.size(); ++i) {
    if (translation[i] != '%' || i + 1 == translation.size()) {
      text += translation[i];
      continue;
    }
    size_t end = i + 1, index = next;
    if (translation[end] >= '1' && translation[end] <= '9') {
      const size_t dollar = translation.find('$', end);
      index = std::stoul(std::string(translation.substr(end, dollar - end))) - 1;
      end = dollar + 1;
    }
    if (translation[end] == '%') {
      text += '%';
    } else {
      text += index < parts.size() ? parts[index] : std::string();
      next = index + 1;
    }
    i = end;
  }
  return text;
}

// `text` with every CR LF made LF, as the catalogs and the faces but the windows write lines.
std::string LineFeeds(std::string_view text) {
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') lines += text[i];
  return lines;
}

class Catalog {
 public:
  // A compiled gettext catalog (.mo, either byte order); an empty catalog when it is none.
  explicit Catalog(std::string_view mo) {
    const auto word = [&](size_t at) -> std::optional<uint32_t> {
      if (at + 4 > mo.size()) return std::nullopt;
      uint32_t value;
      std::memcpy(&value, mo.data() + at, 4);
      return swapped_ ? __builtin_bswap32(value) : value;
    };
    const auto magic = word(0);
    if (!magic || (*magic != 0x950412de && *magic != 0xde120495)) return;
    swapped_ = *magic == 0xde120495;
    const auto count = word(8), originals = word(12), translations = word(16);
    if (!count || !originals || !translations) return;
    const auto string = [&](size_t entry) -> std::optional<std::string_view> {
      const auto length = word(entry), offset = word(entry + 4);
      if (!length || !offset || *offset + uint64_t{*length} > mo.size()) return std::nullopt;
      return mo.substr(*offset, *length);
    };
    for (uint32_t i = 0; i < *count; ++i) {
      const auto english = string(*originals + 8 * size_t{i});
      const auto translated = string(*translations + 8 * size_t{i});
      // The header (empty key), plural forms and texts in a context are not used.
      if (!english || !translated || english->empty() ||
          english->find('\0') != std::string_view::npos || translated->empty())
        continue;
      const std::string key = LineFeeds(*english);
      whole_.emplace(key, LineFeeds(*translated));
      if (key.find("%s") != std::string::npos) {
        Pattern pattern{FixedParts(key), LineFeeds(*translated), 0};
        for (const std::string& fixed : pattern.fixed) pattern.fixedLength += fixed.size();
        patterns_.push_back(std::move(pattern));
      }
    }
    std::stable_sort(patterns_.begin(), patterns_.end(), [](const Pattern& a, const Pattern& b) {
      return a.fixedLength > b.fixedLength;
    });
  }

  std::string Localized(std::string_view text) const {
    if (const auto found = whole_.find(text); found != whole_.end()) return found->second;
    for (const Pattern& pattern : patterns_) {
      std::vector<std::string_view> parts;
      if (!Match(pattern.fixed, 0, text, parts)) continue;
      std::vector<std::string> localized;
      for (std::string_view part : parts) localized.push_back(Localized(part));
      return Fill(pattern.translation, localized);
    }
    if (const size_t lineEnd = text.find('\n'); lineEnd != std::string_view::npos)
      return Localized(text.substr(0, lineEnd)) + "\n" + Localized(text.substr(lineEnd + 1));
    if (const size_t comma = text.find(", "); comma != std::string_view::npos)
      return Localized(text.substr(0, comma)) + ", " + Localized(text.substr(comma + 2));
    return std::string(text);
  }

 private:
  bool swapped_ = false;
  std::map<std::string, std::string, std::less<>> whole_;
  std::vector<Pattern> patterns_;
};

const Catalog& GermanCatalog() {
  static const Catalog catalog(catalogs::German());
  return catalog;
}

std::atomic<int> gLanguage{-1};  // -1: not chosen yet

}  // namespace

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> parts) {
  std::vector<std::string> filled(parts.begin(), parts.end());
  return Fill(pattern, filled);
}

Language CurrentLanguage() {
  int language = gLanguage.load();
  if (language < 0) {
    language = static_cast<int>(SystemLanguage());
    gLanguage.store(language);
  }
  return static_cast<Language>(language);
}

void SetLanguage(Language language) { gLanguage.store(static_cast<int>(language)); }

std::string Localized(std::string_view english) {
  switch (CurrentLanguage()) {
    case Language::German: {
      // Lines end as the text's own do: the windows' texts end them with CR LF.
      const bool crlf = english.find("\r\n") != std::string_view::npos;
      const std::string localized = GermanCatalog().Localized(LineFeeds(english));
      if (!crlf) return localized;
      std::string lines;
      for (char c : localized) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
      return lines;
    }
    case Language::English:
      break;
  }
  return std::string(english);
}

}  // namespace tarnock
