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
// Names tried in the launcher's folder of what it set aside before setting aside gives up.
constexpr int kMostCopies = 99;
// What else helps with another user's entry the launcher can't move: the game elsewhere.
constexpr std::string_view kOrMove = ", or move Vantor to a new folder: a move takes only the game's files.";
constexpr std::string_view kOtherDrive =
    " It is on another drive than the game's folder, so the launcher can't move it out of the game's folders.";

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

// The launcher's folder of what it sets aside, as the player knows it.
fs::path aside_in(const fs::path& named) {
  return named / fs::path(kSetAsideFolder);
}

// Whether the entry at `place` below the held install folder (`held`), of `kind`, can be moved into
// the launcher's folder of what it sets aside, and if not, why.
AsideWay aside_way(const fs::path& held, std::string_view place, platform::EntryKind kind) {
  const auto [folder, name] = split_place(place);
  if (place.empty() || !players_own_folder(held, folder)) return AsideWay::NotYourFolder;
  // The move is one rename, which stays on its drive: a drive mounted among the game's folders (at
  // the folder itself, or at the one it lies in) is another.
  const bool folder_entry = kind == platform::EntryKind::Folder;
  const fs::path lies_on = folder_entry ? held / fs::path(place) : folder.empty() ? held : held / fs::path(folder);
  if (!platform::same_file_system(lies_on, held)) return AsideWay::OtherDrive;
  // A folder that leaves the folder it lies in takes its own ".." along, which only one who may
  // write in it may change.
  if (folder_entry && !platform::may_write_in_folder_beneath(held, place)) return AsideWay::NotOpenToYou;
  return AsideWay::SetAside;
}

std::string_view entry_word(OpenFinding::Kind kind) {
  switch (kind) {
    case OpenFinding::Kind::TheirFolder:
      return "folder";
    case OpenFinding::Kind::TheirLink:
    case OpenFinding::Kind::Link:
      return "link";
    default:
      break;
  }
  return "file";
}

// What setting aside left as it was: a link holds nothing, and where it leads isn't followed.
std::string left_as_it_was(OpenFinding::Kind kind) {
  return entry_word(kind) == "link" ? "what it leads to was left as it is" : "nothing in it was changed";
}

// "bob's file", "bob's link"; the player's own link (or root's) is named as the link it is, not as
// someone's.
std::string whose_entry(const SetAside& done) {
  const std::string word(entry_word(done.kind));
  return done.kind == OpenFinding::Kind::Link ? "the " + word : done.owner + "'s " + word;
}

// What an earlier launcher set aside where it stood, still another user's and among the game's
// folders, which the game reads: the first such place, as a finding.
OpenFinding earlier_set_aside_finding(const platform::HeldFolder& install, const InstallState& state) {
  for (const std::string& place : state.set_aside) {
    if (set_aside_out_of_reach(place)) continue;
    const auto [folder, name] = split_place(place);
    // A link on the way leads elsewhere: the game's folders hold nothing at that place.
    if (!folder.empty() && !platform::walk_without_links(install.path(), folder)) continue;
    const auto info = platform::look_at(install.path() / fs::path(place));
    if (!info || !info->others_own) continue;
    const auto kind =
        info->kind == platform::EntryKind::Folder ? OpenFinding::Kind::TheirFolder : OpenFinding::Kind::TheirFile;
    return their_entry_finding(install.path(), install.named(), place, kind);
  }
  return {};
}

// Whether the records name a file at `place` or below it: a folder on the way to the game's files.
bool records_at_or_below(const InstallState& state, std::string_view place) {
  // The records are in byte order: the first name below the place comes first from "place/".
  const std::string folder = std::string(place) + "/";
  const auto below = state.files.lower_bound(folder);
  return (below != state.files.end() && below->first.starts_with(folder)) || state.files.contains(std::string(place));
}

// Drops the recorded places where nothing stands any more: one the player took away since, or one
// recorded by a setting aside cut short before its move.
void forget_vanished(InstallState& state, const fs::path& held) {
  std::erase_if(state.set_aside, [&held](const std::string& place) {
    const auto info = platform::look_at(held / fs::path(place));
    return !info && info.error() == std::errc::no_such_file_or_directory;
  });
  std::erase_if(state.set_aside_to_tell, [&state](const SetAsideToTell& file) {
    return std::ranges::find(state.set_aside, file.to) == state.set_aside.end();
  });
}

