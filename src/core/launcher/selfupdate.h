#pragma once

// The launcher replacing its own program file: judging the launcher document's offer, proving
// its signature, downloading it into the `tmp` folder, swapping it with the running program,
// starting the new program and cleaning up after an update.

#include <atomic>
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
#include "base/clock.h"
#include "core/files/manifest.h"
#include "core/service/http.h"
#include "core/service/launcher_document.h"
#include "platform/process.h"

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
// or stopped half-way can be tested on real files. Each returns the system's error, or none.
class UpdateFiles {
 public:
  virtual ~UpdateFiles() = default;
  virtual std::error_code remove(const std::filesystem::path& path) = 0;
  // Replaces whatever stands at `to` in one step.
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual std::error_code copy(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Gives `to` the permission bits of `from` (the new program must be as executable as the old).
  virtual std::error_code copy_mode(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // A second name for the file at `from`.
  virtual std::error_code link(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Makes what was written and renamed on the drive that holds `path` durable.
  virtual std::error_code sync(const std::filesystem::path& path) = 0;
};

// The real file system.
[[nodiscard]] UpdateFiles& system_update_files();

// E + suffix, the suffix appended to the whole file name ("vantor-launcher.new").
[[nodiscard]] std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Puts the downloaded program `downloaded` beside the running program `program` (E) as E.new,
// with E's permission bits, and keeps the old one as E.old (a second name of E's file, or a copy
// where the drive has no links), everything made durable. E itself stays the program that runs
// now: the new program takes E's name in one step only once it has started from E.new
// (`remove_update_leftovers`), so that E is a program that starts at every moment, whatever ends
// the launcher when. `record_file` records the update before the first file changes, so that the
// next start undoes a swap cut short. Whatever fails, nothing is left beside E.
[[nodiscard]] std::expected<void, std::string> swap_launcher_program(const std::filesystem::path& downloaded,
                                                                     const std::filesystem::path& program,
                                                                     const UpdateOffer& offer,
                                                                     const std::filesystem::path& record_file,
                                                                     UpdateFiles& files = system_update_files());

// Starts `program` with the single argument "--updated", without waiting for it.
[[nodiscard]] std::expected<platform::Process, std::string> restart_updated(const std::filesystem::path& program);

// How the hand-over to the new launcher ended.
enum class HandOver {
  Started,     // the new launcher runs and has taken E's name (or another start has dealt with it)
  NotStarted,  // it didn't start: this launcher was started again from E, which it still is
  Stopped,     // the system asked this launcher to close meanwhile: the next start settles it
};

// Run by the old launcher once its window has closed, with the new program beside E as the swap
// left it: records that it starts, lets go of the single-instance guard (`let_go`), starts E.new
// with "--updated" and waits until the new launcher has taken E's name. When it ends first, or
// hasn't within `wait` (it is ended then), E is started again: that start finds the record,
// clears what the update left and tells the player that the new version couldn't start.
[[nodiscard]] HandOver hand_over_to_new_launcher(const std::filesystem::path& program,
                                                 const std::filesystem::path& record_file,
                                                 const std::function<void()>& let_go, const std::atomic<bool>& stop,
                                                 Clock::Duration wait, Clock& clock = system_clock());

// What the start found of a launcher update.
struct SettledUpdate {
  enum class Outcome {
    None,        // nothing was under way, or what was got cleared silently
    PutInPlace,  // this launcher is the new one, started from E.new: it has taken E's name
    NotStarted,  // the new launcher never started: E is still this launcher, the update is gone
  };
  Outcome outcome = Outcome::None;
  std::string version;  // the new launcher's, with PutInPlace and NotStarted
};

// The start's clean-up, by the launcher that holds the single-instance guard while no update of
// its own runs: finishes the update that `record_file` records when this process is its new
// program (`running` is E.new), else clears what it left beside E; then deletes E.old and every
// "launcher-" entry of the `tmp` folder. An E.new that no record names is left alone.
[[nodiscard]] SettledUpdate remove_update_leftovers(const std::filesystem::path& program,
                                                    const std::filesystem::path& running,
                                                    const std::filesystem::path& record_file,
                                                    const std::filesystem::path& tmp,
                                                    UpdateFiles& files = system_update_files());

// "The new launcher {version} couldn't start, so the launcher stays at version {current}."
[[nodiscard]] std::string update_not_started_text(std::string_view version, std::string_view current);

}  // namespace vantor
