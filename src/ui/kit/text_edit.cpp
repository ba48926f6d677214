#include "ui/kit/text_edit.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <variant>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"
#include "imgui_internal.h"
#include "ui/kit/context_state.h"
#include "ui/kit/edit_layout.h"

namespace vantor::ui {
namespace {

constexpr float kCaretWidth = 1.5f;
constexpr float kScrollbarRoom = 8;  // a multi-line edit wraps this far inside its width
constexpr float kWheelRows = 3;
constexpr std::size_t kUndoSteps = 100;

// What a change was, for undo: a run of typing, of Backspace or of Delete joins the step before
// it while the caret stays where that change left it; anything else is a step of its own.
enum class EditRun : std::uint8_t { None, Typing, Backspace, Delete };

struct UndoStep {
  std::string text;
  std::size_t caret = 0;
};

struct EditState {
  std::size_t caret = 0;
  std::size_t anchor = 0;
  float scroll_x = 0;
  float scroll_y = 0;
  float wanted_x = -1;  // where Up and Down aim at; < 0: the caret's own place
  bool dragging = false;
  bool follow = true;             // the caret moved: scroll it into view
  std::optional<Rect> caret_box;  // as last drawn
  // Earlier texts with their carets, for Ctrl+Z, and what Ctrl+Z took back, for redo. A
  // secret keeps none.
  std::vector<UndoStep> undo;
  std::vector<UndoStep> redo;
  EditRun run = EditRun::None;
  std::size_t run_end = 0;  // where the last change of the run left the caret
  // The text as the edit last left it (none for a secret): when the window changes it (a page
  // clears a field once it is sent), the history belongs to another text and goes.
  std::string text_left;
  int drawn_frame = -1;
};

struct EditKey {
  Key key{};
  Modifiers modifiers;
  bool repeat = false;
};
// Typed text, or a key press, in the order they came.
using EditEvent = std::variant<std::string, EditKey>;

// Input and edit state of one toolkit context. The window's thread only.
struct ContextInput {
  int events_frame = -1;
  std::vector<EditEvent> events;
  std::string composing;
  std::map<ImGuiID, EditState> edits;
  int edits_pruned_frame = -1;
  // The caret drawn by the edit that has the keyboard, and the frame that drew it.
  int caret_frame = -1;
  Rect caret;
};
ContextInput& input_of_context() {
  return context_state<ContextInput>();
}

// The events queued before the next frame (kept for one frame only).
std::vector<EditEvent>& events_for_next_frame() {
  ContextInput& input = input_of_context();
  const int frame = ImGui::GetCurrentContext() != nullptr ? ImGui::GetFrameCount() : 0;
  if (input.events_frame != frame) {
    input.events.clear();
    input.events_frame = frame;
  }
  return input.events;
}

// The events that came before this frame.
std::vector<EditEvent> take_events() {
  ContextInput& input = input_of_context();
  std::vector<EditEvent> events;
  if (input.events_frame == ImGui::GetFrameCount() - 1) {
    events = std::exchange(input.events, {});
  }
  input.events.clear();
  return events;
}

bool space_at(std::string_view text, std::size_t at) {
  return at < text.size() && is_unicode_space(decode_utf8(text, at));
}

// Code points that only occur in emoji sequences, or make one of what they follow.
bool emoji_sequence_part(char32_t c) {
  constexpr char32_t kJoiner = 0x200D;
  constexpr char32_t kEmojiStyle = 0xFE0F;
  constexpr char32_t kKeycap = 0x20E3;
  const auto cp = static_cast<UChar32>(c);
  return u_hasBinaryProperty(cp, UCHAR_EXTENDED_PICTOGRAPHIC) != 0 ||
         u_hasBinaryProperty(cp, UCHAR_REGIONAL_INDICATOR) != 0 || u_hasBinaryProperty(cp, UCHAR_EMOJI_MODIFIER) != 0 ||
         c == kJoiner || c == kEmojiStyle || c == kKeycap ||
         (c >= 0xE0020 && c <= 0xE007F);  // the tags of a subdivision's flag
}

void set_caret(EditState& st, std::size_t at, bool extend) {
  st.caret = at;
  if (!extend) {
    st.anchor = at;
  }
}

// ---- Keys -----------------------------------------------------------------------------------

struct KeyResult {
  bool changed = false;
  bool moved = false;
  bool leave = false;
  bool enter = false;
};

// Carries out one frame's typed text and key presses on an edit's text, in order. The layout is
// made again, when a step needs it, after the text changed.
class Editor {
 public:
  using LayOut = std::function<EditLayout()>;
  Editor(std::string& text, EditState& st, const EditOptions& o, float visible_height, EditLayout& layout,
         LayOut lay_out)
      : text_(text), st_(st), o_(o), visible_height_(visible_height), layout_(layout), lay_out_(std::move(lay_out)) {}

