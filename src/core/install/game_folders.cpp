#include "core/install/game_folders.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/log.h"
#include "core/install/install_folder.h"
#include "platform/disk.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

// The longest name a folder holds, in bytes.
constexpr std::size_t kNameBytes = 255;
// Account names are short; a longer one is cut rather than crowding out the entry's own name.
constexpr std::size_t kOwnerBytes = 64;
// Everyone may read the game's folders and run what they hold; only the player may change them.
constexpr unsigned kGameFolderAccess = 0755;

// `text` cut to at most `bytes` bytes, never inside a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The place below the install folder of a path the walk named below `install.named()`.
std::string place_below(const fs::path& path, const fs::path& named) {
  const fs::path relative = path.lexically_relative(named);
  if (relative.empty() || relative == ".") return {};
  return relative.generic_string();
}

// The folder that holds `place` (empty: the install folder), and the name it has there.
std::pair<std::string, std::string> split_place(std::string_view place) {
  const std::size_t slash = place.rfind('/');
  if (slash == std::string_view::npos) return {std::string(), std::string(place)};
  return {std::string(place.substr(0, slash)), std::string(place.substr(slash + 1))};
}

// Whether the folder at `place` below the held install folder (followed by no link: the walk
// reached it) is the player's own, so that the player may rename what it holds.
bool players_own_folder(const fs::path& held, std::string_view place) {
  if (!place.empty() && !platform::walk_without_links(held, place)) return false;
  // The held folder's own path is a link to it in /proc: its "." is the folder.
  const auto info = platform::look_at(place.empty() ? held / "." : held / fs::path(place));
  return info && info->kind == platform::EntryKind::Folder && info->mine;
}

std::string owner_of(const platform::FolderRefusal& refusal) {
  if (!refusal.owner_name.empty()) return refusal.owner_name;
  if (refusal.owner) return platform::account_name(*refusal.owner);
  return platform::account_name(0);
}

}  // namespace

std::string own_folder_open_text(const fs::path& shown) {
  return "Other users of this computer can change what the folder " + shown.string() +
         " holds, so the launcher won't start the game from it. VERIFY FILES closes it to them and checks every "
         "file again.";
}

std::string their_folder_text(const fs::path& shown, std::string_view owner, bool can_set_aside) {
  if (can_set_aside) {
    return "The folder " + shown.string() + " belongs to " + std::string(owner) +
           ", another user of this computer, who can change what it holds, so the launcher won't start the game "
           "with it there. SET IT ASIDE renames it to \"" +
           set_aside_name(shown.filename().string(), owner) +
           "\" where it stands (nothing in it is deleted), then the launcher checks the game again and fetches what is "
           "missing.";
  }
  return "Other users of this computer can change what the folder " + shown.string() + " holds, and it belongs to " +
         std::string(owner) +
         ", so only they can stop that. Ask them to give it to you, or move Vantor (SETTINGS \u203A MOVE) into a "
         "folder of your own.";
}

std::string their_file_text(const fs::path& shown, std::string_view owner, bool can_set_aside) {
  const std::string found = shown.string() + " belongs to " + std::string(owner) +
                            ", another user of this computer, and isn't one of the game's files, so the launcher "
                            "won't start the game with it there: the game could read what they put in it.";
  if (can_set_aside) {
    return found + " SET IT ASIDE renames it to \"" + set_aside_name(shown.filename().string(), owner) +
           "\" where it stands (nothing is deleted).";
  }
  return found + " Ask them to remove it, or move Vantor (SETTINGS \u203A MOVE) into a folder of your own.";
}

std::string too_deep_text(const fs::path& install, std::string_view place) {
  // The path is over a hundred names long: its first names and its last tell where it is.
  std::vector<std::string_view> names;
  for (std::size_t at = 0; at <= place.size();) {
    const std::size_t slash = std::min(place.find('/', at), place.size());
    names.push_back(place.substr(at, slash - at));
    at = slash + 1;
  }
  fs::path shown = install;
  if (names.size() <= 4) {
    shown /= fs::path(place);
  } else {
    shown = shown / fs::path(names[0]) / fs::path(names[1]) / "\u2026" / fs::path(names.back());
  }
  return "The folder " + shown.string() + " lies more than " + std::to_string(platform::kDeepestJudgedFolder) +
         " folders below " + install.string() +
         ", deeper than the launcher checks who can change a folder, so it won't start the game with it there. "
         "Move that folder out of the game's folder, or delete it, then press CHECK AGAIN.";
}

