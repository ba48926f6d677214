#pragma once

// The frame every page beside PLAY shares: the dark content area, the heading block at the top
// left, the 836-wide text column from x 252, and the foot bar with a status line and
// right-aligned buttons. `side_page_ui` draws it and the page the window shows. A page draws
// from its own state and the frame's data and hands back what the player asked for.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/engine_state.h"
#include "core/tournaments/state.h"
#include "ui/kit/geometry.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/palette.h"
#include "ui/kit/widgets.h"
#include "ui/model/action.h"
#include "ui/model/page.h"
#include "ui/model/request.h"
#include "ui/pages/page_states.h"
#include "ui/twofactor/inputs.h"
#include "ui/voice/page_state.h"

namespace vantor::ui::pages {

inline constexpr float kColumnLeft = 252;
inline constexpr float kColumnWidth = 836;
// The body of the list pages, below the heading and above the foot bar.
inline const Rect kListBody{{252, 164}, {1100, 583}};

// What the frame hands the page besides its state and data.
struct PageInput {
  std::int64_t now = 0;
  bool ctrl_enter = false;    // Enter was pressed with Ctrl held, anywhere in the window
  bool plain_enter = false;   // Enter was pressed without a modifier and no dialog is open
  bool preview = false;       // sample data: what is typed isn't kept
  bool has_engine = false;    // the frame carries requests out (it drops them in the preview)
  bool has_tray = false;      // the window can hide in the tray (always in the preview)
  bool job_running = false;   // an install, update or verify job runs
  std::string_view api_base;  // the service's base address, as SETTINGS names it
};

// The pages' own states, which they edit in place, and the window's page, which a page may
// change (BACK TO PLAY and the like take effect in the same frame).
struct PageStates {
  Page& current_page;
  FolderEditor& folder;
  BugReportForm& bug_form;
  TwoFactorInputs& two_factor;
  tournaments::TournamentsPageState& tournaments;
  voice::VoicePageState& voice;
};

// The frame's copies the pages draw from.
struct PageData {
  const EngineState& state;
  const TournamentsView& tournaments;
  const vantor::voice::VoiceSnapshot& voice;
  bool voice_sample = false;  // the voice data is the preview's sample, with a player of its own
};

// Draws the content area and the page `states.current_page` names; gives the page's requests.
[[nodiscard]] Requests side_page_ui(PageStates& states, const PageData& data, const PageInput& input);

// The heading block: the kicker upper-cased (in the accent unless told), the title, and the
// subtitle when not empty.
void side_page_heading(std::string_view kicker, std::string_view title, std::string_view subtitle,
                       Rgb kicker_colour = palette::kAccent);

// The foot bar and the badge are the kit's (ui/kit/page_bar.h).
using ui::BarButton;
using ui::BarClick;
using ui::BarLayout;
using ui::BarPlace;
using ui::draw_badge;
using ui::kBarMiddle;
using ui::layout_action_bar;
using ui::page_action_bar;

// ---- Pieces the pages share ----------------------------------------------------------------

struct ParagraphStyle {
  float size = 13;
  Family family = Family::Regular;
  Colour colour = text_colour(255);
  float letter_spacing = 0;
  bool fixed_rows = false;  // every row 18.2 high
  float indent = 0;
};

// A text wrapped at 836 − indent, in the next 836-wide slot of the current layout; gives the
// slot it took (its text starts `indent` right of the slot's left edge).
Rect wrapped_paragraph(std::string_view text, const ParagraphStyle& style);

// A rectangle of the current layout, `height` high and 836 wide.
Rect take_rect(float height);
// Empty room of the current layout.
void add_space(float height);

// "1 build" for one, else "{} builds" (also for none), with the count grouped by ",".
[[nodiscard]] std::string count_text(std::size_t count, std::string_view one, std::string_view many);

}  // namespace vantor::ui::pages