  KeyResult run(const std::vector<EditEvent>& events) {
    for (const EditEvent& event : events) {
      if (r_.leave) {
        break;  // what came after Enter or Escape was meant for what comes next
      }
      if (const auto* typed = std::get_if<std::string>(&event)) {
        type(*typed);
      } else {
        press(std::get<EditKey>(event));
      }
    }
    return r_;
  }

 private:
  bool selected() const { return st_.caret != st_.anchor; }
  std::size_t sel_min() const { return std::min(st_.caret, st_.anchor); }
  std::size_t sel_max() const { return std::max(st_.caret, st_.anchor); }

  const EditLayout& layout() {
    if (layout_stale_) {
      layout_ = lay_out_();
      layout_stale_ = false;
    }
    return layout_;
  }

  void move_to(std::size_t at, bool extend) {
    set_caret(st_, at, extend);
    st_.wanted_x = -1;
    st_.run = EditRun::None;
    r_.moved = true;
  }

  // Puts `with` in place of [from, to) as one change, remembered for undo unless it continues
  // the run of changes before it.
  void change(std::size_t from, std::size_t to, std::string_view with, EditRun kind) {
    const bool starts_word = kind == EditRun::Typing && !with.empty() && !space_at(with, 0) && from > 0 &&
                             space_at(text_, previous_code_point(text_, from));
    const bool joins =
        kind != EditRun::None && kind == st_.run && !selected() && st_.caret == st_.run_end && !starts_word;
    const bool remembered = o_.keeps_copies() && !joins;
    if (remembered) {
      st_.undo.push_back({text_, st_.caret});
    }
    const std::size_t at = replace_text(text_, from, to, with, o_.char_limit, o_.multiline);
    if (from == to && at == from) {  // nothing went in (the limit) and nothing went out
      if (remembered) {
        st_.undo.pop_back();
      }
      return;
    }
    if (st_.undo.size() > kUndoSteps) {
      st_.undo.erase(st_.undo.begin());
    }
    st_.redo.clear();
    st_.caret = st_.anchor = st_.run_end = at;
    st_.run = kind;
    st_.wanted_x = -1;
    r_.changed = true;
    layout_stale_ = true;
  }

  // Ctrl+Z (from the undo steps to the redo steps) and redo (the other way).
  void step(std::vector<UndoStep>& from, std::vector<UndoStep>& to) {
    st_.run = EditRun::None;
    if (from.empty()) {
      return;
    }
    to.push_back({std::move(text_), st_.caret});
    text_ = std::move(from.back().text);
    st_.caret = st_.anchor = std::min(from.back().caret, text_.size());
    from.pop_back();
    st_.wanted_x = -1;
    r_.changed = r_.moved = true;
    layout_stale_ = true;
  }

  void type(std::string_view typed) { change(sel_min(), sel_max(), typed, EditRun::Typing); }

  void vertical(int rows, bool shift) {
    const EditLayout& l = layout();
    if (st_.wanted_x < 0) {
      st_.wanted_x = l.caret_at(st_.caret).x;
    }
    const auto row = static_cast<std::ptrdiff_t>(l.row_of(st_.caret)) + rows;
    const auto last = static_cast<std::ptrdiff_t>(l.galley.rows.size()) - 1;
    std::size_t at = 0;
    if (row < 0) {
      at = 0;
    } else if (row > last) {
      at = text_.size();
    } else {
      at = l.hit_in_row(static_cast<std::size_t>(row), st_.wanted_x);
    }
    set_caret(st_, at, shift);
    st_.run = EditRun::None;
    r_.moved = true;
  }

