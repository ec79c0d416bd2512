// The device check: the loader's version text against the flash file's requirements, and
// what the loader can do.
#include "common/translate.h"
#include "fBin/fBin.h"
#include "image/results.h"
#include "link/line_timing.h"
#include "link/loader_features.h"
#include "run/run.h"
#include "vcl/vcl.h"

namespace {

constexpr size_t kMarkerBytes = 2;  // 02 01 before the version text, 02 0F before the features

using tarnock::kFeatureQueryFailed;
using tarnock::kLoaderMismatch;
using tarnock::kProductMismatch;
using tarnock::kSoftwareTooOld;
using tarnock::kVariantMismatch;
using tarnock::kVersionQueryFailed;

// A decimal field of the version text at its 1-based characters; a missing field reads as an
// empty text, which is no number.
int32_t Field(const std::string& text, size_t index, size_t count) {
  return StrToInt(vcl::Copy(text, index, count));
}

}  // namespace

uint16_t tarnock::Run::CheckVersions(LoaderCapabilities& caps) {
  caps = {};
  ShowStatus(N_("Software check:"));
  Pause(tarnock::kShortPauseMs);
  ShowStatus(N_("Software check: Get Version"));
  Pause(tarnock::kShortPauseMs);

  uint16_t result = 0;
  std::string reply;
  if (link_.COMM_FL_GetVersion(reply) != 0) {
    result = kVersionQueryFailed;
  } else {
    const std::string version = reply.substr(kMarkerBytes);
    outcome_.device = DeviceVersions{vcl::Copy(version, 1, 2), vcl::Copy(version, 3, 4),
                                     vcl::Copy(version, 7, 2), vcl::Copy(version, 11, 2)};
    observer_.DeviceFound(*outcome_.device);
    const int32_t loader = Field(version, 1, 2);
    if (loader < StrToInt(image_->Require_Flash)) return kLoaderMismatch;
    switch (loader) {
      case 1:
        break;
      case 2:
        caps.caps = tarnock::kCapsBigBlocks;
        break;
      case 3: {
        caps.caps = tarnock::kCapsBigBlocks;
        ShowStatus(N_("Software check: Get Features"));
        Pause(tarnock::kShortPauseMs);
        std::string features;
        if (link_.COMM_FL_GetFeatures(features) != 0) return kFeatureQueryFailed;
        // The reply may end at a feature byte of value 03; without both bytes the loader's
        // capabilities cannot be known.
        if (features.size() < kMarkerBytes + 2) return kFeatureQueryFailed;
        const auto byte1 = static_cast<uint8_t>(features[kMarkerBytes]);
        const auto byte2 = static_cast<uint8_t>(features[kMarkerBytes + 1]);
        if (byte1 & tarnock::kFeatureSuperBigBlocks) caps.caps |= tarnock::kCapsSuperBigBlocks;
        if (byte2 & tarnock::kFeatureExtFlash) caps.storEnabled = true;
        if (byte2 & tarnock::kFeatureExtBigBlocks) caps.storBigBlock = true;
        break;
      }
      default:
        return kLoaderMismatch;
    }
    // Each reply field is read before its requirement, so that a conversion error names the
    // device's field first when both texts are no numbers.
    const int32_t product = Field(version, 3, 4);
    if (product != StrToInt(image_->Require_Product)) return kProductMismatch;
    const int32_t variant = Field(version, 7, 2);
    if (variant != StrToInt(image_->Require_Variant)) return kVariantMismatch;
    const int32_t software = Field(version, 11, 2);
    if (software < StrToInt(image_->Require_Software)) return kSoftwareTooOld;
  }

  ShowStatus(N_("Software check: Done"));
  Pause(tarnock::kShortPauseMs);
  return result;
}
