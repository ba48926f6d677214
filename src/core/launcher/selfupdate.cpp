/*
 * Checks a launcher update the server offers, downloads it, and hands over to it, in steps that
 * may each run in a different process. `check_update_offer` turns the server's fields into an
 * offer. `download_launcher_update` checks its signature before any network use, then fetches the
 * body with size and hash checks. `swap_launcher_program` places it as E.new beside the program E.
 * `hand_over_to_new_launcher` starts E.new, and E.new's own start (`remove_update_leftovers`)
 * renames it over E. The update record file is the state these steps share: phase Placing after
 * the swap, Starting once the hand-over begins, and forgotten once settled. All file changes go
 * through `UpdateFiles`, so they can be replaced.
 */
#include "core/launcher/selfupdate.h"

#include <algorithm>
#include <limits>

#include "base/address_check.h"
#include "base/ascii.h"
#include "base/json.h"
#include "base/log.h"
#include "base/utf8.h"
#include "base/versions.h"
#include "core/files/verify.h"
#include "core/launcher/update_record.h"
#include "platform/disk.h"
#include "platform/download_file.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {

// Each operation is one std::filesystem or platform call whose error comes back as the result
// instead of a thrown exception; an empty error_code means it worked.
class SystemUpdateFiles final : public UpdateFiles {
 public:
  std::error_code remove(const fs::path& path) override {
    std::error_code ec;
    fs::remove(path, ec);
    return ec;
  }
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
  }
  std::error_code copy(const fs::path& from, const fs::path& to) override {
    std::error_code ec;
    // Overwriting lets an E.new or E.old left by an earlier attempt be replaced.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return ec;
  }
  std::error_code copy_mode(const fs::path& from, const fs::path& to) override {
    std::error_code ec;
    const fs::file_status status = fs::status(from, ec);
    if (ec) return ec;
    // The permission bits of `from` (links followed) replace those of `to` wholly.
    fs::permissions(to, status.permissions(), fs::perm_options::replace, ec);
    return ec;
  }
  std::error_code link(const fs::path& from, const fs::path& to) override {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    return ec;
  }
  std::error_code sync(const fs::path& path) override {
    auto synced = platform::sync_file_system(path);
    return synced ? std::error_code() : synced.error();
  }
};

}  // namespace

// Decides whether an update is needed and usable. It is required when this version is below a
// non-empty minimum; an unusable required update gives the player's sentence, while an unusable
// optional one is hidden. Example: version 1.2, minimum 1.3 and latest 1.4 makes it required;
// latest 1.2.5 would be refused as older than the minimum.
OfferCheck check_update_offer(std::string_view latest, std::string_view minimum,
                              const std::map<std::string, LauncherDownload>& downloads, std::string_view version,
                              std::string_view os, LoopbackHttp loopback) {
  const bool required = !minimum.empty() && std::is_lt(compare_versions(version, minimum));
  // Example: latest "1.2" with version "1.2" is not greater, so there is nothing to offer unless
  // it is required.
  if (latest.empty() || !std::is_gt(compare_versions(latest, version))) {
    if (!required) return NoOffer{};
    return RefusedOffer{"This launcher (" + std::string(version) + ") is older than the oldest allowed (" +
                        std::string(minimum) + ") and no newer one is offered. Download it again from the website."};
  }
  // An optional update that can't be used is not shown at all.
  const auto refuse = [&](std::string_view reason) -> OfferCheck {
    if (required) return RefusedOffer{update_refused_text(latest, reason)};
    return NoOffer{};
  };
  if (required && std::is_lt(compare_versions(latest, minimum))) {
    return refuse("the newest one offered is older than the oldest allowed");
  }
  const auto entry = downloads.find(std::string(os));
  if (entry == downloads.end()) return refuse("there is no download for this system");
  const LauncherDownload& download = entry->second;
  if (!check_https_address(download.url, loopback)) return refuse("its download address isn't https");
  // Exactly 64 hex digits of either case; the offer stores them lowercased.
  if (download.sha256.size() != 64 || !std::ranges::all_of(download.sha256, is_hex_digit)) {
    return refuse("its checksum is missing");
  }
  if (download.size == 0 || download.size > kMaxLauncherUpdateSize) return refuse("its size is wrong");
  const std::string_view signature = trim_unicode_space(download.signature);
  // The signature is kept trimmed, since that is the text later decoded from base64.
  if (signature.empty()) return refuse("it isn't signed");
  return UpdateOffer{.version = std::string(latest),
                     .url = download.url,
                     .sha256 = ascii_lower(download.sha256),
                     .signature = std::string(signature),
                     .size = download.size,
                     .required = required};
}