  void press(const EditKey& k) {
    const bool ctrl = k.modifiers.ctrl;
    const bool shift = k.modifiers.shift;
    // Shortcuts are Ctrl with a letter; Ctrl+Alt is AltGr on some keyboards, which types.
    const bool shortcut = ctrl && !k.modifiers.alt;
    switch (k.key) {
      case Key::ArrowLeft:
        move_to(selected() && !shift ? sel_min()
                : ctrl               ? previous_word(text_, st_.caret)
                                     : previous_character(text_, st_.caret),
                shift);
        break;
      case Key::ArrowRight:
        move_to(selected() && !shift ? sel_max()
                : ctrl               ? next_word(text_, st_.caret)
                                     : next_character(text_, st_.caret),
                shift);
        break;
      case Key::ArrowUp:
      case Key::ArrowDown:
        if (o_.multiline) {
          vertical(k.key == Key::ArrowUp ? -1 : 1, shift);
        }
        break;
      case Key::PageUp:
      case Key::PageDown:
        if (o_.multiline) {
          const float row_height = layout().galley.rows.front().height;
          const int rows = std::max(1, static_cast<int>(visible_height_ / std::max(1.0f, row_height)) - 1);
          vertical(k.key == Key::PageUp ? -rows : rows, shift);
        }
        break;
      case Key::Home: {
        const EditLayout& l = layout();
        move_to(ctrl || !o_.multiline ? 0 : l.shown.text_offset(l.galley.rows[l.row_of(st_.caret)].begin), shift);
        break;
      }
      case Key::End: {
        const EditLayout& l = layout();
        move_to(ctrl || !o_.multiline ? text_.size() : l.row_end(l.row_of(st_.caret)), shift);
        break;
      }
      case Key::Backspace:
        if (selected()) {
          change(sel_min(), sel_max(), {}, EditRun::None);
        } else if (st_.caret > 0) {
          change(ctrl ? previous_word(text_, st_.caret) : backspace_start(text_, st_.caret), st_.caret, {},
                 ctrl ? EditRun::None : EditRun::Backspace);
        }
        break;
      case Key::Delete:
        if (selected()) {
          change(sel_min(), sel_max(), {}, EditRun::None);
        } else if (st_.caret < text_.size()) {
          change(st_.caret, ctrl ? next_word(text_, st_.caret) : next_character(text_, st_.caret), {},
                 ctrl ? EditRun::None : EditRun::Delete);
        }
        break;
      case Key::Enter:
        if (!o_.multiline) {
          r_.leave = r_.enter = true;
        } else if (!ctrl) {
          change(sel_min(), sel_max(), "\n", EditRun::None);  // Ctrl+Enter is the page's
        }
        break;
      case Key::Escape:
        r_.leave = !k.repeat;  // the text stays as typed
        break;
      case Key::Z:
        if (shortcut) {
          shift ? step(st_.redo, st_.undo) : step(st_.undo, st_.redo);
        }
        break;
      case Key::Y:
        if (shortcut) {
          step(st_.redo, st_.undo);
        }
        break;
      case Key::A:
        if (shortcut) {
          st_.anchor = 0;
          st_.caret = text_.size();
          st_.run = EditRun::None;
        }
        break;
      case Key::C:
      case Key::X:
        if (shortcut && selected() && !o_.password) {
          const std::string part = text_.substr(sel_min(), sel_max() - sel_min());
          ImGui::SetClipboardText(part.c_str());
          if (k.key == Key::X) {
            change(sel_min(), sel_max(), {}, EditRun::None);
          }
        }
        break;
      case Key::V:
        if (shortcut) {
          if (const char* pasted = ImGui::GetClipboardText(); pasted != nullptr && *pasted != 0) {
            change(sel_min(), sel_max(), pasted, EditRun::None);
          }
        }
        break;
      default:
        break;
    }
  }

