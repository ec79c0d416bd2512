// What a flashloader can do beyond writing single lines: the bits of its feature reply (a
// version 3 loader's) and the capabilities the device check makes of the loader's version and
// features, which it hands to programming.
#pragma once

#include <cstdint>

namespace tarnock {

// The feature reply's first byte.
inline constexpr uint8_t kFeatureSuperBigBlocks = 0x01;  // writes 16 application lines at once
// Its second byte.
inline constexpr uint8_t kFeatureExtFlash = 0x01;      // an external flash store is present
inline constexpr uint8_t kFeatureExtBigBlocks = 0x02;  // writes 16 external lines at once

// LoaderCapabilities::caps.
inline constexpr uint8_t kCapsBigBlocks = 0x01;       // 8 lines at once: a loader of version 2 up
inline constexpr uint8_t kCapsSuperBigBlocks = 0x02;  // 16 lines at once: kFeatureSuperBigBlocks

struct LoaderCapabilities {
  uint8_t caps = 0;           // kCaps* bits
  bool storEnabled = false;   // kFeatureExtFlash: the external flash store is programmed
  bool storBigBlock = false;  // kFeatureExtBigBlocks
};

}  // namespace tarnock