// Drops `place` from the records of what was set aside, where a move to it wasn't made.
void forget_place(InstallState& state, const std::string& place) {
  std::erase(state.set_aside, place);
  std::erase_if(state.set_aside_to_tell, [&place](const SetAsideToTell& file) { return file.to == place; });
}

}  // namespace

std::string own_folder_open_text(const fs::path& shown) {
  return "Other users of this computer can change what the folder " + shown.string() +
         " holds, so the launcher won't start the game from it. VERIFY FILES closes it to them and checks every "
         "file again.";
}

std::string their_folder_text(const fs::path& shown, std::string_view owner, AsideWay way, const fs::path& aside_in) {
  const std::string found = "The folder " + shown.string() + " belongs to " + std::string(owner) +
                            ", another user of this computer, who can change what it holds, so the launcher won't "
                            "start the game with it there.";
  switch (way) {
    case AsideWay::SetAside:
      return found + " SET IT ASIDE moves it out of the game's folders into " + aside_in.string() +
             ", where the game never reads it (nothing in it is changed or deleted), then the launcher checks the "
             "game again and fetches what is missing.";
    // The game's folder that holds it is closed by now: its owner can no longer take it away, but
    // they can let the launcher move it, or empty it for the player to remove.
    case AsideWay::NotOpenToYou:
      return found + " Only " + std::string(owner) +
             " can let it be moved out of the game's folders: it isn't open to you. Ask them to open it to you, "
             "and SET IT ASIDE moves it" +
             std::string(kOrMove);
    case AsideWay::OtherDrive:
      return found + std::string(kOtherDrive) + " Ask " + std::string(owner) + " to empty it, then remove it" +
             std::string(kOrMove);
    case AsideWay::NotYourFolder:
      break;
  }
  return "Other users of this computer can change what the folder " + shown.string() + " holds, and it belongs to " +
         std::string(owner) +
         ", so only they can stop that. Ask them to give it to you, or use MOVE VANTOR to take the game into a folder "
         "of your own.";
}

std::string their_file_text(const fs::path& shown, std::string_view owner, AsideWay way, const fs::path& aside_in,
                            EntryWord word, Listing listing) {
  const std::string who = " belongs to " + std::string(owner) + ", another user of this computer, ";
  const std::string refused = "so the launcher won't start the game with it there: ";
  std::string found;
  if (word == EntryWord::Link) {
    found = "The link " + shown.string() + who + "and isn't one of the game's files, " + refused +
            "they can point it anywhere.";
  } else if (listing == Listing::Listed) {
    // One of the game's own files, put in its place by someone else: their copy, not the game's.
    found = "The game's file " + shown.string() + who + "who can change it whatever its access, " + refused +
            "the game would read what they put in it.";
  } else {
    found = shown.string() + who + "and isn't one of the game's files, " + refused +
            "the game could read what they put in it.";
  }
  switch (way) {
    case AsideWay::SetAside:
      return found + " SET IT ASIDE moves it out of the game's folders into " + aside_in.string() +
             ", where the game never reads it (nothing is changed or deleted)" +
             (listing == Listing::Listed ? ", then the launcher fetches the game's own copy." : ".");
    case AsideWay::OtherDrive:
      // In a folder of the player's: the player may remove it, though the launcher never does.
      return found + std::string(kOtherDrive) + " Remove it yourself" + std::string(kOrMove);
    case AsideWay::NotYourFolder:
    case AsideWay::NotOpenToYou:
      break;
  }
  return found + " Ask them to remove it, or use MOVE VANTOR to take the game into a folder of your own.";
}

std::string own_file_open_text(const fs::path& shown) {
  return "Other users of this computer can change your file " + shown.string() +
         ", so the launcher won't start the game with it there. VERIFY FILES closes it to them and checks every "
         "file again.";
}

