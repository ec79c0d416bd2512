#include "cli/release_mode.h"

#include <filesystem>
#include <memory>

#include "cli/console.h"
#include "cli/station.h"
#include "common/exit_status.h"
#include "common/translate.h"
#include "image/results.h"
#include "record/releases.h"
#include "record/run_record.h"
#include "vcl/codepage.h"

namespace tarnock::cli {
namespace {

// Says why the server did what was asked of it not; kNoServer.
int ServerRefused(const Options& options, const std::string& error, std::ostream& err) {
  err << "tarnock-cli: "
      << vcl::Printable(
             Said(N_("the record server %s: %s"), {ShownTarget(options.results), Localized(error)}))
      << '\n';
  return kNoServer;
}

// "release 3 of line line4: FLASH.DAT (Meter 2), SHA-256 ..., published 2026-... by tarnock
// from host", and "withdrawn ... by ..." after it; "signed by key ..." where one verified it.
std::string ReleaseText(const Release& release) {
  std::string text =
      Said(N_("release %s of line %s: %s (%s), SHA-256 %s, published %s by %s"),
           {std::to_string(release.id), release.line, release.fileName, release.project,
            release.sha256, release.publishedAt, release.publishedBy});
  if (!release.publishedFrom.empty()) text += " " + Said(N_("from %s"), {release.publishedFrom});
  if (!release.signer.empty()) text += ", " + Said(N_("signed by key %s"), {release.signer});
  if (!release.withdrawnAt.empty()) {
    text += ", " + Said(N_("withdrawn %s by %s"), {release.withdrawnAt, release.withdrawnBy});
  }
  return vcl::Printable(text);
}

}  // namespace

int Publish(const Options& options, const RunInputs& inputs, std::ostream& out, std::ostream& err) {
  FlashFile file;
  const bool read = ReadFlashFile(options.publish, file) == 0;
  const auto image = std::make_unique<FlashImage>();
  FileVerdict verdict;
  if (const int status = CheckAsRun(read ? &file : nullptr, inputs.keys, *image, verdict)) {
    return status;
  }
  Release release;
  release.line = options.line;
  release.fileName = std::filesystem::path(options.publish).filename().string();
  release.sha256 = verdict.Sha256();
  release.project = vcl::Cp1252ToUtf8(image->Projectname);
  if (verdict.signature.state == SignatureState::kVerified) {
    release.signer = verdict.signature.keyId;
    release.trustedComment = verdict.signature.trustedComment;
  }
  release.publishedFrom = HostName();
  release.bytes = std::move(file.bytes);
  release.signature = std::move(file.signature);
  std::string error;
  if (!PublishRelease(options.results, release, error)) return ServerRefused(options, error, err);
  out << Said(N_("Published %s"), {ReleaseText(release)}) << '\n';
  return 0;
}

int ListLineReleases(const Options& options, std::ostream& out, std::ostream& err) {
  std::vector<Release> releases;
  std::string error;
  if (!ListReleases(options.results, options.line, releases, error)) {
    return ServerRefused(options, error, err);
  }
  if (releases.empty()) {
    out << Said(N_("Line %s has no release."), {options.line}) << '\n';
    return 0;
  }
  out << Said(N_("Releases of line %s, newest first:"), {options.line}) << '\n';
  for (const Release& release : releases) out << "  " << ReleaseText(release) << '\n';
  return 0;
}

int Withdraw(const Options& options, std::ostream& out, std::ostream& err) {
  Release release;
  std::string error;
  if (!WithdrawRelease(options.results, options.withdraw, release, error)) {
    return ServerRefused(options, error, err);
  }
  out << Said(N_("Withdrew %s"), {ReleaseText(release)}) << '\n';
  return 0;
}

}  // namespace tarnock::cli