// With no built-in keys, only a dev build passes, and it logs a warning. Otherwise the signature
// must decode strictly to 64 bytes and verify the statement for this offer under any one of the
// trusted keys.
std::expected<void, std::string> check_update_signature(const UpdateOffer& offer, std::string_view os,
                                                        const SigningTrust& trust) {
  if (trust.trusted_keys.empty()) {
    if (!trust.dev_build)
      return std::unexpected("this launcher was built without its signing key, so it can't check an update");
    log_warn("LAUNCHER UPDATE SIGNATURE NOT CHECKED (dev build without a key)");
    return {};
  }
  const std::optional<std::string> signature = decode_base64_strict(offer.signature);
  if (!signature) return std::unexpected("its signature isn't base64");
  if (signature->size() != 64) {
    return std::unexpected("its signature is " + std::to_string(signature->size()) + " bytes instead of 64");
  }
  // The statement binds version, system, size and hash, so changing any of them in the offer makes
  // every key fail.
  const std::string statement = update_statement(offer.version, os, offer.size, offer.sha256);
  for (const Ed25519PublicKey& key : trust.trusted_keys) {
    if (ed25519_verifies(key, statement, *signature)) return {};
  }
  return std::unexpected("its signature doesn't match this launcher's key");
}

namespace {

// Steps 4 to 7 of the download: the request, the body into `target`, the size and the hash.
std::expected<void, std::string> fetch_update_body(const HttpAgent& agent, const UpdateOffer& offer,
                                                   const fs::path& target, const UpdateProgress& progress) {
  // The body is asked for unencoded, so the bytes counted and hashed are those of the file itself.
  auto response =
      api_request(agent, "GET", offer.url, std::nullopt, {{"Accept-Encoding", "identity"}}, std::nullopt, {});
  if (!response) {
    if (response.error().kind == RequestError::Kind::Status) {
      return std::unexpected("the download server answered " + std::to_string(response.error().status));
    }
    return std::unexpected(response.error().describe());
  }
  // Truncate starts over any file of the same name that an earlier try left.
  auto file = platform::DownloadFile::open(target, platform::DownloadFile::Start::Truncate);
  if (!file) return std::unexpected(file.error().message());

  FileHasher hasher;
  std::vector<char> piece(kUpdatePieceSize);
  std::uint64_t received = 0;
  while (true) {
    // Never more than size + 1 bytes: one byte too many is enough to refuse the answer.
    const std::uint64_t room = offer.size + 1 - received;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), room));
    auto read = response->read(std::span<char>(piece.data(), want));
    if (!read) return std::unexpected("connection lost (" + read.error().reason() + ")");
    if (*read == 0) break;
    received += *read;
    if (received > offer.size) {
      return std::unexpected("it is larger than the " + std::to_string(offer.size) + " bytes it should be");
    }
    const auto bytes = std::as_bytes(std::span<const char>(piece.data(), *read));
    // The hash covers exactly the bytes written to the file.
    file_hasher_update(hasher, bytes);
    if (auto written = file->write_all(bytes); !written) return std::unexpected(written.error().message());
    if (progress) progress(received, offer.size);
  }
  // The file reaches the disk before its size and hash are accepted.
  if (auto synced = file->sync(); !synced) return std::unexpected(synced.error().message());
  file->close();
  // A read of 0 bytes ends the loop, so a body that ended early is caught here.
  if (received != offer.size) {
    return std::unexpected("it is " + std::to_string(received) + " bytes instead of " + std::to_string(offer.size));
  }
  const std::string computed = file_hasher_finish(hasher).sha256;
  if (computed != offer.sha256) return std::unexpected("its SHA-256 is " + computed + ", not " + offer.sha256);
  return {};
}

}  // namespace

