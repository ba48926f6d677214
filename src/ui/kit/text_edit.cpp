#include "ui/kit/text_edit.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "imgui_internal.h"
#include "ui/kit/edit_layout.h"

namespace vantor::ui {
namespace {

constexpr float kCaretWidth = 1.5f;
constexpr float kScrollbarRoom = 8;  // a multi-line edit wraps this far inside its width
constexpr float kWheelRows = 3;

struct EditState {
  std::size_t caret = 0;
  std::size_t anchor = 0;
  float scroll_x = 0;
  float scroll_y = 0;
  float wanted_x = -1;  // where Up and Down aim at; < 0: the caret's own place
  bool dragging = false;
  bool follow = true;             // the caret moved: scroll it into view
  std::optional<Rect> caret_box;  // as last drawn
  // Earlier texts with their carets, for Ctrl+Z, and what Ctrl+Z took back, for Ctrl+Y.
  std::vector<std::pair<std::string, std::size_t>> undo;
  std::vector<std::pair<std::string, std::size_t>> redo;
};
constexpr std::size_t kUndoSteps = 100;

// Input and edit state of one toolkit context. The window's thread only.
struct ContextInput {
  int typed_frame = -1;
  std::string typed;
  std::string composing;
  std::map<ImGuiID, EditState> edits;
  // The caret drawn by the edit that has the keyboard, and the frame that drew it.
  int caret_frame = -1;
  Rect caret;
};
ContextInput& input_of_context() {
  thread_local std::map<ImGuiContext*, ContextInput> inputs;
  return inputs[ImGui::GetCurrentContext()];
}

// Text typed before this frame (kept for one frame only).
std::string take_typed() {
  ContextInput& input = input_of_context();
  const int frame = ImGui::GetFrameCount();
  std::string typed = input.typed_frame == frame - 1 ? std::exchange(input.typed, {}) : std::string();
  input.typed.clear();
  return typed;
}

UChar32 code_point_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) {
    return 0;
  }
  auto i = static_cast<std::int32_t>(at);
  UChar32 c = 0;
  // NOLINTNEXTLINE(bugprone-inc-dec-in-conditions): ICU's own decoding macro
  U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
  return c;
}

// A break iterator over UTF-8 text whose positions are byte offsets.
class Breaks {
 public:
  enum class Kind : std::uint8_t { Character, Word };
  Breaks(Kind kind, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    icu::BreakIterator* it = iterator(kind);
    if (U_SUCCESS(status) && it != nullptr) {
      it->setText(text_, status);
      if (U_SUCCESS(status)) {
        it_ = it;
      }
    }
  }
  ~Breaks() { utext_close(text_); }
  Breaks(const Breaks&) = delete;
  Breaks& operator=(const Breaks&) = delete;
  // -1 when there is none, or when ICU could not be used.
  std::int32_t following(std::size_t at) const {
    return it_ == nullptr ? -1 : it_->following(static_cast<std::int32_t>(at));
  }
  std::int32_t preceding(std::size_t at) const {
    return it_ == nullptr ? -1 : it_->preceding(static_cast<std::int32_t>(at));
  }

 private:
  static icu::BreakIterator* iterator(Kind kind) {
    thread_local std::unique_ptr<icu::BreakIterator> characters;
    thread_local std::unique_ptr<icu::BreakIterator> words;
    auto& slot = kind == Kind::Character ? characters : words;
    if (slot == nullptr) {
      UErrorCode status = U_ZERO_ERROR;
      slot.reset(kind == Kind::Character ? icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status)
                                         : icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
      if (U_FAILURE(status)) {
        slot.reset();
      }
    }
    return slot.get();
  }

  UText* text_ = nullptr;
  icu::BreakIterator* it_ = nullptr;
};

std::size_t next_code_point(std::string_view text, std::size_t at) {
  if (at >= text.size()) {
    return text.size();
  }
  ++at;
  while (at < text.size() && is_utf8_continuation(text[at])) {
    ++at;
  }
  return at;
}

bool space_at(std::string_view text, std::size_t at) {
  return u_isUWhiteSpace(code_point_at(text, at)) != 0;
}

bool key_pressed(ImGuiKey_ key) {
  return ImGui::IsKeyPressed(ImGui::GetIO().KeyMap[key], true);
}

// ---- Keys -----------------------------------------------------------------------------------

struct KeyResult {
  bool changed = false;
  bool moved = false;
  bool leave = false;
  bool enter = false;
};

void set_caret(EditState& st, std::size_t at, bool extend) {
  st.caret = at;
  if (!extend) {
    st.anchor = at;
  }
}

