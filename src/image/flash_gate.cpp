#include "image/flash_gate.h"

#include "common/exit_status.h"
#include "common/sha256.h"
#include "common/translate.h"
#include "fQuickIni/fQuickIni.h"
#include "image/results.h"
#include "vcl/vcl.h"

namespace tarnock {

std::string FileVerdict::Sha256() const { return Sha256Hex(bytes); }

FileVerdict PassGate(const FlashFile* file, const TrustedKeys& keys, FlashImage& image,
                     std::optional<std::string_view> expectSha256) {
  FileVerdict verdict;
  // Each step that refuses adds its reasons; the first one's code stands.
  const auto refuse = [&verdict](int code, std::vector<std::string> reasons) {
    if (verdict.code == 0) verdict.code = code;
    verdict.reasons.insert(verdict.reasons.end(), reasons.begin(), reasons.end());
  };
  TfQIni ini;
  if (!file) {
    verdict.code = LoadFlashBytes(ini, {}, image);  // nothing to load: 200, the image emptied
    return verdict;
  }
  verdict.bytes = file->bytes;

  if (expectSha256) {
    if (const std::string sha256 = verdict.Sha256(); sha256 != *expectSha256) {
      refuse(kFileNotApproved, {Format("the flash file's SHA-256 is %s, not the expected %s",
                                       {sha256, std::string(*expectSha256)})});
    }
  }

  verdict.signature = CheckSignature(*file, keys);
  if (Refused(verdict.signature, keys)) {
    std::vector<std::string> reasons{verdict.signature.detail};
    for (std::string& line : UnusableTrustLines(keys)) reasons.push_back(std::move(line));
    refuse(kFileNotApproved, std::move(reasons));
  }

  try {
    if (const uint16_t code = LoadFlashBytes(ini, file->bytes, image)) {
      refuse(code, {});
      return verdict;
    }
  } catch (const vcl::EConvertError& error) {
    refuse(kConversionError, {error.what()});
    return verdict;
  }
  verdict.loaded = true;

  // An image that cannot be programmed as the file means it never reaches the port: the device
  // is never left half programmed in its loader.
  if (std::vector<std::string> problems = ImageProblems(image); !problems.empty()) {
    refuse(kFileBodyFailed, std::move(problems));
  }
  return verdict;
}

}  // namespace tarnock
