#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imgui.h"
#include "ui/kit/geometry.h"
#include "ui/kit/palette.h"
#include "ui/kit/text.h"

// The launcher's widget kit: painted buttons, links, checkboxes and text fields at rectangles
// the views compute. Each widget is called every frame, keeps no state of its own (focus,
// hover and edit state live in the toolkit under the widget's id) and returns what happened.
namespace vantor::ui {

struct ButtonStyle {
  static constexpr std::uint8_t kPrimary = 0;
  static constexpr std::uint8_t kSecondary = 1;
  static constexpr std::uint8_t kDisabled = 2;
  float size = 14;
  float letter_spacing = 0;
  std::uint8_t look = kPrimary;
};

// Widget ids hash a kind prefix and the caller's text from one fixed seed, so the same text
// names the same widget in any child area (focus by id works across them).
ImGuiID widget_id(std::string_view prefix, std::string_view text);
// The widget has the keyboard: a focused button or link, or the text edit being typed in.
bool has_keyboard_focus(ImGuiID id);
// Asks for the keyboard focus of a text field (by its id text) from the next frame on.
void request_text_focus(std::string_view id_text);
// The toolkit id of the edit inside the text field with this id text.
ImGuiID text_field_id(std::string_view id_text);

// Keyboard order. Every enabled widget that can take the keyboard joins the frame's focus
// chain; Tab and Shift+Tab move along it in reading order (top to bottom, left to right within
// a group, the groups one after the other), wrapping round. The page's content comes first,
// then the navigation, then the title bar.
enum class FocusGroup : std::uint8_t { Content = 0, Navigation = 1, TitleBar = 2 };
void join_focus_chain(ImGuiID id, const Rect& rect, bool text_edit, FocusGroup group = FocusGroup::Content);
// The widgets of this frame's chain, in keyboard order.
std::vector<ImGuiID> focus_chain();
// Gives the keyboard to the next (or, backwards, the previous) widget of this frame's chain;
// with nothing focused, to the first (or last) one. Called once the frame's widgets are drawn.
// The scrolling regions round that widget scroll, from the next frame on, just enough to show
// it whole with its focus ring; a widget in view causes no scroll.
void move_keyboard_focus(bool backwards);
// Gives the keyboard to a widget by its toolkit id: a text edit takes it from the next frame
// on, any other widget shows its focus ring at once.
void give_keyboard_focus(ImGuiID id);
// A focused button, link, checkbox or row takes Enter (without modifiers) as a click; Space
// is the toolkit's own activation.
bool activated_with_enter(ImGuiID id);

// A clickable area: whether the toolkit took it this frame (false when clipped away), whether
// the pointer is over it, whether a press that began on it is still held (wherever the pointer
// is now), and whether it was clicked with the primary button or, with `PointerAndEnter`, with
// Enter while it has the keyboard. Every control of the window that takes the pointer senses it
// here: a press on an area keeps it active for as many frames as the button is held, and the
// click comes with the release over it (a release elsewhere, or a press that began elsewhere,
// clicks nothing). An area that opens a menu (`flags` with ImGuiButtonFlags_MouseButtonRight)
// takes the secondary button by the same rule, reported apart.
struct Sensed {
  bool shown = false;
  bool hovered = false;
  bool held = false;
  bool clicked = false;
  bool secondary_clicked = false;
};
enum class SenseKeys : std::uint8_t { Pointer, PointerAndEnter };
Sensed sense_area(const Rect& rect, ImGuiID id, SenseKeys keys, ImGuiButtonFlags flags = 0);
// An area laid out like a control that takes nothing now (a disabled button): it holds its
// place and id, and clicks nothing.
bool place_disabled_area(const Rect& rect, ImGuiID id);
// A slider's keyboard, the same for every slider of the window: an enabled slider outside a
// disabled stretch joins the focus chain, so that Tab reaches it like every other control; while
// it has the keyboard, `area` is outlined in the focus colour and the left and right arrows move
// its knob instead of the focus. Gives this frame's arrow presses: +1 right, -1 left, else 0.
int slider_keys(ImGuiID id, const Rect& area, bool enabled);
// The next `w` x `h` of the current window's layout, below the last item taken.
Rect take_row(float w, float h);
// Whether the item being built sits in a disabled stretch (`ImGui::BeginDisabled`).
bool item_disabled();

// `rect` filled with `colour` as the window's fade shows it; without a list, on the current
// window's.
void fill_rect(ImDrawList* list, const Rect& rect, Colour colour);
void fill_rect(const Rect& rect, Colour colour);
void outline_rect(ImDrawList* list, const Rect& rect, Colour colour);
void dashed_rect(ImDrawList* list, const Rect& rect, Colour colour, float dash, float gap);

bool button(const Rect& rect, std::string_view id_text, std::string_view label, ButtonStyle style);
float button_width(std::string_view label, ButtonStyle style);
bool link_button(float x, float y, Anchor anchor, std::string_view id_text, std::string_view label, float size,
                 Family family, Colour colour, float letter_spacing);

struct CheckboxResult {
  bool clicked = false;
  float width = 0;  // label width + 23, for placing the next control
};
CheckboxResult checkbox(float x, float y, std::string_view label, bool ticked, std::string_view id_text);

// What a text edit did this frame.
struct TextEditResponse {
  bool changed = false;
  bool gained_focus = false;
  bool lost_focus = false;
  bool has_focus = false;
  bool enter_pressed = false;  // Enter ended the edit this frame
};
TextEditResponse text_field(const Rect& rect, std::string_view id_text, std::string& text, bool password, float size,
                            float inset, std::optional<Colour> border, std::string_view hint, int char_limit);
// A multi-line text edit in `rect` with no frame or margin of its own (the toolkit scrolls it):
// regular text at `size`, the hint while it is empty, at most `char_limit` characters. A focus
// asked for with request_text_focus(id_text) is taken here too.
TextEditResponse text_area(const Rect& rect, std::string_view id_text, std::string& text, float size,
                           std::string_view hint, int char_limit);
// Rewrites an edit's whole text after each change; the cursor then stands at the end.
using TextRewrite = std::function<std::string(std::string_view)>;
// The code entry: mono digits with letter spacing 3; a disabled edit is drawn faded. A
// `rewrite` (when set) shapes the text as it is typed.
TextEditResponse code_text_edit(const Rect& rect, std::string_view id_text, std::string& code, std::string_view hint,
                                float size, bool enabled, const TextRewrite& rewrite = {});

// The install-folder row. The editor's open state lives with the caller; what the player
// asked for comes back as an intent that the caller carries out.
struct PathEditorState {
  std::optional<std::string>& path_edit;
  bool& path_edit_moves;
};
struct PathEditorIntent {
  enum class Kind : std::uint8_t { None, Pick, Apply };
  Kind kind = Kind::None;
  std::string path;  // Apply: the typed path, white space trimmed
};
PathEditorIntent path_editor(PathEditorState state, const Rect& rect, const Rect& button_rect,
                             std::string_view path_text, bool error, bool moves);

// The tooltip of a control: the text with an inner margin, beside the control (below it,
// or above it at the window's foot) and inside the window.
inline const ImVec2 kTooltipPadding{8, 5};
inline constexpr float kTooltipGap = 6;
void tooltip_for(const Rect& control, std::string_view text, std::optional<float> wrap_width = std::nullopt);
// A drop-down whose list scrolls within max_height; content runs while it is open. Its closed
// frame shows `preview`, cut with "…" where it meets the arrow.
void combo_popup(std::string_view id_text, std::string_view preview, float max_height,
                 const std::function<void()>& content);

}  // namespace vantor::ui
