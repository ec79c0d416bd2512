#include "station/line_follower.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "common/sha256.h"
#include "common/translate.h"
#include "fQuickIni/fQuickIni.h"
#include "image/flash_image.h"
#include "image/results.h"
#include "vcl/codepage.h"
#include "vcl/vcl.h"

namespace tarnock {
namespace {

namespace fs = std::filesystem;

// How often the station asks the server even without news: the fallback should a
// notification be lost, and the pace of its attempts while the server is away.
constexpr std::chrono::milliseconds kPoll{5000};
// How often the follower looks for its stop while it waits.
constexpr int kWaitSliceMs = 250;
// The first line of a copy, which names its layout.
constexpr const char* kCopyMagic = "tarnock release copy 1";

// A name that can stand on a line of the copy's header.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

std::string LineState::Text() const {
  const std::string id = std::to_string(release.id);
  if (file && !fromCopy) {
    if (why.empty()) {
      return Format("Line %s: flashing release %s (%s, SHA-256 %s)",
                    {line, id, release.project, release.sha256});
    }
    return Format("Line %s: flashing release %s (%s, SHA-256 %s); %s",
                  {line, id, release.project, release.sha256, why});
  }
  if (file)
    return Format("Line %s: flashing release %s from its verified copy; %s", {line, id, why});
  return Format("Line %s: flashing nothing: %s", {line, why});
}

fs::path ReleaseCopyPath(const fs::path& folder, const std::string& line) {
  return folder / ("tarnock-release-" + line + ".copy");
}

LineFollower::LineFollower(std::unique_ptr<ReleaseFeed> feed, std::string line, TrustedKeys keys,
                           fs::path copy, std::function<void(const LineState&)> changed)
    : feed_(std::move(feed)),
      line_(std::move(line)),
      keys_(std::move(keys)),
      copy_(std::move(copy)),
      changed_(std::move(changed)) {
  Refresh();
  thread_ = std::thread([this] { Follow(); });
}

LineFollower::~LineFollower() {
  stop_.store(true);
  thread_.join();
}

std::shared_ptr<const LineState> LineFollower::Current() {
  const std::lock_guard lock(mutex_);
  return current_;
}

void LineFollower::Follow() {
  while (!stop_.load()) {
    const auto until = std::chrono::steady_clock::now() + kPoll;
    bool news = false;
    while (!stop_.load() && !news && std::chrono::steady_clock::now() < until) {
      news = feed_->Wait(kWaitSliceMs);
    }
    if (!stop_.load()) Refresh();
  }
}

void LineFollower::Refresh() {
  Release release;
  std::string error;
  const std::shared_ptr<const LineState> now = Current();
  switch (feed_->Newest(release, error)) {
    case ReleaseFeed::Answer::kRelease: {
      away_ = false;
      if (now && !now->fromCopy && now->release.id == release.id) return;
      auto state = Take(release, false);
      if (state->file && !WriteCopy(release)) {
        state->why = Format(
            "its copy %s cannot be written, so the station cannot go on with it "
            "while the server is away",
            {copy_.string()});
      }
      Set(std::move(state));
      return;
    }
    case ReleaseFeed::Answer::kNone: {
      away_ = false;
      // A withdrawn release must not come back from the copy while the server is away.
      std::error_code ignored;
      fs::remove(copy_, ignored);
      auto state = std::make_shared<LineState>();
      state->line = line_;
      state->release = release;
      state->why =
          release.id == 0
              ? Format("line %s has no release; nothing is flashed until one is published", {line_})
              : Format(
                    "release %s was withdrawn at %s by %s; nothing is flashed until a "
                    "release is published",
                    {std::to_string(release.id), release.withdrawnAt, release.withdrawnBy});
      if (now && !now->file && !now->fromCopy && now->why == state->why) return;
      Set(std::move(state));
      return;
    }
    case ReleaseFeed::Answer::kAway:
      if (away_ && now) return;
      away_ = true;
      auto state = LoadCopy();
      const std::string server = Format("the record server cannot be reached: %s", {error});
      auto shown = std::make_shared<LineState>(*state);
      shown->why = shown->why.empty() ? server : server + "; " + shown->why;
      Set(std::move(shown));
      return;
  }
}

void LineFollower::Set(std::shared_ptr<const LineState> state) {
  {
    const std::lock_guard lock(mutex_);
    current_ = state;
  }
  changed_(*state);
}

std::shared_ptr<LineState> LineFollower::Take(const Release& release, bool fromCopy) const {
  auto state = std::make_shared<LineState>();
  state->line = line_;
  state->fromCopy = fromCopy;
  state->release = release;
  state->release.bytes.clear();
  state->release.signature.reset();
  const std::string id = std::to_string(release.id);
  if (Sha256Hex(release.bytes) != release.sha256) {
    state->why = Format("release %s is refused: its bytes do not match its SHA-256", {id});
    return state;
  }
  auto file = std::make_shared<FlashFile>();
  file->path = release.fileName;
  file->bytes = release.bytes;
  file->signaturePath = SignaturePath(release.fileName);
  file->signature = release.signature;
  // Checked as a station checks a file of its own before its first run.
  const auto image = std::make_unique<FlashImage>();
  SignatureVerdict verdict;
  uint16_t code = 0;
  try {
    TfQIni ini;
    code = TakeFlashFile(ini, *file, keys_, *image, verdict);
  } catch (const vcl::EConvertError& error) {
    state->why = Format("release %s is refused: %s", {id, error.what()});
    return state;
  }
  std::vector<std::string> problems =
      code == 0 ? ImageProblems(*image) : std::vector<std::string>{};
  if (code == kFileNotApproved) {
    state->why = Format("release %s is refused: %s", {id, verdict.detail});
  } else if (code != 0) {
    state->why = Format("release %s is refused: %s", {id, RunResultText(code)});
  } else if (!problems.empty()) {
    state->why = Format("release %s is refused: %s", {id, problems.front()});
  } else {
    // What the people at the station read is what the checked bytes say.
    state->release.project = vcl::Cp1252ToUtf8(image->Projectname);
    state->file = std::move(file);
  }
  return state;
}

std::shared_ptr<const LineState> LineFollower::LoadCopy() const {
  auto none = [this](const std::string& why) {
    auto state = std::make_shared<LineState>();
    state->line = line_;
    state->why = why;
    return state;
  };
  std::ifstream in(copy_, std::ios::binary);
  if (!in) return none(Format("there is no copy of a release of line %s here", {line_}));
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  const auto refused = [&](const std::string& why) {
    return none(Format("the copy %s is refused: %s", {copy_.string(), why}));
  };
  const size_t end = text.find("\n\n");
  if (end == std::string::npos) return refused(N_("its header is cut short"));
  std::istringstream header(text.substr(0, end));
  std::string magic, key, value;
  std::map<std::string, std::string> fields;
  std::getline(header, magic);
  while (std::getline(header, key, ' ') && std::getline(header, value)) fields[key] = value;
  Release release;
  size_t bytes = 0, signature = 0;
  try {
    release.id = std::stoll(fields.at("id"));
    release.line = fields.at("line");
    release.fileName = fields.at("file");
    release.sha256 = fields.at("sha256");
    release.publishedAt = fields.at("published");
    bytes = std::stoull(fields.at("bytes"));
    signature = fields.at("signature") == "none" ? 0 : std::stoull(fields.at("signature"));
  } catch (const std::exception&) {
    return refused(N_("its header lacks a field or holds no number"));
  }
  if (magic != kCopyMagic || release.line != line_) {
    return refused(Format("it is no copy of a release of line %s", {line_}));
  }
  const std::string body = text.substr(end + 2);
  if (body.size() != bytes + signature) {
    return refused(N_("its length is not the length its header gives"));
  }
  release.bytes = body.substr(0, bytes);
  if (fields.at("signature") != "none") release.signature = body.substr(bytes);
  auto state = Take(release, true);
  if (!state->file) return refused(state->why);
  return state;
}

bool LineFollower::WriteCopy(const Release& release) const {
  std::ostringstream copy;
  copy << kCopyMagic << "\nid " << release.id << "\nline " << release.line << "\nfile "
       << (IsPlainName(release.fileName) ? release.fileName : kFlashFileName) << "\nsha256 "
       << release.sha256 << "\npublished " << release.publishedAt << "\nbytes "
       << release.bytes.size() << "\nsignature "
       << (release.signature ? std::to_string(release.signature->size()) : "none") << "\n\n"
       << release.bytes << release.signature.value_or("");
  // Written beside it and renamed over it, so that a copy is never half written.
  fs::path temp = copy_;
  temp += ".new";
  std::error_code failed;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << copy.str();
    out.close();
    if (!out) {
      fs::remove(temp, failed);
      return false;
    }
  }
  fs::rename(temp, copy_, failed);
  if (failed) fs::remove(temp, failed);
  return !failed;
}

}  // namespace tarnock