  std::string& text_;
  EditState& st_;
  const EditOptions& o_;
  float visible_height_;
  EditLayout& layout_;
  LayOut lay_out_;
  bool layout_stale_ = false;
  KeyResult r_;
};

}  // namespace

void queue_typed_text(std::string_view utf8) {
  std::vector<EditEvent>& events = events_for_next_frame();
  if (auto* typed = events.empty() ? nullptr : std::get_if<std::string>(&events.back())) {
    typed->append(utf8);
  } else {
    events.emplace_back(std::string(utf8));
  }
  input_of_context().composing.clear();
}

void queue_key_press(Key key, Modifiers modifiers, bool repeat) {
  events_for_next_frame().emplace_back(EditKey{key, modifiers, repeat});
}

void set_composition(std::string_view utf8) {
  input_of_context().composing.assign(utf8);
}

std::size_t next_character(std::string_view text, std::size_t at) {
  return next_cluster(text, at);
}

std::size_t previous_character(std::string_view text, std::size_t at) {
  return previous_cluster(text, at);
}

std::size_t next_word(std::string_view text, std::size_t at) {
  std::size_t b = at;
  while (b < text.size()) {
    b = next_word_boundary(text, b);
    if (b >= text.size() || !space_at(text, b)) {
      break;
    }
  }
  return std::min(b, text.size());
}

std::size_t previous_word(std::string_view text, std::size_t at) {
  std::size_t b = std::min(at, text.size());
  while (b > 0) {
    b = previous_word_boundary(text, b);
    if (b == 0 || !space_at(text, b)) {
      break;
    }
  }
  return b;
}

std::size_t backspace_start(std::string_view text, std::size_t at) {
  at = std::min(at, text.size());
  const std::size_t cluster = previous_cluster(text, at);
  for (std::size_t pos = cluster; pos < at;) {
    if (emoji_sequence_part(decode_utf8(text, pos))) {
      return cluster;
    }
  }
  return previous_code_point(text, at);
}

std::size_t replace_text(std::string& text, std::size_t from, std::size_t to, std::string_view typed, int char_limit,
                         bool multiline) {
  from = std::min(from, text.size());
  to = std::clamp(to, from, text.size());
  std::string clean;
  clean.reserve(typed.size());
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const char c = typed[i];
    if (c == '\r') {
      if (multiline && (i + 1 >= typed.size() || typed[i + 1] != '\n')) {
        clean.push_back('\n');
      }
      continue;
    }
    if ((static_cast<unsigned char>(c) < 0x20 && !(multiline && c == '\n')) || c == 0x7F) {
      continue;
    }
    clean.push_back(c);
  }
  if (char_limit > 0) {
    const auto count = [](std::string_view s) {
      return static_cast<std::size_t>(std::ranges::count_if(s, [](char c) { return !is_utf8_continuation(c); }));
    };
    const std::size_t kept = count(text) - count(std::string_view(text).substr(from, to - from));
    const std::size_t room = kept >= static_cast<std::size_t>(char_limit) ? 0 : char_limit - kept;
    clean.resize(first_chars(clean, room).size());
  }
  text.replace(from, to - from, clean);
  return from + clean.size();
}

// An edit that wasn't drawn in the last frame has left the screen (its page was left, the player
// signed in or out): what it held goes, and when it comes back it starts a fresh history.
void forget_edits_gone(ContextInput& input, int frame) {
  if (input.edits_pruned_frame == frame) return;
  input.edits_pruned_frame = frame;
  std::erase_if(input.edits, [frame](const auto& edit) { return edit.second.drawn_frame < frame - 1; });
}

