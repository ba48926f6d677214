/*
 * Each shortcut kind is turned into a platform place, and the folder for that place is looked up
 * through the environment. Under the fixed name, the shortcut file is then either built and
 * written atomically or, when unwanted, removed. No failure is returned to the caller: each is
 * logged as WARN and the call simply ends.
 */
#include "core/launcher/shortcuts.h"

#include <string>
#include <system_error>

#include "base/atomic_write.h"
#include "base/log.h"
#include "base/utf8.h"
#include "platform/files.h"
#include "platform/shortcuts.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kShortcutName = "Vantor";

// Each kind has its own place. The return after the switch only serves a value outside the three
// enumerators.
platform::ShortcutPlace place_of(ShortcutKind kind) {
  switch (kind) {
    case ShortcutKind::Desktop:
      return platform::ShortcutPlace::Desktop;
    case ShortcutKind::Menu:
      return platform::ShortcutPlace::Programs;
    case ShortcutKind::Autostart:
      return platform::ShortcutPlace::Startup;
  }
  return platform::ShortcutPlace::Desktop;
}

void warn_not_made(ShortcutKind kind, std::string_view err) {
  log_warn("couldn't make the " + std::string(shortcut_kind_text(kind)) + " shortcut: " + std::string(err));
}

void write_shortcut(ShortcutKind kind, const fs::path& link, const fs::path& target) {
  // A failure shows in the write below.
  (void)platform::make_folders(link.parent_path(), platform::FolderAccess::OwnerOnly);

  // The check happens before any bytes are built, so a path the shortcut format can't hold writes
  // nothing.
  if (!is_valid_utf8(target.native())) return warn_not_made(kind, "the launcher's path isn't valid UTF-8");
  platform::ShortcutSpec spec{.target = target, .name = std::string(kShortcutName)};
  // A root target such as "/" is its own parent, so it gets no working folder.
  if (target.has_parent_path() && target.parent_path() != target) {
    spec.working_dir = to_valid_utf8(target.parent_path().native());
  }
  // Only the sign-in shortcut passes an argument; the other two start the launcher plainly.
  if (kind == ShortcutKind::Autostart) spec.args.emplace_back("--minimized");

  auto bytes = platform::shortcut_file_bytes(spec);
  if (!bytes) return warn_not_made(kind, bytes.error());
  // The desktop reads it; nobody else may change what it starts.
  if (auto written = write_file_atomically(link, *bytes, FileAccess::OthersRead); !written) {
    return warn_not_made(kind, written.error().message());
  }
  // Runs only after the atomic write succeeded.
  platform::finish_shortcut_file(link);
  log_info(std::string(shortcut_kind_text(kind)) + " shortcut: " + link.string());
}

}  // namespace

std::string_view shortcut_kind_text(ShortcutKind kind) {
  switch (kind) {
    case ShortcutKind::Desktop:
      return "Desktop";
    case ShortcutKind::Menu:
      return "Menu";
    case ShortcutKind::Autostart:
      return "Autostart";
  }
  // Out-of-range values fall back to "Desktop", matching the fallback in `place_of`.
  return "Desktop";
}

void set_shortcut(ShortcutKind kind, bool wanted, const fs::path& target) {
  set_shortcut(kind, wanted, target, platform::process_environment());
}

void set_shortcut(ShortcutKind kind, bool wanted, const fs::path& target, const platform::EnvLookup& env) {
  auto folder = platform::shortcut_folder(place_of(kind), env);
  if (!folder) {
    log_warn("no place for a " + std::string(shortcut_kind_text(kind)) + " shortcut on this system");
    return;
  }
  const fs::path link = *folder / platform::shortcut_file_name(kShortcutName);
  if (wanted) return write_shortcut(kind, link, target);

  // The entry is judged by what it leads to, but only the entry itself is ever deleted.
  std::error_code ec;
  // A missing entry or a folder has another type and is left alone; errors from both calls stay in
  // `ec` and are dropped.
  if (fs::status(link, ec).type() == fs::file_type::regular) fs::remove(link, ec);
}

}  // namespace vantor
