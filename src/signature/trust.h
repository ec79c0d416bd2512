// Which makers this machine trusts, and what a flash file's signature says under them. A key
// is trusted when its minisign public key file (*.pub) lies in the system's or the user's
// folder of trusted keys, or is named by the caller. The signature guards against files
// altered on their way and files their maker never released, not against the machine's own
// user, who may trust keys of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signature/minisign.h"

namespace tarnock {

struct TrustedKey {
  minisign::PublicKey key;
  std::string path;  // the file it came from
};

struct TrustedKeys {
  std::vector<TrustedKey> keys;
  // Why a folder or key file was passed over, one line each (a folder others can write, a file
  // that is no key), so that --check-file can say it.
  std::vector<std::string> passedOver;
  // The lines of `passedOver` that name a key file someone meant to be trusted (one that
  // cannot be read, holds no key, or that others can write to, or lies in such a folder), or
  // a folder that could not be looked into. Trust that cannot be read closes the gate: while
  // any is here, a file no trusted key verifies is refused.
  std::vector<std::string> unusable;
  // Refuse a file not signed by a trusted key even when no key is known.
  bool require = false;
};

// The folders trusted keys are kept in, the system's first: Linux /etc/tarnock/trusted-keys
// and $XDG_CONFIG_HOME/tarnock/trusted-keys (else ~/.config/tarnock/trusted-keys); Windows
// %ProgramData%\Tarnock\trusted-keys and %APPDATA%\Tarnock\trusted-keys. A folder whose base
// is unknown (no HOME) is left out.
std::vector<std::string> TrustedKeyFolders();
// The same as a person reads them, one per line, with their variables rather than this user's
// values: for help texts.
std::string TrustedKeyFoldersText();

// Adds the keys of the *.pub files in `folders` (a missing folder holds none; in each folder
// by file name), then the key files `files`. On Linux a folder or file another user can write
// (group or other write bit, or an owner other than the user and root) is passed over, as is
// a folder file that is no public key; each with its line in `keys.passedOver`, and in
// `keys.unusable` where a key file was passed over (each *.pub of a folder passed over) or a
// folder could not be looked into. A file of
// `files` that cannot be taken is an error: false with the reason in `error`, since a key
// the caller asked for must not go missing without a word.
bool AddTrustedKeys(const std::vector<std::string>& folders, const std::vector<std::string>& files,
                    TrustedKeys& keys, std::string& error);

// A flash file as read once, with the signature file beside it; the bytes a run checks are
// the bytes it loads.
struct FlashFile {
  std::string path;
  std::string bytes;
  std::string signaturePath;             // path + ".minisig"
  std::optional<std::string> signature;  // its text; nullopt when there is none
  std::string signatureError;            // why a signature file that is there cannot be read
};

// The signature file of the flash file at `path`: its name with ".minisig" added.
std::string SignaturePath(const std::string& path);

enum class SignatureState {
  kUnsigned,      // no signature file
  kVerified,      // signed by a trusted key, file and trusted comment as signed
  kUntrustedKey,  // signed by a key that is not trusted here
  kAltered,       // signed by a trusted key, but the file or its comment differs
  kMalformed,     // the signature file cannot be read or is no minisign signature
};

struct SignatureVerdict {
  SignatureState state = SignatureState::kUnsigned;
  std::string keyId;           // the signer's key id (KeyIdText) when the signature names one
  std::string trustedComment;  // as the signature file holds it; verified only with kVerified
  // One English line saying which case it is, naming the signature file or the key.
  std::string detail;
};

// A trusted comment as a line for people: the tabs minisign separates its fields with, as
// blanks.
std::string CommentLine(std::string comment);

// What `file`'s signature says under `keys` (their `require` aside).
SignatureVerdict CheckSignature(const FlashFile& file, const TrustedKeys& keys);

// Whether a run refuses a file with `verdict`: it is not verified while a key is trusted here,
// a key file was passed over (`keys.unusable`), or a signature is required.
bool Refused(const SignatureVerdict& verdict, const TrustedKeys& keys);

// Why `keys.unusable` closes the gate and how to mend it, one English line each; empty when
// nothing was passed over that matters.
std::vector<std::string> UnusableTrustLines(const TrustedKeys& keys);

}  // namespace tarnock
