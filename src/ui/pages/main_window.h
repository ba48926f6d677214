#pragma once

// Everything of the launcher window that is not a dialog: the content area (the PLAY page or a
// side page), the notice strip, the navigation column with the account card, and the title
// bar. Drawing reads this frame's view record, a few facts and the side pages' states and data;
// what the player asks for comes back as requests (ui/model/request.h) for the frame to carry
// out after drawing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/kit/palette.h"
#include "ui/model/main_view.h"
#include "ui/model/page.h"
#include "ui/model/request.h"
#include "ui/pages/side_page.h"
#include "ui/twofactor/code_step_panel.h"
#include "ui/twofactor/inputs.h"

namespace vantor::ui {

// What the drawing reads besides the view record.
struct WindowFacts {
  bool preview = false;      // sample data: typing isn't kept, the password field is outlined
  bool busy = false;         // a sign-in or another guarded job talks to the service
  bool music_muted = false;  // of this frame's settings copy
  bool desktop_shortcut = true;
  bool menu_shortcut = true;
  bool start_with_os = false;
  std::string_view path_error;
  // A link of the launcher document by name ("forgot_password", ...), none when missing.
  std::function<std::optional<std::string>(std::string_view)> link;
  std::int64_t now = 0;
};

// The application's fields that the drawing edits in place.
struct WindowFields {
  Page& current_page;
  std::string& path_notice;
  std::optional<std::string>& path_edit;
  bool& path_edit_moves;
  std::string& login_text;
  std::string& password_text;
  TwoFactorInputs& two_factor;
};

// `colour` at 40 % of its opacity.
[[nodiscard]] Colour dimmed(Colour colour);

// A navigation entry can be clicked: always while signed in; signed out only TOURNAMENTS and
// PLAY, which leads back from whatever page is shown (a start page given on the command line,
// say).
[[nodiscard]] bool nav_entry_enabled(bool nav_locked, Page entry);

// What the side pages draw from: their own states, the frame's copies and its input.
struct SidePages {
  pages::PageStates& states;
  const pages::PageData& data;
  const pages::PageInput& input;
};

void main_window_ui(const MainView& view, const WindowFacts& facts, WindowFields& fields, const SidePages& side_pages,
                    Requests& requests);

}  // namespace vantor::ui