// The order matters: the signature is checked first, then the owner-only temporary folder is made,
// then the body is fetched. A refusal after that removes the target file and logs the reason.
// Gives the path of the checked file.
std::expected<fs::path, std::string> download_launcher_update(const HttpAgent& agent, const UpdateOffer& offer,
                                                              std::string_view os, const SigningTrust& trust,
                                                              const fs::path& tmp_folder,
                                                              const UpdateProgress& progress) {
  // The name is built by `update_download_name`, so the version can only name a file directly in
  // `tmp_folder`.
  fs::path target = tmp_folder / update_download_name(offer.version);
  const auto refuse = [&](std::string reason) -> std::expected<fs::path, std::string> {
    (void)system_update_files().remove(target);
    log_error("launcher update " + offer.version + " refused: " + reason);
    return std::unexpected(std::move(reason));
  };
  if (auto signed_ok = check_update_signature(offer, os, trust); !signed_ok) return refuse(signed_ok.error());
  if (auto made = platform::make_folders(tmp_folder, platform::FolderAccess::OwnerOnly); !made) {
    return std::unexpected(made.error().message());  // no file yet, nothing to log
  }
  if (auto fetched = fetch_update_body(agent, offer, target, progress); !fetched) return refuse(fetched.error());
  return target;
}

// Keeps ASCII letters, digits and dots only, at most 32 of them. Example: "2.1.0-beta/../x" keeps
// "2.1.0beta..x", giving "launcher-2.1.0beta..x.new", which has no separator. The "launcher-"
// prefix is what `remove_launcher_downloads` clears.
std::string update_download_name(std::string_view version) {
  std::string kept;
  for (char c : version) {
    if (kept.size() == 32) break;
    if (is_ascii_alnum(c) || c == '.') kept.push_back(c);
  }
  return "launcher-" + kept + ".new";
}

// One field per line, e.g. "version 2.0\nos linux\nsize 123\nsha256 ab…\n" after the header line.
// The hash is lowercased, so either case in the offer gives the same statement.
std::string update_statement(std::string_view version, std::string_view os, std::uint64_t size,
                             std::string_view sha256) {
  const std::string lower = ascii_lower(sha256);
  std::string out = "vantor-launcher 1\nversion ";
  out.append(version).append("\nos ").append(os).append("\nsize ").append(std::to_string(size));
  out.append("\nsha256 ").append(lower).append("\n");
  return out;
}

std::string update_refused_text(std::string_view latest, std::string_view reason) {
  return "This launcher must update to " + std::string(latest) + " but " + std::string(reason) +
         ". Download it again from the website.";
}

// Example: done 50 of size 200 gives 5000 / 200 = 25. A size of 0 counts as 1, the result is
// capped at 100, and done * 100 saturates instead of overflowing.
std::uint8_t update_percent(std::uint64_t done, std::uint64_t size) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t product = done > kMax / 100 ? kMax : done * 100;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(100, product / std::max<std::uint64_t>(size, 1)));
}

// One process-wide instance, made on first use.
UpdateFiles& system_update_files() {
  static SystemUpdateFiles files;
  return files;
}

// Appends to the last part of the path instead of replacing an extension: "/opt/v/launcher"
// becomes "/opt/v/launcher.new".
fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += suffix;
  return out;
}

// Prepares the swap without touching E itself. It records Placing, clears E.old, moves or copies
// the download to E.new, gives E.new E's permissions, makes E.old a link or copy of E, and syncs
// the folder. Any failure after the record undoes both names and the record.
std::expected<void, std::string> swap_launcher_program(const fs::path& downloaded, const fs::path& program,
                                                       const UpdateOffer& offer, const fs::path& record_file,
                                                       UpdateFiles& files) {
  // An unknown own path would turn E.old and E.new into names in the working folder.
  if (program.empty() || !program.has_filename()) {
    return std::unexpected("the launcher's own file can't be found");
  }
  const fs::path next = with_suffix(program, ".new");
  const fs::path old = with_suffix(program, ".old");
  const UpdateRecord record{.phase = UpdateRecord::Phase::Placing,
                            .program = program,
                            .version = offer.version,
                            .sha256 = offer.sha256,
                            .size = offer.size};
  // The record is written before any file changes, so a start after a crash finds what to clear.
  if (auto recorded = save_update_record(record, record_file); !recorded) {
    return std::unexpected("the launcher's update record can't be written (" + recorded.error().message() + ")");
  }
  // The record goes last: a swap cut short while it is undone is undone by the next start.
  const auto undo = [&](std::string reason) -> std::expected<void, std::string> {
    (void)files.remove(next);
    (void)files.remove(old);
    forget_update_record(record_file);
    return std::unexpected(std::move(reason));
  };

  (void)files.remove(old);
  // The rename fails, for example, when the temporary folder is on another drive.
  if (std::error_code moved = files.rename(downloaded, next)) {
    // Another drive: copy instead.
    if (std::error_code copied = files.copy(downloaded, next)) {
      return undo("the launcher's folder can't be written to (" + copied.message() + ")");
    }
    (void)files.remove(downloaded);
  }
  // The download is a plain file; the program must stay runnable after the swap.
  if (std::error_code mode = files.copy_mode(program, next)) {
    return undo("the launcher's folder can't be written to (" + mode.message() + ")");
  }
  // The running program keeps its file, E keeps its name: E.old is a second name of that file,
  // or a copy of it where the drive has no links.
  if (std::error_code linked = files.link(program, old)) {
    if (std::error_code copied = files.copy(program, old)) {
      return undo("the running launcher couldn't be moved aside (" + copied.message() + ")");
    }
  }
  // The new program's bytes and both names reach the disk before anything starts from them.
  if (std::error_code synced = files.sync(program.parent_path())) {
    return undo("the launcher's folder can't be written to (" + synced.message() + ")");
  }
  log_info("the new launcher is ready beside this one: " + to_valid_utf8(next.string()));
  return {};
}

