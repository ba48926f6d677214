#pragma once

// Whether other users of this computer can change the game, as PLAY, PLAY OFFLINE, the start-up
// check and every run judge it before they trust it: every folder below the install folder
// (owner, mode, access list), reached without following a link, and what a run found that only
// a run can find (files of another user's, a drive that keeps no permissions). The findings come
// with the player's sentence and what the player can do, and the way out of another user's folder,
// file or link: setting it aside, out of the game's folders into the launcher's own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "core/files/install_state.h"
#include "core/files/open_finding.h"
#include "platform/files.h"

namespace vantor {

// The first entry of the game below the held install folder that others can change or that can't
// be vouched for (a folder others may write in, one too deep to judge, another user's entry, a
// link, a file of the player's others may write in), as a finding in the player's words (named
// below `install.named()`); none when everything is the player's (or root's) alone. What the
// launcher set aside (`kSetAsideFolder`) isn't judged, nor are the places of `walk.passed_over`;
// `walk.judged_elsewhere` and `walk.stamps` are handed to the walk as they are.
[[nodiscard]] OpenFinding judge_game_folders(const platform::HeldFolder& install, const platform::GameWalk& walk = {});

// The finding that stands, of a walk just made (`walked`) and the one the install state keeps
// (`kept`): what only a run can find (a drive that keeps no permissions, another user's file)
// stands until a run, a set-aside or a look at it clears it; a kept folder finding gives way to the
// walk, which judges the folders as they are now.
[[nodiscard]] OpenFinding standing_finding(const OpenFinding& walked, const OpenFinding& kept);

// The finding that stands now for the held install folder whose install state is `state`: the
// walk of its folders just made (`walked`), the finding kept for it (`kept`: the records', else the
// launcher home's), an entry's finding looked at again, and what earlier launchers set aside where
// it stood. The state is read for what was set aside only: its finding is `kept`'s to give.
[[nodiscard]] OpenFinding finding_now(const platform::HeldFolder& install, const InstallState& state,
                                      const OpenFinding& kept, const OpenFinding& walked);

// Whether a file found among the game's is one of the listed files, which the game reads as its
// own, or an entry the list doesn't name.
enum class Listing : std::uint8_t { Unlisted, Listed };

// The finding of another user's entry at `place` below the held install folder (`held`, named
// `named` for the player): `kind` TheirFolder, or TheirFile for anything else (a link found there
// is TheirLink), with its owner and whether the launcher can set it aside.
[[nodiscard]] OpenFinding their_entry_finding(const std::filesystem::path& held, const std::filesystem::path& named,
                                              std::string_view place, OpenFinding::Kind kind,
                                              Listing listing = Listing::Unlisted);

// Whether a run removes a link found among the game's folders: one at a listed file's name or on
// its way is, as the run fetches the file into the game's own folder.
enum class LinkCure : std::uint8_t { SetAsideOnly, RepairToo };

// The finding of the link at `place` below the held install folder: TheirLink when it is another
// user's, else Link (the player's own, or root's), which setting aside moves out as the link itself.
[[nodiscard]] OpenFinding link_finding(const std::filesystem::path& held, const std::filesystem::path& named,
                                       std::string_view place, LinkCure cure);

// `walked` (a finding of the walk of the game's folders, which knows no list) as the quick check
// would give it where the records name its place: a link at a file they name or on the way to one is
// one a repair removes too, and another user's file at such a name is the game's file in their hands.
[[nodiscard]] OpenFinding as_recorded(const platform::HeldFolder& install, const InstallState& state,
                                      OpenFinding walked);

// `found` as the player reads it when it is a folder too deep to check: its sentence names the
// shallowest folder on its way that holds none of the files `state` records (named `named`), which
// the player can take out whole, rather than a path too long to say.
[[nodiscard]] OpenFinding with_folder_to_move(const std::filesystem::path& named, const InstallState& state,
                                              OpenFinding found);

// The quick check's judgement of the listed file at `path`, from the one look it took at its entry
// (`seen`): a link there, another user's file, or a file of the player's that others may write in.
// None when the entry is the player's (or root's) alone.
[[nodiscard]] OpenFinding listed_file_finding(const std::filesystem::path& held, const std::filesystem::path& named,
                                              std::string_view path, const platform::EntryInfo& seen);

// The finding for an install folder that couldn't be held: the player's own folder open to others
// (a check closes it), or a folder it is in, or itself, that only another folder helps with.
[[nodiscard]] OpenFinding install_folder_finding(const std::filesystem::path& install_dir,
                                                 const platform::FolderRefusal& refusal);

// Whether a kept finding of an entry (`OpenFinding::of_an_entry`) still stands: the entry at its
// place is there and still what was found (another user's; a link; the player's own file, open to
// others). Looked at below the held install folder, following no link.
[[nodiscard]] bool entry_finding_stands(const platform::HeldFolder& install, const OpenFinding& kept);

// How another user's entry can leave the game's folders.
enum class AsideWay : std::uint8_t {
  SetAside,       // the launcher can move it into its own folder (`set_aside_found`)
  NotYourFolder,  // the folder that holds it isn't the player's
  NotOpenToYou,   // a folder the player may not write in, which can't change the folder it's in
  OtherDrive,     // it lies on another drive than the game's folder, out of a move's reach
};

// The player's sentences of the findings, each naming the place as the player knows it (`shown`)
// and what helps; `aside_in` is the launcher's folder of what it sets aside, as the player knows it.
[[nodiscard]] std::string own_folder_open_text(const std::filesystem::path& shown);
[[nodiscard]] std::string own_file_open_text(const std::filesystem::path& shown);
// Whose a link among the game's folders is, when it isn't another user's.
enum class Whose : std::uint8_t { Yours, Root };
[[nodiscard]] std::string link_text(const std::filesystem::path& shown, AsideWay way,
                                    const std::filesystem::path& aside_in, LinkCure cure, Whose whose);
[[nodiscard]] std::string their_folder_text(const std::filesystem::path& shown, std::string_view owner, AsideWay way,
                                            const std::filesystem::path& aside_in);
enum class EntryWord : std::uint8_t { File, Link };
[[nodiscard]] std::string their_file_text(const std::filesystem::path& shown, std::string_view owner, AsideWay way,
                                          const std::filesystem::path& aside_in, EntryWord word,
                                          Listing listing = Listing::Unlisted);
// The folder at `place` below the install folder `install`, deeper than the checks go; `to_move`, when
// another than `place`, the folder on its way that the player takes out (see `with_folder_to_move`).
[[nodiscard]] std::string too_deep_text(const std::filesystem::path& install, std::string_view place,
                                        std::string_view to_move = {});

// The name a set-aside entry called `name` of `owner`'s gets in the launcher's folder:
// "small (bob's, set aside by Vantor)", cut so that it fits a file name; `copy` > 1 adds a number
// for a name that is taken. A name an earlier launcher gave it already keeps its words.
[[nodiscard]] std::string set_aside_name(std::string_view name, std::string_view owner, int copy = 1);

// Why `move_aside` moved nothing.
struct AsideRefusal {
  enum class Why : std::uint8_t {
    NamesTaken,        // every name tried is taken
    RecordsUnwritten,  // `error`: the install state, which must name the new place first, can't be saved
    MoveRefused,       // `error`: the system's refusal of the move (see `platform::move_entry_beneath`)
  };
  Why why = Why::MoveRefused;
  std::error_code error;
};

// Who tells the player of an entry set aside: the caller, at once (SET IT ASIDE's own page), or the
// install run that ends ready, from the records (`InstallState::set_aside_to_tell`), so that the
// run that finishes after one cut short tells what that one set aside too.
enum class AsideTold : std::uint8_t { ByCaller, WhenReady };

// Moves the entry `name` of the folder at `folder` (empty: the install folder itself) below the held
// install folder into the launcher's folder of what it sets aside, as `owner`'s (`set_aside_name`,
// numbered past names taken): in one step, never over anything, nothing in it touched. The new
// place is added to `state.set_aside` (and, told when ready, to `state.set_aside_to_tell`) and
// saved before the move, so that a cut at any moment leaves no entry set aside that the records
// don't name (places recorded that hold nothing are forgotten here first). Gives the new place
// below the install folder.
[[nodiscard]] std::expected<std::string, AsideRefusal> move_aside(const platform::HeldFolder& held, InstallState& state,
                                                                  std::string_view folder, std::string_view name,
                                                                  std::string_view owner,
                                                                  AsideTold told = AsideTold::ByCaller);

// What setting aside did.
struct SetAside {
  std::string from;   // the place below the install folder
  std::string to;     // its new place; empty when nothing of another user's stood there any more
  std::string owner;  // whose it is, when it was set aside
  OpenFinding::Kind kind = OpenFinding::Kind::None;  // TheirFolder, TheirFile or TheirLink, when it was
  bool closed_folder = false;                        // the folder holding it was open to others and is closed now
  std::string refused;  // why it couldn't be set aside, the player's sentence; empty when it was
  friend bool operator==(const SetAside&, const SetAside&) = default;
};

// Sets the finding's entry aside: the folder that holds it is closed to others when it is the
// player's and open, then the entry, when it is still another user's (or, for a finding of a link,
// still a link, whoever's), is moved out of the game's
// folders into the launcher's own (`kSetAsideFolder`, named by `set_aside_name`): in one step,
// never over anything, never through a link, nothing in it touched. The install state records the
// new place before the move (a record naming a place that holds nothing is forgotten here later)
// and drops the finding.
[[nodiscard]] SetAside set_aside_found(const std::filesystem::path& install_dir, const OpenFinding& finding);

// The player's sentence of what setting aside did, naming the places below `install_dir`.
[[nodiscard]] std::string set_aside_text(const std::filesystem::path& install_dir, const SetAside& done);

// What was set aside, for the sentence of what a press changed ("wren's link data/maps"); empty when
// nothing was.
[[nodiscard]] std::string set_aside_change(const SetAside& done);

}  // namespace vantor