TextEditResponse edit_text(ImGuiID id, const Rect& rect, std::string& text, const EditOptions& o) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = g.IO;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ContextInput& input = input_of_context();
  forget_edits_gone(input, g.FrameCount);
  EditState& st = input.edits[id];
  st.drawn_frame = g.FrameCount;
  const bool disabled = item_disabled();
  TextEditResponse response;

  const ImRect bb(rect.min, rect.max);
  const bool shown = ImGui::ItemAdd(bb, id);
  const bool hovered = shown && ImGui::ItemHoverable(bb, id);
  if (hovered && !disabled) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  }
  const bool clicked = hovered && !disabled && io.MouseClicked[0];
  if ((o.take_focus || clicked) && !disabled && g.ActiveId != id) {
    ImGui::SetActiveID(id, window);
    ImGui::SetFocusID(id, window);
    ImGui::FocusWindow(window);
    g.NavDisableHighlight = true;        // the field shows its focus itself; no ring stays when it is left
    st.caret = st.anchor = text.size();  // the keyboard comes in at the end; a click places it below
    st.scroll_x = st.scroll_y = 0;
    st.dragging = false;
    st.follow = true;
    st.wanted_x = -1;
  }
  if (g.ActiveId == id && (disabled || (io.MouseClicked[0] && !hovered && !o.take_focus))) {
    ImGui::ClearActiveID();  // clicked elsewhere
  }
  bool active = g.ActiveId == id;

  // The text may have changed under the edit (a page clears it once it is sent): the history
  // belongs to the text that was. A secret keeps none at all (see `Editor::change`).
  if (o.keeps_copies() && text != st.text_left) {
    st.undo.clear();
    st.redo.clear();
    st.run = EditRun::None;
    st.text_left = text;
  }
  st.caret = std::min(st.caret, text.size());
  st.anchor = std::min(st.anchor, text.size());
  while (st.caret > 0 && st.caret < text.size() && is_utf8_continuation(text[st.caret])) {
    --st.caret;
  }
  while (st.anchor > 0 && st.anchor < text.size() && is_utf8_continuation(text[st.anchor])) {
    --st.anchor;
  }

  const Fonts& fonts = current_fonts();
  const ImVec4 text_style = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  const Colour text_paint = ImGui::ColorConvertFloat4ToU32(text_style);
  const float wrap_width = std::max(1.0f, rect.width() - (o.multiline ? kScrollbarRoom : 0));
  EditLayout layout = lay_out(fonts, text, o, wrap_width, text_paint);
  const float text_top = o.multiline ? rect.min.y : std::round(rect.min.y + (rect.height() - o.size) / 2);
  const auto origin = [&] { return ImVec2{rect.min.x - st.scroll_x, text_top - st.scroll_y}; };

  if (active) {
    ImGui::KeepAliveID(id);
    // Arrows, Home, End and Escape are the edit's while it has the keyboard, not navigation's.
    g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right);
    if (o.multiline) {
      g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);
    }
    g.ActiveIdUsingNavInputMask |= (1 << ImGuiNavInput_Cancel);
    g.ActiveIdUsingKeyInputMask |= (static_cast<ImU64>(1) << ImGuiKey_Home) | (static_cast<ImU64>(1) << ImGuiKey_End);
    // Other widgets still see the pointer unless it is dragging a selection here.
    g.ActiveIdAllowOverlap = !io.MouseDown[0];
    g.WantTextInputNextFrame = 1;

    const ImVec2 pointer{io.MousePos.x - origin().x, io.MousePos.y - origin().y};
    if (clicked) {
      const std::size_t at = layout.hit(pointer);
      if (io.MouseDoubleClicked[0]) {
        st.anchor = previous_word(text, next_character(text, at));
        st.caret = next_word(text, st.anchor);
        while (st.caret > st.anchor && space_at(text, previous_code_point(text, st.caret))) {
          st.caret = previous_code_point(text, st.caret);
        }
      } else {
        set_caret(st, at, io.KeyShift);
        st.dragging = true;
      }
      st.wanted_x = -1;
      st.follow = true;
      st.run = EditRun::None;
    } else if (st.dragging && io.MouseDown[0]) {
      const std::size_t at = layout.hit(pointer);
      if (at != st.caret) {
        st.caret = at;
        st.follow = true;
      }
    }
    if (!io.MouseDown[0]) {
      st.dragging = false;
    }

    // The frame that gives the edit the keyboard leaves the keys to whoever handed it over
    // (Enter in the title field moves on to the text box without breaking its line).
    const bool just_activated = g.ActiveIdIsJustActivated;
    KeyResult keys;
    if (!just_activated) {
      Editor editor(text, st, o, rect.height(), layout,
                    [&] { return lay_out(fonts, text, o, wrap_width, text_paint); });
      keys = editor.run(take_events());
    }
    if (keys.changed && o.rewrite != nullptr && *o.rewrite) {
      text = (*o.rewrite)(text);
      st.caret = st.anchor = text.size();
    }
    response.changed = keys.changed && (!o.keeps_copies() || text != st.text_left);
    if (o.keeps_copies()) {
      st.text_left = text;
    }
    st.follow |= keys.moved || keys.changed;
    if (keys.leave) {
      ImGui::ClearActiveID();
      response.enter_pressed = keys.enter;
    }
    if (keys.changed) {
      layout = lay_out(fonts, text, o, wrap_width, text_paint);
    }
  }
  if (o.multiline && hovered && io.MouseWheel != 0) {
    st.scroll_y -= io.MouseWheel * kWheelRows * layout.galley.rows.front().height;
  }
  active = g.ActiveId == id;

  // The caret stays in view; the scroll stays within the text.
  const ImVec2 caret = layout.caret_at(st.caret);
  const float row_height = layout.galley.rows[layout.row_of(st.caret)].height;
  if (active && st.follow) {
    if (o.multiline) {
      st.scroll_y = std::clamp(st.scroll_y, caret.y + std::min(0.0f, row_height - rect.height()), caret.y);
    } else {
      const float room = std::max(0.0f, rect.width() - kCaretWidth);
      st.scroll_x = std::clamp(st.scroll_x, caret.x - room, caret.x);
      if (caret.x < st.scroll_x + rect.width() / 4) {
        st.scroll_x = std::max(0.0f, caret.x - rect.width() / 4);  // some text before the caret shows
      }
    }
    st.follow = false;
  }
  st.scroll_y = std::clamp(st.scroll_y, 0.0f, std::max(0.0f, layout.galley.size.y - rect.height()));
  st.scroll_x = std::clamp(st.scroll_x, 0.0f, std::max(0.0f, layout.galley.size.x + kCaretWidth - rect.width()));
  if (!active) {
    st.scroll_x = 0;
  }

  // Drawing.
  ImDrawList* list = window->DrawList;
  const Painter painter{list, &fonts};
  const bool visible_text = text_style.w > 0;
  list->PushClipRect(rect.min, {rect.max.x + kCaretWidth, rect.max.y}, true);
  const ImVec2 at = origin();
  if (active && st.caret != st.anchor) {
    const ImVec4 selection = ImGui::GetStyleColorVec4(ImGuiCol_TextSelectedBg);
    for (const Rect& r : layout.selection_rects(st.caret, st.anchor)) {
      if (at.y + r.min.y > rect.max.y || at.y + r.max.y < rect.min.y) {
        continue;
      }
      list->AddRectFilled({at.x + r.min.x, at.y + r.min.y}, {at.x + r.max.x, at.y + r.max.y},
                          faded(ImGui::ColorConvertFloat4ToU32(selection)));
    }
  }
  if (text.empty() && !o.hint.empty()) {
    const Galley hint = layout_text(fonts, o.hint, o.size, o.family, hint_colour(), 0, false, 0, std::nullopt);
    paint_galley(painter, {rect.min.x, text_top}, hint, hint_colour());
  } else if (visible_text) {
    paint_galley(painter, at, layout.galley, text_paint);
  }
  if (active && visible_text) {
    const float x = std::floor(at.x + caret.x);
    const float y = std::round(at.y + caret.y);
    const Rect caret_box{{x, y}, {x + kCaretWidth, y + std::round(row_height)}};
    if (!input.composing.empty()) {
      // What the input method is composing, over the text at the caret, underlined.
      const Galley composing =
          layout_text(fonts, input.composing, o.size, o.family, text_paint, 0, false, 0, std::nullopt);
      const Rect box{{x, y}, {x + composing.size.x, y + row_height}};
      list->AddRectFilled(box.min, box.max, faded(opaque(palette::kField)));
      paint_galley(painter, box.min, composing, text_paint);
      list->AddRectFilled({box.min.x, box.max.y - 1}, box.max, faded(text_paint));
    }
    list->AddRectFilled(caret_box.min, caret_box.max, faded(opaque(palette::kAccent)));
    st.caret_box = caret_box;
    input.caret_frame = ImGui::GetFrameCount();
    input.caret = caret_box;
  }
  list->PopClipRect();
  if (o.multiline && layout.galley.size.y > rect.height()) {
    // A thin scroll bar in the room the wrap leaves.
    const float share = rect.height() / layout.galley.size.y;
    const float track = rect.height();
    const float top = rect.min.y + st.scroll_y * share;
    list->AddRectFilled({rect.max.x - 3, top}, {rect.max.x, top + std::max(12.0f, track * share)},
                        faded(text_colour(77)), 1.5f);
  }

  response.has_focus = active;
  response.gained_focus = active && g.ActiveIdPreviousFrame != id;
  response.lost_focus = !active && g.ActiveIdPreviousFrame == id;
  if (!active) {
    st.caret_box.reset();
  }
  return response;
}

std::optional<Rect> caret_rect(ImGuiID id) {
  ContextInput& input = input_of_context();
  const auto it = input.edits.find(id);
  return it == input.edits.end() ? std::nullopt : it->second.caret_box;
}

std::optional<Rect> keyboard_caret_rect() {
  const ContextInput& input = input_of_context();
  if (input.caret_frame != ImGui::GetFrameCount()) {
    return std::nullopt;
  }
  return input.caret;
}

std::optional<std::size_t> caret_offset(ImGuiID id) {
  ContextInput& input = input_of_context();
  const auto it = input.edits.find(id);
  return it == input.edits.end() ? std::nullopt : std::optional<std::size_t>(it->second.caret);
}

}  // namespace vantor::ui
