#pragma once

// The frame every page beside PLAY shares: the dark content area, the heading block at the top
// left, the 836-wide text column from x 252, and the foot bar with a status line and
// right-aligned buttons. `side_page_ui` draws it and dispatches on the application's page.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/engine_state.h"
#include "ui/kit/geometry.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/palette.h"
#include "ui/kit/widgets.h"
#include "ui/model/action.h"

namespace vantor::ui {

class LauncherApp;

namespace pages {

inline constexpr float kColumnLeft = 252;
inline constexpr float kColumnWidth = 836;
// The body of the list pages, below the heading and above the foot bar.
inline const Rect kListBody{{252, 164}, {1100, 583}};

// What the frame hands the page besides the application object.
struct PageInput {
  std::int64_t now = 0;
  bool ctrl_enter = false;   // Enter was pressed with Ctrl held, anywhere in the window
  bool plain_enter = false;  // Enter was pressed without a modifier and no dialog is open
};

// Draws the content area and the page `app.current_page` names; what the page asks the frame
// to do comes back. A page may also change `app.current_page` itself.
std::optional<UiAction> side_page_ui(LauncherApp& app, const EngineState& state, const PageInput& input);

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

}  // namespace pages
}  // namespace vantor::ui
