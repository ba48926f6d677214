#pragma once

// Whether other users of this computer can change the game, as PLAY, PLAY OFFLINE, the start-up
// check and every run judge it before they trust it: every folder below the install folder
// (owner, mode, access list), reached without following a link, and what a run found that only
// a run can find (files of another user's, a drive that keeps no permissions). The findings come
// with the player's sentence and what the player can do, and the way out of another user's folder
// or file: setting it aside where it stands.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/files/install_state.h"
#include "core/files/open_finding.h"
#include "platform/files.h"

namespace vantor {

// The first folder of the game below the held install folder that others can change, or that lies
// too deep to judge, as a finding in the player's words (folders named below `install.named()`); none when every folder
// is the player's (or root's) alone. The places `set_aside` names (what the launcher set aside, see
// `InstallState::set_aside`) aren't judged again, nor what lies below them.
[[nodiscard]] OpenFinding judge_game_folders(const platform::HeldFolder& install,
                                             std::span<const std::string> set_aside);

// The finding that stands, of a walk just made (`walked`) and the one the install state keeps
// (`kept`): what only a run can find (a drive that keeps no permissions, another user's file)
// stands until a run, a set-aside or a look at it clears it; a kept folder finding gives way to the
// walk, which judges the folders as they are now.
[[nodiscard]] OpenFinding standing_finding(const OpenFinding& walked, const OpenFinding& kept);

// The finding that stands now for the held install folder whose install state is `state`: its
// folders walked, what the state keeps of a run's findings, another user's file looked at again.
// `walked` is a walk made beside the reading of `state`, so without what it set aside: the folders
// are walked again, passing that over, only when it found one.
[[nodiscard]] OpenFinding finding_now(const platform::HeldFolder& install, const InstallState& state,
                                      const std::optional<OpenFinding>& walked = std::nullopt);

// The finding of another user's entry at `place` below the held install folder (`held`, named
// `named` for the player): `kind` TheirFolder or TheirFile, with its owner and whether the folder
// that holds it is the player's own, so that it can be set aside.
[[nodiscard]] OpenFinding their_entry_finding(const std::filesystem::path& held, const std::filesystem::path& named,
                                              std::string_view place, OpenFinding::Kind kind);

// The finding for an install folder that couldn't be held: the player's own folder open to others
// (a check closes it), or a folder it is in, or itself, that only another folder helps with.
[[nodiscard]] OpenFinding install_folder_finding(const std::filesystem::path& install_dir,
                                                 const platform::FolderRefusal& refusal);

// Whether a kept finding of another user's file still stands: the entry at its place is there and
// another user's. Looked at below the held install folder, following no link.
[[nodiscard]] bool their_file_stands(const platform::HeldFolder& install, const OpenFinding& kept);

// The player's sentences of the findings, each naming the place as the player knows it (`shown`)
// and what helps.
[[nodiscard]] std::string own_folder_open_text(const std::filesystem::path& shown);
[[nodiscard]] std::string their_folder_text(const std::filesystem::path& shown, std::string_view owner,
                                            bool can_set_aside);
[[nodiscard]] std::string their_file_text(const std::filesystem::path& shown, std::string_view owner,
                                          bool can_set_aside);
// The folder at `place` below the install folder `install`, deeper than the checks go.
[[nodiscard]] std::string too_deep_text(const std::filesystem::path& install, std::string_view place);

// The name a set-aside entry called `name` of `owner`'s gets in the folder that holds it:
// "small (bob's, set aside by Vantor)", cut so that it fits a file name; `copy` > 1 adds a number
// for a name that is taken.
[[nodiscard]] std::string set_aside_name(std::string_view name, std::string_view owner, int copy = 1);

// What setting aside did.
struct SetAside {
  std::string from;            // the place below the install folder
  std::string to;              // its new place; empty when nothing of another user's stood there any more
  bool closed_folder = false;  // the folder holding it was open to others and is closed now
  std::string refused;         // why it couldn't be set aside, the player's sentence; empty when it was
  friend bool operator==(const SetAside&, const SetAside&) = default;
};

// Sets the finding's entry aside: the folder that holds it is closed to others when it is the
// player's and open, then the entry, when it is still another user's, is renamed where it stands
// (`set_aside_name`; never over anything, never through a link), nothing in it touched; the
// install state records the new place (never judged again) and drops the finding.
[[nodiscard]] SetAside set_aside_found(const std::filesystem::path& install_dir, const OpenFinding& finding);

}  // namespace vantor