std::string link_text(const fs::path& shown, AsideWay way, const fs::path& aside_in, LinkCure cure, Whose whose) {
  // Whoever's the link is, what it leads to is judged where it leads, which the launcher never
  // follows: the game would read whatever lies there.
  const std::string found = (whose == Whose::Yours ? "Your link " : "The link ") + shown.string() +
                            " is among the game's folders, so the launcher won't start the game with it there: a "
                            "link can lead anywhere, even to what other users of this computer can change.";
  switch (way) {
    case AsideWay::SetAside:
      return found + " SET IT ASIDE moves the link itself out of the game's folders into " + aside_in.string() +
             " (nothing it leads to is changed or deleted)." +
             (cure == LinkCure::RepairToo
                  ? " REPAIR also removes it, and fetches the game's files into their own folder."
                  : "");
    case AsideWay::OtherDrive:
    case AsideWay::NotYourFolder:
    case AsideWay::NotOpenToYou:
      break;
  }
  return found + " Remove the link yourself (nothing it leads to goes with it), then press CHECK AGAIN.";
}

std::string too_deep_text(const fs::path& install, std::string_view place, std::string_view to_move) {
  if (!to_move.empty() && to_move != place) {
    // The shallowest folder on the way that holds none of the game's files: taken out whole, it takes
    // the deep ones with it, and its path is short enough to say whole. Named once: the path holds the
    // game's folder's, which may be long.
    return "The folder " + (install / fs::path(to_move)).string() + " holds folders that lie more than " +
           std::to_string(platform::kDeepestJudgedFolder) +
           " folders below the game's folder, deeper than the launcher checks who can change a folder, so it won't "
           "start the game with them there. Move that folder out of the game's folder, or delete it, then press "
           "CHECK AGAIN.";
  }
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
         " folders below the game's folder, deeper than the launcher checks who can change a folder, so it won't "
         "start the game with it there. Move that folder out of the game's folder, or delete it, then press CHECK "
         "AGAIN.";
}

std::string set_aside_name(std::string_view name, std::string_view owner, int copy) {
  const std::string words = " (" + std::string(cut_utf8(owner, kOwnerBytes)) + "'s, set aside by Vantor)";
  // Set aside where it stood by an earlier launcher (perhaps with a number): said once.
  if (const std::size_t at = name.rfind(words); at != std::string_view::npos && at > 0) {
    const std::string_view tail = name.substr(at + words.size());
    const bool numbered =
        tail.size() > 1 && tail[0] == ' ' && tail.find_first_not_of("0123456789", 1) == std::string_view::npos;
    if (tail.empty() || numbered) name = name.substr(0, at);
  }
  std::string suffix = words;
  if (copy > 1) suffix += " " + std::to_string(copy);
  return std::string(cut_utf8(name, kNameBytes - suffix.size())) + suffix;
}

OpenFinding their_entry_finding(const fs::path& held, const fs::path& named, std::string_view place,
                                OpenFinding::Kind kind, Listing listing) {
  const auto info = platform::look_at(held / fs::path(place));
  const std::string owner = info ? platform::account_name(info->owner) : "another user";
  const platform::EntryKind entry = info                                     ? info->kind
                                    : kind == OpenFinding::Kind::TheirFolder ? platform::EntryKind::Folder
                                                                             : platform::EntryKind::File;
  if (kind != OpenFinding::Kind::TheirFolder) {
    kind = entry == platform::EntryKind::Link ? OpenFinding::Kind::TheirLink : OpenFinding::Kind::TheirFile;
  }
  const AsideWay way = aside_way(held, place, entry);
  const fs::path shown = named / fs::path(place);
  return OpenFinding{
      .kind = kind,
      .text = kind == OpenFinding::Kind::TheirFolder
                  ? their_folder_text(shown, owner, way, aside_in(named))
                  : their_file_text(shown, owner, way, aside_in(named),
                                    kind == OpenFinding::Kind::TheirLink ? EntryWord::Link : EntryWord::File, listing),
      .place = std::string(place),
      .owner = owner,
      .can_set_aside = way == AsideWay::SetAside};
}

OpenFinding link_finding(const fs::path& held, const fs::path& named, std::string_view place, LinkCure cure) {
  const auto info = platform::look_at(held / fs::path(place));
  if (info && info->others_own) return their_entry_finding(held, named, place, OpenFinding::Kind::TheirLink);
  const AsideWay way = aside_way(held, place, platform::EntryKind::Link);
  return OpenFinding{.kind = OpenFinding::Kind::Link,
                     .text = link_text(named / fs::path(place), way, aside_in(named), cure,
                                       info && info->mine ? Whose::Yours : Whose::Root),
                     .place = std::string(place),
                     .owner = info ? platform::account_name(info->owner) : std::string(),
                     .can_set_aside = way == AsideWay::SetAside,
                     .repair_removes = cure == LinkCure::RepairToo};
}

