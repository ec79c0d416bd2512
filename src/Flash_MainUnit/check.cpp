// The device check: the loader's version text against the flash file's requirements, and
// what the loader can do.
#include "Flash_MainUnit/Flash_MainUnit.h"
#include "Flash_MainUnit/line_timing.h"
#include "Flash_MainUnit/loader_features.h"
#include "Flash_MainUnit/results.h"
#include "fBin/fBin.h"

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

uint16_t TForm1::COMM_DO_CheckVersions() {
  LoaderCaps = 0;
  StorEnabled = false;
  StorBigBlock = false;
  ShowStatus("Software check:");
  Pause(tarnock::kShortPauseMs);
  ShowStatus("Software check: Get Version");
  Pause(tarnock::kShortPauseMs);

  uint16_t result = 0;
  std::string reply;
  if (COMM_FL_GetVersion(reply) != 0) {
    result = kVersionQueryFailed;
  } else {
    const std::string version = reply.substr(kMarkerBytes);
    observer_->DeviceFound({vcl::Copy(version, 1, 2), vcl::Copy(version, 3, 4),
                            vcl::Copy(version, 7, 2), vcl::Copy(version, 11, 2)});
    const int32_t loader = Field(version, 1, 2);
    if (loader < StrToInt(FlashData.Require_Flash)) return kLoaderMismatch;
    switch (loader) {
      case 1:
        break;
      case 2:
        LoaderCaps = tarnock::kCapsBigBlocks;
        break;
      case 3: {
        LoaderCaps = tarnock::kCapsBigBlocks;
        ShowStatus("Software check: Get Features");
        Pause(tarnock::kShortPauseMs);
        std::string features;
        if (COMM_FL_GetFeatures(features) != 0) return kFeatureQueryFailed;
        // The reply may end at a feature byte of value 03; without both bytes the loader's
        // capabilities cannot be known.
        if (features.size() < kMarkerBytes + 2) return kFeatureQueryFailed;
        const auto byte1 = static_cast<uint8_t>(features[kMarkerBytes]);
        const auto byte2 = static_cast<uint8_t>(features[kMarkerBytes + 1]);
        if (byte1 & tarnock::kFeatureSuperBigBlocks) LoaderCaps |= tarnock::kCapsSuperBigBlocks;
        if (byte2 & tarnock::kFeatureExtFlash) StorEnabled = true;
        if (byte2 & tarnock::kFeatureExtBigBlocks) StorBigBlock = true;
        break;
      }
      default:
        return kLoaderMismatch;
    }
    // Each reply field is read before its requirement, so that a conversion error names the
    // device's field first when both texts are no numbers.
    const int32_t product = Field(version, 3, 4);
    if (product != StrToInt(FlashData.Require_Product)) return kProductMismatch;
    const int32_t variant = Field(version, 7, 2);
    if (variant != StrToInt(FlashData.Require_Variant)) return kVariantMismatch;
    const int32_t software = Field(version, 11, 2);
    if (software < StrToInt(FlashData.Require_Software)) return kSoftwareTooOld;
  }

  ShowStatus("Software check: Done");
  Pause(tarnock::kShortPauseMs);
  return result;
}