std::string set_aside_name(std::string_view name, std::string_view owner, int copy) {
  std::string suffix = " (" + std::string(cut_utf8(owner, kOwnerBytes)) + "'s, set aside by Vantor)";
  if (copy > 1) suffix += " " + std::to_string(copy);
  return std::string(cut_utf8(name, kNameBytes - suffix.size())) + suffix;
}

OpenFinding their_entry_finding(const fs::path& held, const fs::path& named, std::string_view place,
                                OpenFinding::Kind kind) {
  const auto info = platform::look_at(held / fs::path(place));
  const std::string owner = info ? platform::account_name(info->owner) : "another user";
  const bool can = !place.empty() && players_own_folder(held, split_place(place).first);
  const fs::path shown = named / fs::path(place);
  return OpenFinding{.kind = kind,
                     .text = kind == OpenFinding::Kind::TheirFile ? their_file_text(shown, owner, can)
                                                                  : their_folder_text(shown, owner, can),
                     .place = std::string(place),
                     .owner = owner,
                     .can_set_aside = can};
}

OpenFinding judge_game_folders(const platform::HeldFolder& install, std::span<const std::string> set_aside) {
  auto judged = platform::check_every_folder_not_shared(install, set_aside);
  if (judged) return {};
  const platform::FolderRefusal& refusal = judged.error();
  const std::string place = place_below(refusal.folder, install.named());
  switch (refusal.reason) {
    case platform::FolderRefusal::Reason::WritableByOther:
      return OpenFinding{
          .kind = OpenFinding::Kind::OwnFolder,
          .text = place.empty() ? install_folder_open_text(install.named()) : own_folder_open_text(refusal.folder),
          .place = place};
    case platform::FolderRefusal::Reason::OwnedByOther:
    case platform::FolderRefusal::Reason::LinkOfOther: {
      const std::string owner = owner_of(refusal);
      const bool can = !place.empty() && players_own_folder(install.path(), split_place(place).first);
      return OpenFinding{.kind = OpenFinding::Kind::TheirFolder,
                         .text = their_folder_text(refusal.folder, owner, can),
                         .place = place,
                         .owner = owner,
                         .can_set_aside = can};
    }
    case platform::FolderRefusal::Reason::TooDeep:
      log_warn("a folder of the game lies too deep for the check of who can change it: " + refusal.folder.string());
      return OpenFinding{
          .kind = OpenFinding::Kind::TooDeep, .text = too_deep_text(install.named(), place), .place = place};
    case platform::FolderRefusal::Reason::Unusable:
      // A folder the player can't open is one the game can't read either.
      log_warn("a folder of the game couldn't be judged: " + refusal.folder.string() + " (" + refusal.error.message() +
               ")");
      return {};
  }
  return {};
}

OpenFinding standing_finding(const OpenFinding& walked, const OpenFinding& kept) {
  using Kind = OpenFinding::Kind;
  switch (kept.kind) {
    case Kind::Drive:
    case Kind::TheirFile:
      return kept;
    case Kind::TheirFolder:
    case Kind::Around:
      // The walk sees a folder others may write in; the run that tried to close it found out why
      // it can't be.
      if (walked.kind == Kind::OwnFolder && walked.place == kept.place) return kept;
      return walked;
    case Kind::OwnFolder:
    case Kind::TooDeep:
    case Kind::None:
      return walked;
  }
  return walked;
}

bool their_file_stands(const platform::HeldFolder& install, const OpenFinding& kept) {
  if (kept.kind != OpenFinding::Kind::TheirFile || kept.place.empty()) return false;
  const auto [folder, name] = split_place(kept.place);
  if (!folder.empty() && !platform::walk_without_links(install.path(), folder)) return true;
  const auto info = platform::look_at(install.path() / fs::path(kept.place));
  if (!info) return info.error() != std::errc::no_such_file_or_directory;
  return info->others_own;
}

OpenFinding finding_now(const platform::HeldFolder& install, const InstallState& state,
                        const std::optional<OpenFinding>& walked) {
  OpenFinding kept = state.open_to_others;
  if (kept.kind == OpenFinding::Kind::TheirFile && !their_file_stands(install, kept)) kept = {};
  const bool walked_will_do = walked && (walked->empty() || state.set_aside.empty());
  return standing_finding(walked_will_do ? *walked : judge_game_folders(install, state.set_aside), kept);
}