KeyResult handle_keys(std::string& text, EditState& st, const EditLayout& layout, const EditOptions& o,
                      float visible_height) {
  const ImGuiIO& io = ImGui::GetIO();
  const bool ctrl = io.KeyCtrl;
  const bool shift = io.KeyShift;
  const bool selected = st.caret != st.anchor;
  const std::size_t sel_min = std::min(st.caret, st.anchor);
  const std::size_t sel_max = std::max(st.caret, st.anchor);
  KeyResult r;
  const auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
    const std::size_t at = replace_text(text, from, to, with, o.char_limit, o.multiline);
    st.caret = st.anchor = at;
    r.changed = true;
  };
  const auto vertical = [&](int rows) {
    const ImVec2 here = layout.caret_at(st.caret);
    if (st.wanted_x < 0) {
      st.wanted_x = here.x;
    }
    const auto row = static_cast<std::ptrdiff_t>(layout.row_of(st.caret)) + rows;
    const auto last = static_cast<std::ptrdiff_t>(layout.galley.rows.size()) - 1;
    std::size_t at = 0;
    if (row < 0) {
      at = 0;
    } else if (row > last) {
      at = text.size();
    } else {
      at = layout.hit_in_row(static_cast<std::size_t>(row), st.wanted_x);
    }
    const float keep = st.wanted_x;
    set_caret(st, at, shift);
    st.wanted_x = keep;
    r.moved = true;
  };
  const bool horizontal_or_edit = key_pressed(ImGuiKey_LeftArrow) || key_pressed(ImGuiKey_RightArrow) ||
                                  key_pressed(ImGuiKey_Home) || key_pressed(ImGuiKey_End);
  if (horizontal_or_edit) {
    st.wanted_x = -1;
  }

  if (key_pressed(ImGuiKey_LeftArrow)) {
    const std::size_t at = selected && !shift ? sel_min
                           : ctrl             ? previous_word(text, st.caret)
                                              : previous_character(text, st.caret);
    set_caret(st, at, shift);
    r.moved = true;
  } else if (key_pressed(ImGuiKey_RightArrow)) {
    const std::size_t at = selected && !shift ? sel_max
                           : ctrl             ? next_word(text, st.caret)
                                              : next_character(text, st.caret);
    set_caret(st, at, shift);
    r.moved = true;
  } else if (o.multiline && key_pressed(ImGuiKey_UpArrow)) {
    vertical(-1);
  } else if (o.multiline && key_pressed(ImGuiKey_DownArrow)) {
    vertical(1);
  } else if (o.multiline && (key_pressed(ImGuiKey_PageUp) || key_pressed(ImGuiKey_PageDown))) {
    const float row_height = layout.galley.rows.front().height;
    const int rows = std::max(1, static_cast<int>(visible_height / std::max(1.0f, row_height)) - 1);
    vertical(key_pressed(ImGuiKey_PageUp) ? -rows : rows);
  } else if (key_pressed(ImGuiKey_Home)) {
    const std::size_t row = layout.row_of(st.caret);
    set_caret(st, ctrl || !o.multiline ? 0 : layout.shown.text_offset(layout.galley.rows[row].begin), shift);
    r.moved = true;
  } else if (key_pressed(ImGuiKey_End)) {
    set_caret(st, ctrl || !o.multiline ? text.size() : layout.row_end(layout.row_of(st.caret)), shift);
    r.moved = true;
  } else if (key_pressed(ImGuiKey_Backspace)) {
    if (selected) {
      replace(sel_min, sel_max, {});
    } else if (st.caret > 0) {
      replace(ctrl ? previous_word(text, st.caret) : previous_code_point(text, st.caret), st.caret, {});
    }
  } else if (key_pressed(ImGuiKey_Delete)) {
    if (selected) {
      replace(sel_min, sel_max, {});
    } else if (st.caret < text.size()) {
      replace(st.caret, ctrl ? next_word(text, st.caret) : next_character(text, st.caret), {});
    }
  } else if (ctrl && (key_pressed(ImGuiKey_Z) || key_pressed(ImGuiKey_Y))) {
    auto& from = key_pressed(ImGuiKey_Z) ? st.undo : st.redo;
    auto& to = key_pressed(ImGuiKey_Z) ? st.redo : st.undo;
    if (!from.empty()) {
      to.emplace_back(text, st.caret);
      text = std::move(from.back().first);
      st.caret = st.anchor = std::min(from.back().second, text.size());
      from.pop_back();
      r.moved = true;
    }
  } else if (ctrl && key_pressed(ImGuiKey_A)) {
    st.anchor = 0;
    st.caret = text.size();
  } else if (ctrl && (key_pressed(ImGuiKey_C) || key_pressed(ImGuiKey_X))) {
    if (selected && !o.password) {
      const std::string part = text.substr(sel_min, sel_max - sel_min);
      ImGui::SetClipboardText(part.c_str());
      if (key_pressed(ImGuiKey_X)) {
        replace(sel_min, sel_max, {});
      }
    }
  } else if (ctrl && key_pressed(ImGuiKey_V)) {
    if (const char* pasted = ImGui::GetClipboardText(); pasted != nullptr && *pasted != 0) {
      replace(sel_min, sel_max, pasted);
    }
  } else if (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter)) {
    if (!o.multiline) {
      r.leave = r.enter = true;
    } else if (!ctrl) {
      replace(sel_min, sel_max, "\n");  // Ctrl+Enter is the page's
    }
  } else if (ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Escape], false)) {
    r.leave = true;  // the text stays as typed
  }
  const std::string typed = take_typed();
  if (!typed.empty() && !r.leave) {
    replace(std::min(st.caret, st.anchor), std::max(st.caret, st.anchor), typed);
  }
  if (r.changed) {
    st.wanted_x = -1;
  }
  return r;
}

}  // namespace