// The "--updated" argument goes to the started program; the returned process is the child.
std::expected<platform::Process, std::string> restart_updated(const fs::path& program) {
  log_info("starting the new launcher: " + to_valid_utf8(program.string()));
  auto started = platform::spawn_process({.program = program, .args = {"--updated"}});
  if (!started) return std::unexpected(started.error().message());
  return std::move(*started);
}

namespace {

using namespace std::chrono_literals;

// The time between two looks at E.new during the hand-over.
constexpr auto kHandOverLook = 100ms;

// The new program has left E.new: it took E's name (or a start that holds the guard cleared it).
bool left_its_place(const fs::path& next) {
  // Only a definite "no such file" counts as gone; any other failure to look counts as still
  // there.
  const auto seen = platform::look_at(next);
  return !seen && seen.error() == std::errc::no_such_file_or_directory;
}

void start_again(const fs::path& program) {
  log_info("starting this launcher again: " + to_valid_utf8(program.string()));
  // Reaped in the background, and by the system once this launcher has closed.
  if (auto started = platform::spawn_process({.program = program}); !started) {
    log_error("this launcher couldn't be started again: " + started.error().message());
  }
}

}  // namespace

// Needs the Placing record of this same program, which a finished swap leaves. It saves Starting,
// lets go, starts E.new and looks every 100ms. It stops once E.new's name is gone (Started), the
// stop flag is set (Stopped), the child ends, or the wait runs out. In the last two cases E is
// started again.
HandOver hand_over_to_new_launcher(const fs::path& program, const fs::path& record_file,
                                   const std::function<void()>& let_go, const std::atomic<bool>& stop,
                                   Clock::Duration wait, Clock& clock) {
  std::optional<UpdateRecord> record = load_update_record(record_file);
  if (!record || record->phase != UpdateRecord::Phase::Placing || record->program != program) {
    log_error("couldn't start the new launcher: it isn't recorded beside this one");
    return HandOver::NotStarted;
  }
  // Before the guard goes: from now on a start that finds this record and isn't the new program
  // knows that the new one was tried, and the new one knows itself by it.
  record->phase = UpdateRecord::Phase::Starting;
  const auto recorded = save_update_record(*record, record_file);
  // Called whether or not the save worked, because every path below starts another launcher
  // process, either E.new or E again.
  let_go();
  if (!recorded) {
    // The next start clears what the update left.
    log_error("couldn't start the new launcher: its record can't be written (" + recorded.error().message() + ")");
    start_again(program);
    return HandOver::NotStarted;
  }

  const fs::path next = with_suffix(program, ".new");
  auto child = restart_updated(next);
  if (!child) {
    log_error("couldn't start the new launcher: " + child.error());
    start_again(program);
    return HandOver::NotStarted;
  }
  const auto deadline = clock.now() + wait;
  while (true) {
    if (left_its_place(next)) {
      log_info("the new launcher has started");
      return HandOver::Started;
    }
    // Gives a value once the child has ended, holding either its exit status or the error of
    // waiting for it.
    if (const auto ended = child->try_wait()) {
      log_error("the new launcher " + record->version + " ended before it started (" +
                (ended->has_value() ? (*ended)->describe() : ended->error().message()) + ")");
      break;
    }
    // A logout or shutdown: the next start settles what this one leaves.
    if (stop.load()) return HandOver::Stopped;
    if (clock.now() >= deadline) {
      log_error("the new launcher " + record->version + " didn't start in time; it was ended");
      // Killing is followed by waiting, so the ended child is reaped.
      child->kill();
      (void)child->wait();
      break;
    }
    clock.sleep_for(kHandOverLook);
  }
  // Reached only after the child ended early or was killed.
  start_again(program);
  return HandOver::NotStarted;
}

