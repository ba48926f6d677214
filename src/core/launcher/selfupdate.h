#pragma once

// The launcher replacing its own program file: judging the launcher document's offer, proving
// its signature, downloading it into the `tmp` folder, swapping it with the running program,
// starting the new program and cleaning up after an update.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/address_check.h"
#include "core/files/manifest.h"
#include "core/service/http.h"
#include "core/service/launcher_document.h"

namespace vantor {

// The largest launcher download accepted (256 MiB).
inline constexpr std::uint64_t kMaxLauncherUpdateSize = 268'435'456;
// The download is read, hashed and written in pieces of this size.
inline constexpr std::size_t kUpdatePieceSize = 65'536;

// An offer that passed every rule of `check_update_offer`.
struct UpdateOffer {
  std::string version;     // the document's `latest`
  std::string url;         // passed the https check
  std::string sha256;      // 64 lowercase hex digits
  std::string signature;   // Base64, white space trimmed at both ends
  std::uint64_t size = 0;  // 1 .. kMaxLauncherUpdateSize
  bool required = false;   // this launcher is older than the document's `minimum`
};

// Nothing to do: no newer launcher, or an optional one that can't be used.
struct NoOffer {};
// A required update that can't be used; `text` is the player's sentence.
struct RefusedOffer {
  std::string text;
};
using OfferCheck = std::variant<NoOffer, UpdateOffer, RefusedOffer>;

// Judges the launcher document's offer (`latest`, `minimum`, `downloads`) for this launcher's
// `version` on the system `os`. Only https download addresses pass, plain http on loopback too
// when `loopback` allows it (test servers).
[[nodiscard]] OfferCheck check_update_offer(std::string_view latest, std::string_view minimum,
                                            const std::map<std::string, LauncherDownload>& downloads,
                                            std::string_view version, std::string_view os, LoopbackHttp loopback);

// Proves the offer's Base64 Ed25519 signature of `update_statement` with the trusted keys; the
// error is the reason ("its signature doesn't match this launcher's key", ...).
[[nodiscard]] std::expected<void, std::string> check_update_signature(const UpdateOffer& offer, std::string_view os,
                                                                      const SigningTrust& trust);

// Receives (bytes so far, size) after every piece of the download.
using UpdateProgress = std::function<void(std::uint64_t, std::uint64_t)>;

// Checks the offer's signature, then downloads it into `tmp_folder` as `update_download_name`,
// reading at most size + 1 bytes and hashing as it arrives. Gives the file's path once its size
// and SHA-256 match the offer; otherwise the reason, with the file deleted and the refusal
// logged at ERROR.
[[nodiscard]] std::expected<std::filesystem::path, std::string> download_launcher_update(
    const HttpAgent& agent, const UpdateOffer& offer, std::string_view os, const SigningTrust& trust,
    const std::filesystem::path& tmp_folder, const UpdateProgress& progress);

// "launcher-{v}.new" where {v} keeps only the ASCII letters, digits and '.' of the offered
// version, at most 32 of them. The name never holds a separator, so the download always stays
// inside the `tmp` folder whatever the service sends as a version.
[[nodiscard]] std::string update_download_name(std::string_view version);

// The exact text whose Ed25519 signature an offer carries.
[[nodiscard]] std::string update_statement(std::string_view version, std::string_view os, std::uint64_t size,
                                           std::string_view sha256);

// "This launcher must update to {latest} but {reason}. Download it again from the website."
[[nodiscard]] std::string update_refused_text(std::string_view latest, std::string_view reason);

// Download progress in percent: bytes × 100 / size, the product saturating, a size of 0 counted
// as 1, never above 100.
[[nodiscard]] std::uint8_t update_percent(std::uint64_t done, std::uint64_t size);

// The file operations of the swap and the clean-up, behind an interface so that a swap failing
// half-way can be tested on real files. Each returns the system's error, or none.
class UpdateFiles {
 public:
  virtual ~UpdateFiles() = default;
  virtual std::error_code remove(const std::filesystem::path& path) = 0;
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual std::error_code copy(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Gives `to` the permission bits of `from` (the new program must be as executable as the old).
  virtual std::error_code copy_mode(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
};

// The real file system.
[[nodiscard]] UpdateFiles& system_update_files();

// E + suffix, the suffix appended to the whole file name ("vantor-launcher.new").
[[nodiscard]] std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Puts the downloaded program `downloaded` in place of the running program `program` (E),
// keeping the old one as E.old. Whatever fails, E is left as the program that runs now.
[[nodiscard]] std::expected<void, std::string> swap_launcher_program(const std::filesystem::path& downloaded,
                                                                     const std::filesystem::path& program,
                                                                     UpdateFiles& files = system_update_files());

// Starts `program` with the single argument "--updated", without waiting for it.
[[nodiscard]] std::expected<void, std::string> restart_updated(const std::filesystem::path& program);

// Deletes E.old and every "launcher-" entry of the `tmp` folder; failures are ignored.
void remove_update_leftovers(const std::filesystem::path& program, const std::filesystem::path& tmp,
                             UpdateFiles& files = system_update_files());

}  // namespace vantor