OpenFinding as_recorded(const platform::HeldFolder& install, const InstallState& state, OpenFinding walked) {
  if (walked.place.empty()) return walked;
  const std::string& place = walked.place;
  if (walked.kind == OpenFinding::Kind::TheirFile && state.files.contains(place)) {
    return their_entry_finding(install.path(), install.named(), place, OpenFinding::Kind::TheirFile, Listing::Listed);
  }
  if (walked.kind != OpenFinding::Kind::Link || !records_at_or_below(state, place)) return walked;
  return link_finding(install.path(), install.named(), place, LinkCure::RepairToo);
}

OpenFinding with_folder_to_move(const fs::path& named, const InstallState& state, OpenFinding found) {
  if (found.kind != OpenFinding::Kind::TooDeep || found.place.empty()) return found;
  const std::string_view place = found.place;
  std::string_view to_move = place;
  for (std::size_t slash = place.find('/'); slash != std::string_view::npos; slash = place.find('/', slash + 1)) {
    if (!records_at_or_below(state, place.substr(0, slash))) {
      to_move = place.substr(0, slash);
      break;
    }
  }
  found.text = too_deep_text(named, place, to_move);
  return found;
}

OpenFinding listed_file_finding(const fs::path& held, const fs::path& named, std::string_view path,
                                const platform::EntryInfo& seen) {
  if (seen.kind == platform::EntryKind::Link) return link_finding(held, named, path, LinkCure::RepairToo);
  if (seen.others_own) return their_entry_finding(held, named, path, OpenFinding::Kind::TheirFile, Listing::Listed);
  if (seen.mine && seen.open_to_others) {
    return OpenFinding{.kind = OpenFinding::Kind::OwnFile,
                       .text = own_file_open_text(named / fs::path(path)),
                       .place = std::string(path)};
  }
  return {};
}