namespace {

// Whether the file at `path` holds exactly the bytes the record names.
bool holds_recorded_program(const fs::path& path, const UpdateRecord& record) {
  // The size is checked first, so a file of another size is never hashed. No limit and a stop flag
  // that is never set make the hash read the whole file.
  const auto seen = platform::look_at(path);
  if (!seen || seen->kind != platform::EntryKind::File || seen->size != record.size) return false;
  FileHasher hasher;
  const std::atomic<bool> never{false};
  const auto read = hash_file(path, hasher, kNoLimit, {}, never);
  // The read must both work and report that it finished.
  return read && *read && file_hasher_finish(hasher).sha256 == record.sha256;
}

// Removes every entry in `tmp` whose name starts with "launcher-", the names
// `update_download_name` gives. A missing folder returns quietly, and the first iteration error
// ends the loop.
void remove_launcher_downloads(const fs::path& tmp, UpdateFiles& files) {
  std::error_code ec;
  fs::directory_iterator it(tmp, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.starts_with("launcher-")) (void)files.remove(it->path());
  }
}

// The new program, running from E.new, takes E's name in one step: E is the old program until
// then and the new one after, never missing.
SettledUpdate put_in_place(const UpdateRecord& record, const fs::path& record_file, UpdateFiles& files) {
  // The rename over E is the single step that makes the new version the program.
  const fs::path next = with_suffix(record.program, ".new");
  if (std::error_code placed = files.rename(next, record.program)) {
    log_error("the new launcher couldn't be put in place (" + placed.message() + "); it runs this once from " +
              to_valid_utf8(next.string()));
    // It runs from its file whatever its name; the launcher that started it waits for the name to go.
    (void)files.remove(next);
    forget_update_record(record_file);
    return {};
  }
  // The rename has already happened, so a failed sync is only logged.
  if (std::error_code synced = files.sync(record.program.parent_path())) {
    log_warn("the launcher's folder couldn't be synced (" + synced.message() + ")");
  }
  log_info("the launcher was replaced by the new version");
  // The record is forgotten only after the rename, so a crash before it lets the next start of
  // E.new try again.
  forget_update_record(record_file);
  return {.outcome = SettledUpdate::Outcome::PutInPlace, .version = record.version};
}

// What an update that this process isn't the new program of left beside E (this launcher's
// program, or another copy's that shares this home).
SettledUpdate clear_update(const UpdateRecord& record, const fs::path& program, const fs::path& record_file,
                           UpdateFiles& files) {
  // Started, and E isn't the new program: it never got as far as taking E's name.
  const bool not_started = record.phase == UpdateRecord::Phase::Starting && record.program == program &&
                           !holds_recorded_program(record.program, record);
  (void)files.remove(with_suffix(record.program, ".new"));
  (void)files.remove(with_suffix(record.program, ".old"));
  forget_update_record(record_file);
  if (!not_started) return {};
  log_warn("the new launcher " + record.version + " didn't start; the launcher stays at this version");
  return {.outcome = SettledUpdate::Outcome::NotStarted, .version = record.version};
}

}  // namespace

// Runs at a start. This process is the new program only when the record says Starting for this
// program and it runs from E.new; it then takes E's name, otherwise the update's leftovers are
// cleared. E.old and the downloads are removed either way.
SettledUpdate remove_update_leftovers(const fs::path& program, const fs::path& running, const fs::path& record_file,
                                      const fs::path& tmp, UpdateFiles& files) {
  SettledUpdate settled;
  if (const std::optional<UpdateRecord> record = load_update_record(record_file)) {
    const bool is_new_program = record->phase == UpdateRecord::Phase::Starting && record->program == program &&
                                running == with_suffix(program, ".new");
    settled =
        is_new_program ? put_in_place(*record, record_file, files) : clear_update(*record, program, record_file, files);
  }
  // An empty or folder-only program path would make ".old" a name in the working folder, so it is
  // skipped.
  if (!program.empty() && program.has_filename()) (void)files.remove(with_suffix(program, ".old"));
  remove_launcher_downloads(tmp, files);
  return settled;
}

std::string update_not_started_text(std::string_view version, std::string_view current) {
  return "The new launcher " + std::string(version) + " couldn't start, so the launcher stays at version " +
         std::string(current) + ".";
}

}  // namespace vantor
