// What a flashloader can do beyond writing single lines: the bits of its feature reply (a
// version 3 loader's) and those of the run's LoaderCaps, which the device check makes of the
// loader's version and features and programming reads.
#pragma once

#include <cstdint>

namespace tarnock {

// The feature reply's first byte.
inline constexpr uint8_t kFeatureSuperBigBlocks = 0x01;  // writes 16 application lines at once
// Its second byte.
inline constexpr uint8_t kFeatureExtFlash = 0x01;      // an external flash store is present
inline constexpr uint8_t kFeatureExtBigBlocks = 0x02;  // writes 16 external lines at once

// LoaderCaps.
inline constexpr uint8_t kCapsBigBlocks = 0x01;       // 8 lines at once: a loader of version 2 up
inline constexpr uint8_t kCapsSuperBigBlocks = 0x02;  // 16 lines at once: kFeatureSuperBigBlocks

}  // namespace tarnock
