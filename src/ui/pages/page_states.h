#pragma once

// What the side pages remember between frames, each page's in a type of its own. The window
// keeps one of each for as long as it lives; nothing here is saved.

#include <cstdint>
#include <optional>
#include <string>

#include "ui/tournaments/roster_pick.h"

namespace vantor::ui {

// The install folder's editor, shared by SETTINGS and the PLAY page's folder panel, and the
// sentences after a change of folder.
struct FolderEditor {
  std::string error;                // why the last folder was refused; shown until the next try
  std::string notice;               // SETTINGS' foot bar after a change, a move or CLEAR CACHE
  std::optional<std::string> edit;  // the inline path editor's text while it is open
  bool moves = false;               // the edited folder is where the game's files move to
};

// REPORT A BUG's form.
struct BugReportForm {
  std::string title;
  std::string body;
  bool cleared = false;  // the form was emptied for the sent report the state shows
};

namespace tournaments {

// The tournament detail's tab. Until the player chooses one, the bracket shows when there is
// one, else the overview.
enum class DetailTab : std::uint8_t { Bracket = 0, Overview = 1, NotChosen = 2 };

// TOURNAMENTS: the list's Recent group, the detail's tab and bracket, and the open dialog.
struct TournamentsPageState {
  bool show_recent = false;       // the list's Recent group is open
  bool scroll_to_recent = false;  // one frame: scroll the list to the Recent group's end
  // A tournament to open once the player has signed in.
  std::optional<std::int64_t> open_request;
  std::optional<TournamentDialog> dialog;
  std::string dialog_error;    // the roster dialog's refusal
  bool roster_saving = false;  // the roster dialog waits for its action's outcome
  DetailTab tab = DetailTab::NotChosen;
  std::optional<std::int64_t> bracket_seen;
};

}  // namespace tournaments
}  // namespace vantor::ui
