/*
 * Judges and prepares the folder the game goes in. It checks a typed path's text against fixed
 * rules, turns platform refusals and open-drive findings into the player's sentences, and sets a
 * player's folder that others may write in back to rwxr-xr-x. It also decides which folder a
 * dialog's choice becomes. The platform calls decide ownership, drives and access; the code here
 * phrases their results or compares path text. The dialog task hands its answer back through a
 * guarded mailbox.
 */
#include "core/install/install_folder.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/mailbox.h"
#include "base/player_texts.h"
#include "base/unicode.h"
#include "core/files/install_state.h"
#include "core/install/folder_mark.h"
#include "core/install/known_game_folder.h"
#include "platform/disk.h"

namespace vantor {
namespace {

// The parts that name something: no root, no "." and no empty part (trailing separator).
std::vector<std::string> named_parts(const std::filesystem::path& path) {
  std::vector<std::string> out;
  // Iterating relative_path skips the root name and root directory, so "/" yields no parts. A
  // trailing separator gives an empty last part and "/a/./b" a "." part, and both are dropped:
  // "/a/b", "/a/b/" and "/a/./b" all give {"a","b"}.
  for (const auto& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    out.push_back(part.string());
  }
  return out;
}

// These are matched against the lowercased path with '\' turned into '/', as the folder itself or
// a folder inside it. "C:\Windows\Temp" hits "c:/windows", while "/usrdata" misses "/usr" because
// the next character must be '/'.
constexpr std::array<std::string_view, 9> kSystemFolders = {"c:/windows", "/usr",  "/bin", "/etc", "/boot",
                                                            "/sys",       "/proc", "/dev", "/lib"};

}  // namespace

std::filesystem::path default_install_folder(const platform::EnvLookup& env) {
  const auto base = platform::user_folder_bases(env).local;
  // An empty result means there is no default, and no shared folder is offered in its place.
  if (!base) return {};
  return *base / "Programs" / "Vantor";
}

std::filesystem::path default_install_folder() {
  return default_install_folder(platform::process_environment());
}

std::optional<std::filesystem::path> missing_folder_above(const std::filesystem::path& folder) {
  std::filesystem::path named = folder;
  // For "/games/Vantor/" the filename is empty, so "/games/Vantor" stands for it and "/games" is
  // the folder tested.
  if (!named.has_filename()) named = named.parent_path();  // a trailing '/'
  std::filesystem::path above = named.parent_path();
  std::error_code ec;
  // A single relative name has no folder above it, so nothing is reported missing. is_directory
  // reports false on any error, so a folder above that can't be examined is returned as missing
  // too.
  if (above.empty() || std::filesystem::is_directory(above, ec)) return std::nullopt;
  return above;
}

bool is_default_install_folder(const std::filesystem::path& folder, const std::filesystem::path& default_folder) {
  if (default_folder.empty()) return false;
  // lexically_normal keeps a trailing separator as an empty last part, which parent_path then
  // drops: "/x/./Vantor/" and "/x/Vantor" both become "/x/Vantor". Only the text is compared, and
  // links aren't followed.
  const auto plain = [](const std::filesystem::path& p) {
    std::filesystem::path normal = p.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
  };
  return plain(folder) == plain(default_folder);
}

std::string folder_refusal_text(const platform::FolderRefusal& refusal, FolderUse use) {
  const std::string folder = refusal.folder.string();
  const std::string_view purpose = use == FolderUse::LauncherHome ? "for the launcher's own files" : "for the game";
  // FoundGame gets no advice, because its caller says what to do.
  const std::string advice = use == FolderUse::LauncherHome
                                 ? " Set VANTOR_LAUNCHER_HOME to a folder of your own and start the launcher again."
                             : use == FolderUse::Game ? " Pick a folder of your own."
                                                      : "";
  switch (refusal.reason) {
    case platform::FolderRefusal::Reason::OwnedByOther:
      return "The folder " + folder + " belongs to another user of this computer, so the launcher won't use it " +
             std::string(purpose) + "." + advice;
    case platform::FolderRefusal::Reason::LinkOfOther:
      return "The link " + folder + " belongs to another user of this computer, who can point it anywhere, so the " +
             "launcher won't use it " + std::string(purpose) + "." + advice;
    case platform::FolderRefusal::Reason::WritableByOther:
      return "Other users of this computer can change what the folder " + folder +
             " holds, so the launcher won't use it " + std::string(purpose) + "." + advice;
    case platform::FolderRefusal::Reason::TooDeep:
      return "The folder " + folder +
             " lies too deep for the launcher to check who can change it, so it won't use it " + std::string(purpose) +
             "." + advice;
    // These two fall through to the general sentence, which carries the platform's error message.
    case platform::FolderRefusal::Reason::Link:  // a walk of every entry of the game's alone
    case platform::FolderRefusal::Reason::Unusable:
      break;
  }
  return "The folder " + folder + " can't be used " + std::string(purpose) + " (" + refusal.error.message() + ").";
}

std::string drive_left_open_clause(const std::filesystem::path& on) {
  return "the drive " + platform::drive_of(on).string() +
         " keeps no file permissions of its own and lets other users of this computer change " + on.string();
}

std::string drive_left_open_text(const std::filesystem::path& on, GameThere game) {
  const std::string drive = platform::drive_of(on).string();
  if (game == GameThere::NotYet) {
    return "The drive " + drive +
           " keeps no file permissions of its own and would let other users of this computer change the game's "
           "files on it. Pick a folder on another drive, or have this one mounted so that only you can write to it.";
  }
  return "The drive " + drive +
         " keeps no file permissions of its own and lets other users of this computer change the game's files on "
         "it. Use MOVE VANTOR to take the game to another drive, or have this one mounted so that only you can "
         "write to it.";
}

std::string folder_not_mendable_text(const std::filesystem::path& folder) {
  return "Other users of this computer can change what the folder " + folder.string() +
         " holds, and it belongs to another user, so only they can stop that. Ask them to give it to you, or use MOVE "
         "VANTOR to take the game into a folder of your own.";
}

std::string install_folder_open_text(const std::filesystem::path& folder) {
  return "Other users of this computer can change what the folder " + folder.string() +
         " holds, so the launcher won't start the game from it. VERIFY FILES closes the folder to them and checks "
         "every file again; or pick a folder of your own.";
}

bool close_install_folder_to_others(const std::filesystem::path& folder) {
  // Everyone may read the game and run it; only the player may change it.
  auto closed = platform::close_own_folder_to_others(folder, 0755);
  // Any result but Changed, including a failed call, returns false, so the caller reads every file
  // again only after access was actually taken away.
  if (!closed || *closed != platform::AccessSet::Changed) return false;
  log_info("the install folder " + folder.string() +
           " was open to other users: its access was set back to rwxr-xr-x, and every file is checked in full");
  return true;
}

bool close_empty_folder_to_others(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator listing(folder, ec);
  // An error opening the listing, or any entry found in it, leaves the folder untouched: only an
  // empty folder is closed.
  if (ec || listing != std::filesystem::directory_iterator()) return false;
  auto closed = platform::close_own_folder_to_others(folder, 0755);
  if (!closed || *closed != platform::AccessSet::Changed) return false;
  log_info("the folder " + folder.string() + " was open to other users: its access was set back to rwxr-xr-x");
  return true;
}

std::expected<void, std::string> check_install_folder_private(const std::filesystem::path& folder) {
  auto checked = platform::check_folder_not_shared(folder);
  // A folder the platform can't examine passes here, and the job that uses it meets the error
  // itself. Every other refusal becomes the Game sentence.
  if (checked || checked.error().reason == platform::FolderRefusal::Reason::Unusable) return {};
  return std::unexpected(folder_refusal_text(checked.error(), FolderUse::Game));
}

std::expected<void, std::string> validate_install_folder(const std::filesystem::path& folder,
                                                         const std::optional<std::filesystem::path>& home) {
  // The checks run in this order, and the first failure is the answer: relative path, "..", whole
  // disk, the home folder itself, then system folders.
  if (!folder.is_absolute()) return std::unexpected("Pick a full path (like " + example_install_path(home) + ").");
  for (const auto& part : folder) {
    if (part == "..") return std::unexpected("The path can't contain \"..\".");
  }
  const auto parts = named_parts(folder);
  if (parts.empty()) return std::unexpected("Pick a folder, not a whole disk: the game gets a folder of its own.");
  // Named parts are compared, so "/home/p/" counts as the home folder "/home/p". A relative home
  // is ignored.
  if (home && home->is_absolute() && named_parts(*home) == parts) {
    return std::unexpected("Pick a folder inside your home folder, not the home folder itself.");
  }
  std::string text = unicode_lower(folder.string());
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  for (std::string_view system : kSystemFolders) {
    if (text == system || (text.starts_with(system) && text.size() > system.size() && text[system.size()] == '/')) {
      return std::unexpected("That's a system folder. Pick another one.");
    }
  }
  return {};
}

std::expected<void, std::string> validate_install_folder(const std::filesystem::path& folder) {
  const auto home = platform::process_environment()("HOME");
  std::optional<std::filesystem::path> home_path;
  // An unset or empty HOME means the home rule doesn't apply.
  if (home && !home->empty()) home_path = *home;
  return validate_install_folder(folder, home_path);
}

bool same_drive(const std::filesystem::path& a, const std::filesystem::path& b) {
  return platform::same_file_system(a, b);
}

std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // Bytes 0 to 3 must be the verbatim marker and byte 5 the drive's colon, so "\\?\C:\Games"
  // becomes "C:\Games". "\\?\UNC\server\share" has 'N' at byte 5 and is kept whole.
  if (text.size() >= 6 && text.starts_with("\\\\?\\") && text[5] == ':') return text.substr(4);
  return path;
}

