#pragma once

// The TOURNAMENTS page of the window: the list, the detail of one tournament with its bracket,
// rules and entries, and the dialogs of sign-up, withdrawal and the roster. Drawn each frame
// from the frame's tournaments data; buttons change the page's own state or ask the frame for
// the engine's jobs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "core/engine/engine_state.h"
#include "core/tournaments/state.h"
#include "ui/kit/geometry.h"
#include "ui/kit/palette.h"
#include "ui/kit/text.h"
#include "ui/model/page.h"
#include "ui/model/request.h"
#include "ui/pages/page_states.h"
#include "ui/tournaments/cards.h"
#include "ui/tournaments/detail.h"
#include "ui/tournaments/roster_pick.h"

namespace vantor::ui::pages {
struct PageStates;
struct PageData;
}  // namespace vantor::ui::pages

namespace vantor::ui::tournaments {

// ---- The page and the dialogs ----------------------------------------------------------

// The page inside the side-page frame: the list, or the selected tournament's detail.
[[nodiscard]] Requests tournaments_page(pages::PageStates& states, const pages::PageData& data, std::int64_t now);
// The open dialog over the window (the page behind it drawn disabled), for the tournaments data
// of this frame; a dialog that doesn't belong to the shown tournament closes. `has_engine`:
// there is an engine to save a roster (the preview has none).
[[nodiscard]] Requests tournament_dialogs(TournamentsPageState& page, const TournamentsView& view, bool has_engine);
// A dialog is shown: the window behind it takes no input.
[[nodiscard]] bool tournament_dialog_shown(Page current_page, const TournamentsPageState& page);

[[nodiscard]] SignInState sign_in_state(const EngineState& state);
// The local offset of this PC (core/tournaments/local_time.h).
[[nodiscard]] OffsetFn system_offset();

// ---- Pieces the views share ------------------------------------------------------------

// The big heading: the badge at the right, the title cut at 836, the subtitle below.
void page_heading(std::string_view title, std::string_view subtitle,
                  const std::optional<std::pair<std::string, Rgb>>& badge);
// A wrapped text in the next slot of the current layout; gives the slot.
Rect note_text(std::string_view text, float size, Family family, Colour colour, float width);

struct ScrollOutput {
  Rect visible;
  ImVec2 content;  // the content's size
  ImVec2 scroll;   // the offset
};
// The thin bars over a scroll area: a 3-point track and a thumb at least 18 long.
void thin_scroll_bars(const ScrollOutput& area);
struct ThinBar {
  float position = 0;
  float thumb = 0;
};
// Along one axis: the view's length, the content's and the offset; none when all of it shows.
[[nodiscard]] std::optional<ThinBar> thin_bar(float view, float content, float offset);

// A scroll area (a child area with its own id) drawing `content`, followed by its thin bars.
ScrollOutput scroll_area(const Rect& rect, std::string_view id, bool both_ways, const std::function<void()>& content);

// The views under the detail page's tabs (tournaments_views.cpp).
void bracket_view(ImVec2 content_size, const TournamentPage& page, bool first_view);
void entries_view(float width, const TournamentPage& page);
// True when RULES AND STREAM was clicked.
[[nodiscard]] bool rules_view(const Tournament& t, std::int64_t now, const OffsetFn& offset);

}  // namespace vantor::ui::tournaments
