/*
 * Replaces the running launcher's program file E with a downloaded one, starts it, and cleans up
 * afterwards, along with small helpers for the download's name, the update statement text,
 * progress and the refusal text. File changes go through the UpdateFiles interface;
 * system_update_files gives the std::filesystem one, so swap_launcher_program and
 * remove_update_leftovers can be run against another implementation. The swap runs in a fixed
 * order: clear E.old, move or copy the download to E.new, copy E's permissions, move E to E.old,
 * then E.new to E. Each failing step undoes what it can before returning a reason, and
 * restart_updated then starts E with "--updated".
 */
#include "core/selfupdate.h"

#include <algorithm>
#include <limits>

#include "core/log.h"
#include "core/util.h"
#include "platform/process.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {

// Each method uses the non-throwing std::filesystem overload and returns its error_code; an empty
// code means success.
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
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return ec;
  }
  // Replaces all of `to`'s permission bits with `from`'s; if `from` can't be examined, `to` is
  // left unchanged.
  std::error_code copy_mode(const fs::path& from, const fs::path& to) override {
    std::error_code ec;
    const fs::file_status status = fs::status(from, ec);
    if (ec) return ec;
    fs::permissions(to, status.permissions(), fs::perm_options::replace, ec);
    return ec;
  }
};

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Keeps at most 32 ASCII letters, digits and dots, so the name never holds a path separator:
// "1.2.3-beta/x" gives "launcher-1.2.3betax.new", and an empty version gives "launcher-.new". The
// "launcher-" prefix is what remove_update_leftovers matches.
std::string update_download_name(std::string_view version) {
  std::string kept;
  for (char c : version) {
    if (kept.size() == 32) break;
    if (is_ascii_alnum(c) || c == '.') kept.push_back(c);
  }
  return "launcher-" + kept + ".new";
}

std::string update_statement(std::string_view version, std::string_view os, std::uint64_t size,
                             std::string_view sha256) {
  // Only ASCII letters are folded, so digests that differ only in letter case give byte-identical
  // statements; version and os go in unchanged.
  std::string lower(sha256);
  std::ranges::transform(lower, lower.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
  std::string out = "vantor-launcher 1\nversion ";
  out.append(version).append("\nos ").append(os).append("\nsize ").append(std::to_string(size));
  out.append("\nsha256 ").append(lower).append("\n");
  return out;
}

std::string update_refused_text(std::string_view latest, std::string_view reason) {
  return "This launcher must update to " + std::string(latest) + " but " + std::string(reason) +
         ". Download it again from the website.";
}

std::uint8_t update_percent(std::uint64_t done, std::uint64_t size) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Saturates instead of overflowing when done * 100 would exceed the type.
  const std::uint64_t product = done > kMax / 100 ? kMax : done * 100;
  // A size of 0 is divided as 1, and the result is capped at 100: done 50 of 200 gives 5000 / 200
  // = 25, and done 300 of 200 gives 100.
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(100, product / std::max<std::uint64_t>(size, 1)));
}

UpdateFiles& system_update_files() {
  // One shared instance, created on first use; it holds no state.
  static SystemUpdateFiles files;
  return files;
}

// Appends to the whole name and keeps any extension: "/a/game.exe" with ".new" gives
// "/a/game.exe.new", where replace_extension would give "/a/game.new".
fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += suffix;
  return out;
}

std::expected<void, std::string> swap_launcher_program(const fs::path& downloaded, const fs::path& program,
                                                       UpdateFiles& files) {
  // An unknown own path would turn E.old and E.new into names in the working folder.
  if (program.empty() || !program.has_filename()) {
    return std::unexpected("the launcher's own file can't be found");
  }
  const fs::path next = with_suffix(program, ".new");
  const fs::path old = with_suffix(program, ".old");

  (void)files.remove(old);

  // If the fallback copy fails, any partial E.new is removed; if it succeeds, the download is
  // deleted so that only E.new remains.
  if (std::error_code moved = files.rename(downloaded, next)) {
    // Another drive: copy instead.
    if (std::error_code copied = files.copy(downloaded, next)) {
      (void)files.remove(next);
      return std::unexpected("the launcher's folder can't be written to (" + copied.message() + ")");
    }
    (void)files.remove(downloaded);
  }
  // The download is a plain file; the program must stay runnable after the swap.
  if (std::error_code mode = files.copy_mode(program, next)) {
    (void)files.remove(next);
    return std::unexpected("the launcher's folder can't be written to (" + mode.message() + ")");
  }
  // The running program's file can be moved while it runs, not deleted.
  if (std::error_code aside = files.rename(program, old)) {
    (void)files.remove(next);
    return std::unexpected("the running launcher couldn't be moved aside (" + aside.message() + ")");
  }
  // E is already at E.old here, so it is moved back first to leave the player a runnable program,
  // and E.new is then dropped.
  if (std::error_code placed = files.rename(next, program)) {
    (void)files.rename(old, program);
    (void)files.remove(next);
    return std::unexpected("the new launcher couldn't be put in place (" + placed.message() + ")");
  }
  log_info("the launcher was replaced by the new version");
  return {};
}

std::expected<void, std::string> restart_updated(const fs::path& program) {
  log_info("starting the new launcher: " + to_valid_utf8(program.string()));
  // The child is reaped in the background; this launcher closes right after.
  auto started = platform::spawn_process({.program = program, .args = {"--updated"}});
  if (!started) return std::unexpected(started.error().message());
  return {};
}

void remove_update_leftovers(const fs::path& program, const fs::path& tmp, UpdateFiles& files) {
  // Uses the same guard as swap_launcher_program, so an unknown own path never turns ".old" into a
  // name in the working folder.
  if (!program.empty() && program.has_filename()) (void)files.remove(with_suffix(program, ".old"));
  std::error_code ec;
  // A temp folder that can't be listed is left alone.
  fs::directory_iterator it(tmp, ec);
  if (ec) return;
  // increment(ec) reports errors instead of throwing; any error ends the sweep, and entries
  // already removed stay removed.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // This matches every name made by update_download_name, and any other entry whose name starts
    // with "launcher-".
    if (name.starts_with("launcher-")) (void)files.remove(it->path());
  }
}

}  // namespace vantor
