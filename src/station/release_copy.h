// A station's copy of its line's release: the release's fields, its flash file and its
// signature file in one file of the station's folder, so that the station can go on with the
// very release the server named while the server is away. The copy is outside input once it
// lies on disk: reading it checks every field and length.
#pragma once

#include <string>
#include <string_view>

#include "record/releases.h"

namespace tarnock {

// `release` as a copy's text: a header of "key value" lines (id, line, file, sha256,
// published, bytes, signature: a length or "none"), an empty line, then the flash file's bytes
// and the signature file's. A file name that cannot stand on a header line is written as
// FLASH.DAT.
std::string ReleaseCopyText(const Release& release);

// Reads a copy of a release of `line` into `release`: true, or false with the reason (English)
// in `why`: a header cut short, a field missing or no number, another layout or line, or
// lengths that do not add up to the body. Nothing in `text` is trusted: the release still has
// to pass the gate.
bool ParseReleaseCopy(std::string_view text, const std::string& line, Release& release,
                      std::string& why);

}  // namespace tarnock
