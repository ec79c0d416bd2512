// The one gate a flash file passes before it may reach a device. The run (window, console,
// library), the station's own file, a line's releases and their copies, publishing a release
// and the file check all ask it and only present its verdict, so that a file is judged the
// same way wherever it comes in.
//
// The steps, always in this order:
//  1. read: the file's bytes, read once; none (nullptr): 200, and no step after it.
//  2. digest: the SHA-256 of those bytes against the one expected, where one is: 211.
//  3. trust: the signature of those bytes under the trusted keys (Refused): 211. A trusted key
//     that could not be read closes the gate: it never opens it.
//  4. load: the image from the very bytes checked: 201, 202, or 3 (a text that is no number).
//  5. image checks (ImageProblems): 202.
// The verdict's code is that of the first step that refuses. A file refused at step 2 or 3 is
// still loaded and checked, so that its verdict is whole; its bytes never reach a device.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/flash_image.h"
#include "signature/trust.h"

namespace tarnock {

struct FileVerdict {
  // 0: the file may reach a device; else 200-202, 211, or kConversionError (3).
  int code = 0;
  // Why it is refused, English, one line each in the order of the steps: the digest, the
  // signature, the keys passed over and how to mend them, a text that is no number, the
  // image's problems. Empty with code 0; also empty for a load that failed without more to
  // say (200, 201, 202), whose closing message says it all.
  std::vector<std::string> reasons;
  // Step 3: what the signature says (kUnsigned before it).
  SignatureVerdict signature;
  // Whether the image holds the file's load (step 4 passed); its problems are in `reasons`.
  bool loaded = false;
  // The bytes judged: a view of the file asked about, valid while it lives.
  std::string_view bytes;

  bool Passed() const { return code == 0; }
  // The SHA-256 of the bytes judged, in hex; computed when asked, as a window's run never needs
  // it and it costs more than the load.
  std::string Sha256() const;
};

// Judges `file`, read once (nullptr: it could not be read), under `keys` (their `require`
// included), loading it into `image` (emptied first). `expectSha256`: the SHA-256 its bytes
// must have (64 lower-case hex digits; any other text matches nothing), none for any. Never
// throws for a file's content.
FileVerdict PassGate(const FlashFile* file, const TrustedKeys& keys, FlashImage& image,
                     std::optional<std::string_view> expectSha256 = std::nullopt);

}  // namespace tarnock
