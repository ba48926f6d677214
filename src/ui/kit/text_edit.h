#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "imgui.h"
#include "ui/kit/geometry.h"
#include "ui/kit/keys.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"

// The kit's own text editing. The toolkit's edit keeps 16-bit characters (an emoji typed or
// pasted would be lost), so the kit edits the UTF-8 text itself: every character the player
// types or pastes is kept as it came, and "�" is only ever drawn, for a character no face holds.
namespace vantor::ui {

// What the player typed since the last frame (SDL's text input events), whole UTF-8. The
// text edit that has the keyboard in the next frame takes it; when none has, it is dropped.
void queue_typed_text(std::string_view utf8);
// A key pressed since the last frame, or pressed again by the system's key repeat, with the
// modifiers held at the press. The text edit that has the keyboard in the next frame acts on
// each press once, in order with the typed text: a key tapped faster than a frame still acts,
// and a key held across a slow frame acts again only when the system repeats it.
void queue_key_press(Key key, Modifiers modifiers, bool repeat);
// What the input method is composing (SDL's text editing events; empty when it is done). It is
// shown at the caret and is no part of the text until the input method sends it as typed.
void set_composition(std::string_view utf8);

// Caret steps: a whole character as the player sees it (an emoji, a letter with its combining
// marks) and the start of the next or previous word; one code point is `previous_code_point`
// (base/utf8.h).
std::size_t next_character(std::string_view text, std::size_t at);
std::size_t previous_character(std::string_view text, std::size_t at);
std::size_t next_word(std::string_view text, std::size_t at);
std::size_t previous_word(std::string_view text, std::size_t at);
// Where Backspace before `at` starts taking away: an emoji sequence (a flag, a keycap, a skin
// tone, a family joined by zero-width joiners) goes whole; otherwise one code point goes, so
// that an accent typed after its letter goes first, as common editors do.
std::size_t backspace_start(std::string_view text, std::size_t at);

// Puts `typed` in place of the bytes [from, to), keeping the text within `char_limit`
// characters (0: no limit) by leaving out the end of what was typed, never part of a
// character as the player sees it, and dropping control characters (all of them but the line
// break in a multi-line edit; "\r\n" becomes "\n"). Returns the byte offset just after what
// went in.
std::size_t replace_text(std::string& text, std::size_t from, std::size_t to, std::string_view typed, int char_limit,
                         bool multiline);

struct EditOptions {
  Family family = Family::Regular;
  float size = 14;
  bool password = false;    // shown as one "*" per character, never copied, no undo history
  bool secret = false;      // shown, but no undo history and no copy of it kept (a code)
  bool multiline = false;   // wraps at the width, scrolls up and down, Enter breaks the line
  bool take_focus = false;  // takes the keyboard in this frame
  int char_limit = 0;       // 0: none
  const TextRewrite* rewrite = nullptr;
  std::string_view hint;  // drawn in the hint colour while the text is empty

  // Whether the edit keeps copies of the text between frames (its undo history, the text it
  // last left): never of a password or another secret.
  [[nodiscard]] bool keeps_copies() const { return !password && !secret; }
};
// A text edit over `rect` (no frame or margin of its own) in the style's text colour: a single
// line is centred in the rectangle's height and scrolls sideways to keep the caret in view.
// Ctrl+Z takes back the last change (a run of typing up to the next word, a run of Backspace or
// Delete, or one other change); Ctrl+Shift+Z and Ctrl+Y bring it back.
TextEditResponse edit_text(ImGuiID id, const Rect& rect, std::string& text, const EditOptions& options);

// The caret's rectangle in the window when this edit has the keyboard (for tests and the
// input method's candidate window), from the last frame that drew it.
std::optional<Rect> caret_rect(ImGuiID id);
// The caret's rectangle in the window of the edit that has the keyboard in this frame, once it
// is drawn: where the input method's candidate window goes.
std::optional<Rect> keyboard_caret_rect();
// Where the caret of this edit stands (a byte offset in its text), once it has been drawn.
std::optional<std::size_t> caret_offset(ImGuiID id);

}  // namespace vantor::ui