void queue_typed_text(std::string_view utf8) {
  ContextInput& input = input_of_context();
  const int frame = ImGui::GetCurrentContext() != nullptr ? ImGui::GetFrameCount() : 0;
  if (input.typed_frame != frame) {
    input.typed.clear();
    input.typed_frame = frame;
  }
  input.typed.append(utf8);
  input.composing.clear();
}

void set_composition(std::string_view utf8) {
  input_of_context().composing.assign(utf8);
}

std::size_t next_character(std::string_view text, std::size_t at) {
  if (at >= text.size()) {
    return text.size();
  }
  const Breaks breaks(Breaks::Kind::Character, text);
  const std::int32_t next = breaks.following(at);
  return next < 0 ? next_code_point(text, at) : std::min(text.size(), static_cast<std::size_t>(next));
}

std::size_t previous_character(std::string_view text, std::size_t at) {
  if (at == 0) {
    return 0;
  }
  const Breaks breaks(Breaks::Kind::Character, text);
  const std::int32_t before = breaks.preceding(std::min(at, text.size()));
  return before < 0 ? previous_code_point(text, at) : static_cast<std::size_t>(before);
}

std::size_t previous_code_point(std::string_view text, std::size_t at) {
  at = std::min(at, text.size());
  if (at == 0) {
    return 0;
  }
  --at;
  while (at > 0 && is_utf8_continuation(text[at])) {
    --at;
  }
  return at;
}

std::size_t next_word(std::string_view text, std::size_t at) {
  const Breaks breaks(Breaks::Kind::Word, text);
  std::size_t b = at;
  while (b < text.size()) {
    const std::int32_t next = breaks.following(b);
    b = next < 0 ? text.size() : static_cast<std::size_t>(next);
    if (b >= text.size() || !space_at(text, b)) {
      break;
    }
  }
  return std::min(b, text.size());
}

std::size_t previous_word(std::string_view text, std::size_t at) {
  const Breaks breaks(Breaks::Kind::Word, text);
  std::size_t b = std::min(at, text.size());
  while (b > 0) {
    const std::int32_t before = breaks.preceding(b);
    b = before < 0 ? 0 : static_cast<std::size_t>(before);
    if (b == 0 || !space_at(text, b)) {
      break;
    }
  }
  return b;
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
    std::size_t end = 0;
    for (std::size_t n = 0; end < clean.size() && n < room; ++n) {
      end = next_code_point(clean, end);
    }
    clean.resize(end);
  }
  text.replace(from, to - from, clean);
  return from + clean.size();
}

TextEditResponse edit_text(ImGuiID id, const Rect& rect, std::string& text, const EditOptions& o) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = g.IO;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ContextInput& input = input_of_context();
  EditState& st = input.edits[id];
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

  // The text may have changed under the edit (a page clears it once it is sent).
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
    const std::string before = text;
    const std::size_t caret_before = st.caret;
    const KeyResult keys = just_activated ? KeyResult{} : handle_keys(text, st, layout, o, rect.height());
    if (keys.changed && text != before) {
      st.undo.emplace_back(before, caret_before);
      if (st.undo.size() > kUndoSteps) {
        st.undo.erase(st.undo.begin());
      }
      st.redo.clear();
    }
    if (keys.changed && o.rewrite != nullptr && *o.rewrite) {
      text = (*o.rewrite)(text);
      st.caret = st.anchor = text.size();
    }
    response.changed = text != before;
    st.follow |= keys.moved || keys.changed;
    if (keys.leave) {
      ImGui::ClearActiveID();
      response.enter_pressed = keys.enter;
    }
    if (response.changed) {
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