OpenFinding install_folder_finding(const fs::path& install_dir, const platform::FolderRefusal& refusal) {
  const bool itself = refusal.folder.lexically_normal() == fs::absolute(install_dir).lexically_normal();
  if (refusal.reason == platform::FolderRefusal::Reason::WritableByOther && itself) {
    return OpenFinding{.kind = OpenFinding::Kind::OwnFolder, .text = install_folder_open_text(install_dir)};
  }
  return OpenFinding{.kind = OpenFinding::Kind::Around, .text = folder_refusal_text(refusal, FolderUse::Game)};
}

SetAside set_aside_found(const fs::path& install_dir, const OpenFinding& finding) {
  SetAside done{.from = finding.place};
  const auto refuse = [&done](std::string text) {
    done.refused = std::move(text);
    return done;
  };
  const bool their = finding.kind == OpenFinding::Kind::TheirFolder || finding.kind == OpenFinding::Kind::TheirFile;
  if (!their || !finding.can_set_aside || finding.place.empty()) {
    return refuse("There is nothing the launcher can set aside in " + install_dir.string() + ".");
  }
  auto held = platform::hold_private_folder(install_dir);
  if (!held) return refuse(folder_refusal_text(held.error(), FolderUse::Game));
  const fs::path through = held->path();
  const auto [folder, name] = split_place(finding.place);
  const fs::path shown_folder = folder.empty() ? install_dir : install_dir / fs::path(folder);
  const fs::path shown = install_dir / fs::path(finding.place);

  // Closed first: a rename in a folder others may still write in could be undone, or another
  // entry put at the free name, before the game's files are fetched.
  if (!folder.empty()) {
    auto closed = platform::close_folder_to_others(through, folder, kGameFolderAccess);
    if (!closed) {
      const platform::FolderRefusal& refusal = closed.error();
      if (refusal.reason == platform::FolderRefusal::Reason::OwnedByOther) {
        return refuse("The folder " + shown_folder.string() + " isn't yours, so the launcher can't set " +
                      shown.string() + " aside in it.");
      }
      if (refusal.error == platform::drive_leaves_open_error()) return refuse(drive_left_open_text(shown));
      return refuse("The folder " + shown_folder.string() + " can't be closed to other users (" +
                    refusal.error.message() + "), so " + shown.string() + " wasn't set aside.");
    }
    done.closed_folder = *closed == platform::AccessSet::Changed;
    if (done.closed_folder) log_info(folder + ": its access was set back to the game's folders' (rwxr-xr-x)");
  }
  if (!players_own_folder(through, folder)) {
    return refuse("The folder " + shown_folder.string() + " isn't yours, so the launcher can't set " + shown.string() +
                  " aside in it.");
  }

  const fs::path parent = folder.empty() ? through : through / fs::path(folder);
  const auto info = platform::look_at(parent / name);
  if (!info && info.error() != std::errc::no_such_file_or_directory) {
    return refuse(shown.string() + " can't be looked at (" + info.error().message() + "), so it wasn't set " +
                  "aside.");
  }
  if (info && !info->mine) {
    const std::string owner = platform::account_name(info->owner);
    for (int copy = 1;; ++copy) {
      const std::string new_name = set_aside_name(name, owner, copy);
      const std::error_code renamed = platform::rename_without_replacing(parent / name, parent / new_name);
      if (!renamed) {
        done.to = folder.empty() ? new_name : folder + "/" + new_name;
        break;
      }
      if (renamed != std::errc::file_exists || copy >= 99) {
        return refuse(shown.string() + " couldn't be set aside (" + renamed.message() + ").");
      }
    }
    log_info(finding.place + ": " + owner + "'s " + (info->kind == platform::EntryKind::Folder ? "folder" : "file") +
             " was set aside as \"" + done.to + "\" (nothing in it was changed)");
  } else {
    log_info(finding.place + ": nothing of another user's stands there any more; nothing was set aside");
  }

  InstallState state = load_install_state(through);
  if (!done.to.empty() && std::ranges::find(state.set_aside, done.to) == state.set_aside.end()) {
    state.set_aside.push_back(done.to);
  }
  state.open_to_others = {};
  if (auto saved = save_install_state(state, through); !saved) {
    log_warn("the install state couldn't record what was set aside: " + saved.error().message());
  }
  return done;
}

}  // namespace vantor
