#pragma once

// The window's drawing of the sign-in code step, and the code field that the two-factor
// settings page uses too.

#include <optional>
#include <string>
#include <string_view>

#include "ui/kit/geometry.h"
#include "ui/kit/palette.h"
#include "ui/kit/widgets.h"
#include "ui/model/main_view.h"
#include "ui/model/request.h"
#include "ui/twofactor/inputs.h"

namespace vantor::ui {

struct CodeEntry {
  std::string_view id;  // the widget id, also the name a focus request uses
  std::string_view hint;
  float size = 20;
  bool backup = false;        // the field takes a backup code
  bool allow_backup = false;  // a letter or a seventh character turns the text into a backup code
  std::optional<Colour> outline;
  bool enabled = true;
  bool preview = false;  // typed text stays as typed
};

// The painted code field at `rect`: edits `text` in place and, outside the preview, keeps it in
// the shape of a code with the cursor at its end.
TextEditResponse code_entry_widget(const Rect& rect, std::string& text, const CodeEntry& entry);

// Draws the code step's field and the lines under it from the panel's top `top` at x 252; its
// links ask for another code or the other kind of code.
void code_step_panel(TwoFactorInputs& inputs, const panel::CodeStep& panel, float top, bool preview,
                     Requests& requests);

}  // namespace vantor::ui