std::filesystem::path folder_for_choice(const std::filesystem::path& chosen) {
  std::string last =
      unicode_lower(chosen.filename().empty() ? chosen.parent_path().filename().string() : chosen.filename().string());
  // A name containing "vantor" in any case, like "D:/Games/MyVantor", is kept as it is.
  if (last.find("vantor") != std::string::npos) return chosen;
  std::error_code ec;
  std::filesystem::directory_iterator it(chosen, ec);
  // An empty folder, or one that can't be listed, is used as it is.
  if (ec || it == std::filesystem::directory_iterator()) return chosen;
  // A copy of the game (its records, or the launcher's mark) is the game's folder whatever its name.
  if (auto mark = read_folder_mark(chosen, kGameMarkName); mark && *mark) return chosen;
  if (records_game(load_install_state(chosen))) return chosen;
  // Anything else, for example "D:/Games" holding other programs, becomes "D:/Games/Vantor".
  return chosen / "Vantor";
}

bool pick_install_folder_task(const std::filesystem::path& start, Guarded<std::optional<PickedFolder>>& answer,
                              FolderPurpose purpose, const FolderDialog& dialog) {
  // A cancel returns before the mailbox is touched, so an earlier answer stays.
  auto chosen = dialog(start);
  if (!chosen) return false;
  put(answer, PickedFolder{.folder = folder_for_choice(*chosen), .purpose = purpose});
  return true;
}

}  // namespace vantor
