#pragma once

// The signed file list: its JSON form, the rules that turn it into the `Manifest` of this
// system, the rules every listed path obeys, and the Ed25519 signature check in front of them.
//
// The rules are strict because the list decides which paths the launcher writes in the player's
// install folder: the first rule a list breaks refuses the whole list, and nothing of an
// unsigned list is ever parsed.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/address_check.h"
#include "base/json_fwd.h"

namespace vantor {

// Largest file list (and kept signature) the launcher reads: 32 MiB.
inline constexpr std::uint64_t kMaxFileListBytes = 33'554'432;
inline constexpr std::size_t kMaxListedFiles = 200'000;
inline constexpr std::uint64_t kMaxListedFileSize = 68'719'476'736;    // 64 GiB
inline constexpr std::uint64_t kMaxListedTotalSize = 549'755'813'888;  // 512 GiB

// The document as written, before any rule is applied. Its entries are read one at a time as the
// text is parsed (never all of them as they were written), so `RawManifest` holds the rest.
struct RawFile {
  std::string path;
  std::uint64_t size = 0;
  std::optional<std::string> md5;
  std::optional<std::string> sha256;
  std::optional<std::string> os;
  bool exec = false;
  std::optional<std::string> src;
};

struct RawLaunch {
  std::optional<std::string> windows;
  std::optional<std::string> linux;
  std::optional<std::string> macos;
  std::vector<std::string> args;
};

struct RawManifest {
  std::uint32_t format = 0;
  std::string channel;
  std::string version;
  bool required = false;
  std::int64_t created_at = 0;
  std::string base_url;
  RawLaunch launch;
  std::vector<json::Value> notes;
};

// One validated entry of this system.
struct ManifestFile {
  std::string path;    // as listed ('/' between parts), case kept
  std::string md5;     // lower case; empty when the list gives none
  std::string sha256;  // lower case; empty when the list gives none
  std::uint64_t size = 0;
  bool exec = false;
  std::optional<std::string> src;  // place under base_url when it differs from `path`
  friend bool operator==(const ManifestFile&, const ManifestFile&) = default;
};

// The validated list of one build for this system. Guarantees: every path and src passed
// `check_file_list_path`; every entry lists at least one checksum; no two paths are equal
// without regard to case, and none is (without regard to case) a folder of another;
// `start_file`, when present, is byte for byte the path of an entry.
struct Manifest {
  std::string channel;
  std::string version;
  std::string base_url;  // ends in '/'
  std::vector<std::string> launch_args;
  std::vector<ManifestFile> files;
  std::vector<std::string> notes;
  std::optional<std::string> start_file;
  std::int64_t created_at = 0;
  std::uint64_t total_size = 0;
  bool required = false;
};

// Why a list was not accepted.
struct FileListError {
  enum class Kind { NoKey, BadSignature, Unreadable, Refused };
  Kind kind = Kind::Refused;
  std::string detail;  // the short text inside BadSignature, Unreadable and Refused

  // The sentence for the log and the caller's message.
  [[nodiscard]] std::string text() const;
  friend bool operator==(const FileListError&, const FileListError&) = default;
};

// Whether `version` follows the list's rule for a build's version: 1 to 64 characters, each a
// letter or digit of ASCII or one of "+-._".
[[nodiscard]] bool is_listed_version(std::string_view version);

// Success, or the text of the first path rule `path` breaks ("absolute", "has . or .." ...).
[[nodiscard]] std::expected<void, std::string> check_file_list_path(std::string_view path);

// Applies every rule of the list format. `os` is this system's name in lists ("linux");
// `expected_channel` absent accepts any channel.
[[nodiscard]] std::expected<Manifest, FileListError> parse_file_list(std::string_view bytes, std::string_view os,
                                                                     const std::optional<std::string>& expected_channel,
                                                                     LoopbackHttp loopback);

// An Ed25519 public key (the same type as the start-up record's).
using Ed25519PublicKey = std::array<std::uint8_t, 32>;

// The keys a list must be signed with, fixed when the launcher is built.
struct SigningTrust {
  std::vector<Ed25519PublicKey> trusted_keys;
  // Only a development build without keys accepts unsigned lists (loudly). It comes from the
  // build configuration alone; no setting, variable or argument turns it on.
  bool dev_build = false;
};

// How a list's signature was judged when it was accepted.
struct SignatureCheck {
  enum class Kind { Verified, SkippedDevBuild };
  Kind kind = Kind::Verified;
  std::size_t key_index = 0;  // for Verified: the first trusted key that verified it

  // "Verified(1)" or "SkippedDevBuild".
  [[nodiscard]] std::string text() const;
  friend bool operator==(const SignatureCheck&, const SignatureCheck&) = default;
};

// Standard Base64 (RFC 4648 alphabet, '=' padding required, non-canonical texts refused); none
// when `text` isn't such a text. Also reads the launcher update's signature.
[[nodiscard]] std::optional<std::string> decode_base64_strict(std::string_view text);

// Whether `signature` (64 bytes) is key's Ed25519 signature of `message`; false for a key that
// isn't a valid Ed25519 public key.
[[nodiscard]] bool ed25519_verifies(const Ed25519PublicKey& key, std::string_view message, std::string_view signature);

// Checks the Base64 Ed25519 signature document `signature` over the exact bytes of `list`.
[[nodiscard]] std::expected<SignatureCheck, FileListError> check_file_list_signature(std::string_view list,
                                                                                     std::string_view signature,
                                                                                     const SigningTrust& trust);

struct LoadedFileList {
  Manifest manifest;
  SignatureCheck signature;
};

// Size limit, then signature, then the list rules: a list is never parsed before its signature
// has been verified.
[[nodiscard]] std::expected<LoadedFileList, FileListError> load_file_list(
    std::string_view list, std::string_view signature, const SigningTrust& trust, std::string_view os,
    const std::optional<std::string>& expected_channel, LoopbackHttp loopback);

}  // namespace vantor