OpenFinding judge_game_folders(const platform::HeldFolder& install, const platform::GameWalk& walk) {
  // What the launcher set aside is another user's by now, in a folder the game never reads.
  std::vector<std::string> skipped(walk.passed_over.begin(), walk.passed_over.end());
  skipped.emplace_back(kSetAsideFolder);
  platform::GameWalk mine = walk;
  mine.passed_over = skipped;
  auto judged = platform::check_game_folders(install, mine);
  if (judged) return {};
  using Entry = platform::FolderRefusal::Entry;
  const platform::FolderRefusal& refusal = judged.error();
  const std::string place = place_below(refusal.folder, install.named());
  switch (refusal.reason) {
    case platform::FolderRefusal::Reason::WritableByOther:
      if (refusal.entry == Entry::Link)
        return link_finding(install.path(), install.named(), place, LinkCure::SetAsideOnly);
      if (refusal.entry == Entry::File) {
        return OpenFinding{
            .kind = OpenFinding::Kind::OwnFile, .text = own_file_open_text(refusal.folder), .place = place};
      }
      return OpenFinding{
          .kind = OpenFinding::Kind::OwnFolder,
          .text = place.empty() ? install_folder_open_text(install.named()) : own_folder_open_text(refusal.folder),
          .place = place};
    case platform::FolderRefusal::Reason::OwnedByOther:
    case platform::FolderRefusal::Reason::LinkOfOther: {
      if (refusal.entry != Entry::Folder) {
        return their_entry_finding(install.path(), install.named(), place, OpenFinding::Kind::TheirFile);
      }
      const std::string owner = owner_of(refusal);
      const AsideWay way = aside_way(install.path(), place, platform::EntryKind::Folder);
      return OpenFinding{.kind = OpenFinding::Kind::TheirFolder,
                         .text = their_folder_text(refusal.folder, owner, way, aside_in(install.named())),
                         .place = place,
                         .owner = owner,
                         .can_set_aside = way == AsideWay::SetAside};
    }
    case platform::FolderRefusal::Reason::Link:
      return link_finding(install.path(), install.named(), place, LinkCure::SetAsideOnly);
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
    case Kind::TheirLink:
    case Kind::Link:
    case Kind::OwnFile:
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

bool entry_finding_stands(const platform::HeldFolder& install, const OpenFinding& kept) {
  if (!kept.of_an_entry() || kept.place.empty()) return false;
  const auto [folder, name] = split_place(kept.place);
  // A link on the way: whatever stands at the place now, the game's folders lead out there.
  if (!folder.empty() && !platform::walk_without_links(install.path(), folder)) return true;
  const auto info = platform::look_at(install.path() / fs::path(kept.place));
  if (!info) return info.error() != std::errc::no_such_file_or_directory;
  switch (kept.kind) {
    case OpenFinding::Kind::Link:
      return info->kind == platform::EntryKind::Link;
    case OpenFinding::Kind::OwnFile:
      return info->open_to_others || info->others_own;
    default:
      break;
  }
  return info->others_own;
}

OpenFinding finding_now(const platform::HeldFolder& install, const InstallState& state, const OpenFinding& kept,
                        const OpenFinding& walked) {
  const bool kept_stands = !kept.of_an_entry() || entry_finding_stands(install, kept);
  OpenFinding found = walked;
  if (found.empty()) found = earlier_set_aside_finding(install, state);
  return with_folder_to_move(install.named(), state, standing_finding(found, kept_stands ? kept : OpenFinding{}));
}

OpenFinding install_folder_finding(const fs::path& install_dir, const platform::FolderRefusal& refusal) {
  const bool itself = refusal.folder.lexically_normal() == fs::absolute(install_dir).lexically_normal();
  if (refusal.reason == platform::FolderRefusal::Reason::WritableByOther && itself) {
    return OpenFinding{.kind = OpenFinding::Kind::OwnFolder, .text = install_folder_open_text(install_dir)};
  }
  return OpenFinding{.kind = OpenFinding::Kind::Around, .text = folder_refusal_text(refusal, FolderUse::Game)};
}

std::expected<std::string, AsideRefusal> move_aside(const platform::HeldFolder& held, InstallState& state,
                                                    std::string_view folder, std::string_view name,
                                                    std::string_view owner, AsideTold told) {
  const fs::path through = held.path();
  forget_vanished(state, through);
  for (int copy = 1;; ++copy) {
    if (copy > kMostCopies) return std::unexpected(AsideRefusal{.why = AsideRefusal::Why::NamesTaken});
    const std::string new_name = set_aside_name(name, owner, copy);
    std::string place = std::string(kSetAsideFolder) + "/" + new_name;
    const auto there = platform::look_at(through / fs::path(place));
    if (there || there.error() != std::errc::no_such_file_or_directory) continue;
    // Recorded before it moves: a cut between leaves a place that holds nothing, forgotten at the
    // next setting aside; never an entry set aside that the record doesn't name.
    state.set_aside.push_back(place);
    if (told == AsideTold::WhenReady) {
      state.set_aside_to_tell.push_back(SetAsideToTell{
          .from = folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name), .to = place});
    }
    if (auto saved = save_install_state(state, through); !saved) {
      forget_place(state, place);
      return std::unexpected(AsideRefusal{.why = AsideRefusal::Why::RecordsUnwritten, .error = saved.error()});
    }
    const std::error_code moved = platform::move_entry_beneath(held, folder, name, kSetAsideFolder, new_name);
    if (!moved) return place;
    forget_place(state, place);
    if (moved == std::errc::file_exists) continue;  // taken meanwhile: the next name
    if (auto saved = save_install_state(state, through); !saved) {
      log_warn("the install state couldn't forget a place set aside: " + saved.error().message());
    }
    return std::unexpected(AsideRefusal{.why = AsideRefusal::Why::MoveRefused, .error = moved});
  }
}

SetAside set_aside_found(const fs::path& install_dir, const OpenFinding& finding) {
  SetAside done{.from = finding.place};
  const auto refuse = [&done](std::string text) {
    done.refused = std::move(text);
    return done;
  };
  if (!finding.movable() || !finding.can_set_aside || finding.place.empty()) {
    return refuse("There is nothing the launcher can set aside in " + install_dir.string() + ".");
  }
  auto held = platform::hold_private_folder(install_dir);
  if (!held) return refuse(folder_refusal_text(held.error(), FolderUse::Game));
  const fs::path through = held->path();
  const auto [folder, name] = split_place(finding.place);
  const fs::path shown_folder = folder.empty() ? install_dir : install_dir / fs::path(folder);
  const fs::path shown = install_dir / fs::path(finding.place);

  // Closed first: a move out of a folder others may still write in could be undone, or another
  // entry put at the free name, before the game's files are fetched.
  if (!folder.empty()) {
    auto closed = platform::close_folder_to_others(through, folder, kGameFolderAccess);
    if (!closed) {
      const platform::FolderRefusal& refusal = closed.error();
      if (refusal.reason == platform::FolderRefusal::Reason::OwnedByOther) {
        return refuse("The folder " + shown_folder.string() + " isn't yours, so the launcher can't set " +
                      shown.string() + " aside from it.");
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
                  " aside from it.");
  }

  const fs::path parent = folder.empty() ? through : through / fs::path(folder);
  const auto info = platform::look_at(parent / name);
  if (!info && info.error() != std::errc::no_such_file_or_directory) {
    return refuse(shown.string() + " can't be looked at (" + info.error().message() + "), so it wasn't set " +
                  "aside.");
  }
  InstallState state = load_install_state(through);
  forget_vanished(state, through);
  std::erase(state.set_aside, finding.place);
  // A link goes whoever's it is: it leads out of the game's folders, and nothing it leads to moves.
  const bool link_found = finding.kind == OpenFinding::Kind::Link && info && info->kind == platform::EntryKind::Link;
  if (info && (!info->mine || link_found)) {
    done.owner = platform::account_name(info->owner);
    done.kind = info->kind == platform::EntryKind::Folder ? OpenFinding::Kind::TheirFolder
                : info->kind != platform::EntryKind::Link ? OpenFinding::Kind::TheirFile
                : info->others_own                        ? OpenFinding::Kind::TheirLink
                                                          : OpenFinding::Kind::Link;
    auto moved = move_aside(*held, state, folder, name, done.owner);
    if (!moved) {
      const AsideRefusal& refusal = moved.error();
      if (refusal.why == AsideRefusal::Why::NamesTaken) {
        return refuse(shown.string() + " couldn't be set aside: too many names are taken.");
      }
      if (refusal.why == AsideRefusal::Why::RecordsUnwritten) {
        return refuse(shown.string() + " wasn't set aside: the launcher's records in " +
                      launcher_folder(install_dir).string() + " can't be written (" + refusal.error.message() + ").");
      }
      const fs::path aside = aside_in(install_dir);
      const EntryWord word = done.kind == OpenFinding::Kind::TheirLink ? EntryWord::Link : EntryWord::File;
      const auto says = [&](AsideWay way) {
        if (done.kind == OpenFinding::Kind::Link) {
          return link_text(shown, way, aside, LinkCure::SetAsideOnly, info->mine ? Whose::Yours : Whose::Root);
        }
        return done.kind == OpenFinding::Kind::TheirFolder ? their_folder_text(shown, done.owner, way, aside)
                                                           : their_file_text(shown, done.owner, way, aside, word);
      };
      if (refusal.error == std::errc::cross_device_link) return refuse(says(AsideWay::OtherDrive));
      if (refusal.error == std::errc::permission_denied || refusal.error == std::errc::operation_not_permitted) {
        return refuse(
            says(done.kind == OpenFinding::Kind::TheirFolder ? AsideWay::NotOpenToYou : AsideWay::NotYourFolder));
      }
      return refuse(shown.string() + " couldn't be moved out of the game's folders (" + refusal.error.message() + ").");
    }
    done.to = std::move(*moved);
    log_info(finding.place + ": " + done.owner + "'s " + std::string(entry_word(done.kind)) +
             " was moved out of the game's folders to \"" + done.to + "\" (" + left_as_it_was(done.kind) + ")");
  } else {
    log_info(finding.place + ": nothing to set aside stands there any more; nothing was set aside");
  }

  state.open_to_others = {};
  if (auto saved = save_install_state(state, through); !saved) {
    log_warn("the install state couldn't record what was set aside: " + saved.error().message());
  }
  return done;
}

std::string set_aside_text(const fs::path& install_dir, const SetAside& done) {
  const fs::path from = install_dir / fs::path(done.from);
  if (done.to.empty()) {
    return "Nothing of another user's stands at " + from.string() + " any more, so nothing was set aside.";
  }
  return "The launcher set aside " + whose_entry(done) + " " + from.string() + ": it is " +
         (install_dir / fs::path(done.to)).string() + " now, where the game never reads it, and " +
         left_as_it_was(done.kind) + ". SETTINGS lists what was set aside.";
}

std::string set_aside_change(const SetAside& done) {
  if (done.to.empty()) return {};
  return whose_entry(done) + " " + done.from;
}

}  // namespace vantor
