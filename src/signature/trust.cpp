/*
 * Gathers public keys from folders and named files, then judges a flash file's signature text
 * against them. AddTrustedKeys fills a TrustedKeys with the usable keys and with lines about what
 * it passed over. CheckSignature reads the keys and turns a FlashFile into a verdict, without
 * deciding what follows from it. Refused makes that decision from the verdict and the same
 * TrustedKeys, so the keys must be gathered before either is called.
 */
#include "signature/trust.h"

#include <algorithm>
#include <filesystem>

#include "common/translate.h"
#include "signature/key_files.h"

namespace tarnock {

namespace {

namespace fs = std::filesystem;

// Takes the key in `path`: true, or false with the reason in `why`.
bool TakeKey(const std::string& path, TrustedKeys& keys, std::string& why) {
  // Reading and parsing both put their reason in `why`, so the caller can report either failure in
  // the same way. `keys` changes only on success.
  std::string text;
  if (!key_files::ReadKeyFile(path, text, why)) return false;
  const std::optional<minisign::PublicKey> key = minisign::ParsePublicKey(text, why);
  if (!key) return false;
  keys.keys.push_back({*key, path});
  return true;
}

}  // namespace

std::vector<std::string> TrustedKeyFolders() { return key_files::Folders(); }

std::string TrustedKeyFoldersText() { return key_files::FoldersText(); }

// Problems in `folders` are noted and the work goes on, while the first bad entry of `files` ends
// it with false. Keys added before that point stay in `keys`.
bool AddTrustedKeys(const std::vector<std::string>& folders, const std::vector<std::string>& files,
                    TrustedKeys& keys, std::string& error) {
  // Each line goes to `passedOver`; `unusable` also gets it when the problem must close the gate
  // in Refused.
  const auto passOver = [&keys](const std::string& line, bool unusable) {
    keys.passedOver.push_back(line);
    if (unusable) keys.unusable.push_back(line);
  };
  for (const std::string& folder : folders) {
    std::string why;
    // Tells two failures apart by `why`: empty for a missing folder, filled for one that must not
    // be used.
    const bool usable = key_files::FolderUsable(folder, why);
    if (!usable && why.empty()) continue;  // missing: it holds no key
    std::vector<std::string> names;
    std::error_code listed;
    // Lists the folder even when it is not usable, so that each key file in it can be named below.
    // An error on opening leaves the loop empty and its code in `listed`.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, listed)) {
      if (entry.path().extension() == ".pub") names.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting makes the order of keys and messages repeatable.
    std::sort(names.begin(), names.end());
    if (!usable) {
      // Its key files were meant to be trusted; a folder that cannot be looked into may hold
      // some.
      const bool cannotLook = listed && listed != std::errc::not_a_directory;
      // The folder's own line closes the gate only when its content is unknown. Two .pub files
      // found give one `passedOver` line and two `unusable` lines; a listing without any gives
      // only the `passedOver` line.
      passOver(Format("passed over the folder %s: %s", {folder, why}), names.empty() && cannotLook);
      for (const std::string& name : names) {
        keys.unusable.push_back(
            Format("passed over the key file %s: its folder %s: %s", {name, folder, why}));
      }
      continue;
    }
    if (listed) {
      // The folder passed its check but could not be listed, so it may hold keys nobody can see;
      // that counts as unusable.
      passOver(Format("passed over the folder %s: %s", {folder, listed.message()}), true);
      continue;
    }
    for (const std::string& name : names) {
      if (!TakeKey(name, keys, why))
        passOver(Format("passed over the key file %s: %s", {name, why}), true);
    }
  }
  for (const std::string& file : files) {
    std::string why;
    if (!TakeKey(file, keys, why)) {
      error = Format("cannot take the trusted key %s: %s", {file, why});
      return false;
    }
  }
  return true;
}

std::string SignaturePath(const std::string& path) { return path + ".minisig"; }

std::string CommentLine(std::string comment) {
  std::replace(comment.begin(), comment.end(), '\t', ' ');
  return comment;
}

SignatureVerdict CheckSignature(const FlashFile& file, const TrustedKeys& keys) {
  SignatureVerdict verdict;
  // No signature text has two causes: a filled `signatureError` means the file is there but
  // unreadable, an empty one that there is none.
  if (!file.signature) {
    if (!file.signatureError.empty()) {
      verdict.state = SignatureState::kMalformed;
      verdict.detail = Format("the signature file %s cannot be read: %s",
                              {file.signaturePath, file.signatureError});
    } else {
      verdict.state = SignatureState::kUnsigned;
      verdict.detail = Format("the flash file is not signed: there is no %s", {file.signaturePath});
    }
    return verdict;
  }
  std::string error;
  const std::optional<minisign::Signature> signature =
      minisign::ParseSignature(*file.signature, error);
  if (!signature) {
    verdict.state = SignatureState::kMalformed;
    verdict.detail = Format("the signature file %s is malformed: %s", {file.signaturePath, error});
    return verdict;
  }
  verdict.keyId = minisign::KeyIdText(signature->keyId);
  verdict.trustedComment = signature->trustedComment;
  // Set before the loop as the answer for when no key has the signature's id, or when there are no
  // keys at all.
  verdict.state = SignatureState::kUntrustedKey;
  verdict.detail =
      Format("the flash file is signed by key %s, which is not trusted here", {verdict.keyId});
  for (const TrustedKey& key : keys.keys) {
    switch (minisign::Verify(key.key, *signature, file.bytes)) {
      case minisign::Verification::kWrongKey:
        // Another key's id says nothing about the file, so the verdict stays as it is.
        continue;
      case minisign::Verification::kGood:
        verdict.state = SignatureState::kVerified;
        verdict.detail = Format("signed by key %s, trusted here (%s): %s",
                                {verdict.keyId, key.path, CommentLine(verdict.trustedComment)});
        return verdict;
      case minisign::Verification::kBadSignature:
        // The break leaves only the switch, so the loop goes on: a later key with the same id may
        // still verify the file and replace this verdict.
        verdict.state = SignatureState::kAltered;
        verdict.detail = Format(
            "the flash file does not match its signature by key %s: it was altered after it was "
            "signed",
            {verdict.keyId});
        break;
      case minisign::Verification::kBadTrustedComment:
        verdict.state = SignatureState::kAltered;
        verdict.detail =
            Format("the trusted comment of the signature by key %s was altered after it was signed",
                   {verdict.keyId});
        break;
    }
  }
  return verdict;
}

// A verified file always passes. For other states one reason suffices to refuse: a trusted key,
// `require`, or an unusable line. With no keys, `require` false and nothing unusable, an unsigned
// file passes; adding one key makes the same file refused.
bool Refused(const SignatureVerdict& verdict, const TrustedKeys& keys) {
  return verdict.state != SignatureState::kVerified &&
         (!keys.keys.empty() || keys.require || !keys.unusable.empty());
}

std::vector<std::string> UnusableTrustLines(const TrustedKeys& keys) {
  std::vector<std::string> lines;
  // Uses `unusable` rather than `passedOver`, so the lines explain only what affects Refused.
  for (const std::string& line : keys.unusable) {
    lines.push_back(Format(
        "a trusted key cannot be used, so only a file a trusted key verifies is taken: %s; "
        "make it the maker's public key that only you or root can write, in a folder only you "
        "or root can write (chmod go-w), or remove it",
        {line}));
  }
  return lines;
}

}  // namespace tarnock
