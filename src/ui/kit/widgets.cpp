#include "ui/kit/widgets.h"

#include <algorithm>
#include <cmath>

#include "imgui_internal.h"
#include "imgui_stdlib.h"
#include "ui/kit/icons.h"

namespace vantor::ui {
namespace {

constexpr ImGuiID kIdSeed = 0x5641'4e54;  // "VANT": the one seed every widget id starts from

ImRect im(const Rect& r) {
  return {r.min, r.max};
}

// Pushes a font at any size: the nearest baked size, scaled, for the toolkit's own widgets.
class FontScope {
 public:
  FontScope(Family family, float size) {
    Fonts::Pick pick = current_fonts().pick(family, size);
    font_ = pick.font;
    saved_scale_ = font_->Scale;
    font_->Scale = pick.scale;
    ImGui::PushFont(font_);
  }
  ~FontScope() {
    ImGui::PopFont();
    font_->Scale = saved_scale_;
  }
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;

 private:
  ImFont* font_ = nullptr;
  float saved_scale_ = 1;
};

std::string& pending_text_focus() {
  static std::string id;  // the window's thread only
  return id;
}

std::size_t utf8_length(std::string_view s) {
  return static_cast<std::size_t>(std::ranges::count_if(s, [](char c) { return (c & 0xC0) != 0x80; }));
}
// Byte offset of the character with the given index (or the end).
std::size_t utf8_offset(std::string_view s, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((s[i] & 0xC0) != 0x80) {
      if (seen == index) {
        return i;
      }
      ++seen;
    }
  }
  return s.size();
}

struct LimitData {
  int limit = 0;
};
// Keeps a text edit within its character limit: what an edit (typing or pasting) put in
// beyond the limit, just before the cursor, is taken out again.
int limit_callback(ImGuiInputTextCallbackData* data) {
  const auto* limit = static_cast<const LimitData*>(data->UserData);
  if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit || limit == nullptr || limit->limit <= 0) {
    return 0;
  }
  const std::string_view text(data->Buf, static_cast<std::size_t>(data->BufTextLen));
  const std::size_t length = utf8_length(text);
  if (length <= static_cast<std::size_t>(limit->limit)) {
    return 0;
  }
  const std::size_t excess = length - static_cast<std::size_t>(limit->limit);
  const std::size_t cursor_chars = utf8_length(text.substr(0, static_cast<std::size_t>(data->CursorPos)));
  const std::size_t from_chars = cursor_chars >= excess ? cursor_chars - excess : 0;
  const std::size_t from = utf8_offset(text, from_chars);
  const std::size_t to = cursor_chars >= excess ? static_cast<std::size_t>(data->CursorPos) : utf8_offset(text, excess);
  data->DeleteChars(static_cast<int>(from), static_cast<int>(to - from));
  return 0;
}

bool enter_pressed() {
  const ImGuiIO& io = ImGui::GetIO();
  return ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Enter], false) ||
         ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_KeyPadEnter], false);
}

// The toolkit text edit both text fields build on: no frame or margin of its own, the id
// derived from the caller's text, the font at the caller's size.
TextEditResponse text_edit(const Rect& inner, std::string_view id_text, std::string& text, ImGuiInputTextFlags flags,
                           Family family, float size, std::string_view hint, int char_limit) {
  const ImGuiID base = widget_id("edit", id_text);
  ImGui::PushOverrideID(base);
  const ImGuiID edit_id = ImGui::GetID("##edit");
  FontScope font(family, size);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {0, std::max(0.0f, (inner.height() - ImGui::GetFontSize()) / 2)});
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, hint_colour());
  ImGui::SetCursorScreenPos(inner.min);
  ImGui::SetNextItemWidth(inner.width());
  std::string& pending = pending_text_focus();
  if (!pending.empty() && pending == id_text && ImGui::GetActiveID() != edit_id) {
    ImGui::SetKeyboardFocusHere(0);
    pending.clear();
  }
  LimitData limit{char_limit};
  const std::string hint_text(hint);
  TextEditResponse response;
  response.changed = ImGui::InputTextWithHint("##edit", hint_text.c_str(), &text,
                                              flags | (char_limit > 0 ? ImGuiInputTextFlags_CallbackEdit : 0),
                                              char_limit > 0 ? limit_callback : nullptr, &limit);
  response.gained_focus = ImGui::IsItemActivated();
  response.lost_focus = ImGui::IsItemDeactivated();
  response.has_focus = ImGui::IsItemActive();
  response.enter_pressed = response.lost_focus && enter_pressed();
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar(2);
  ImGui::PopID();
  return response;
}

}  // namespace

ImGuiID widget_id(std::string_view prefix, std::string_view text) {
  const ImGuiID kind = ImHashStr(prefix.data(), prefix.size(), kIdSeed);
  return ImHashStr(text.data(), text.size(), kind);
}

bool has_keyboard_focus(ImGuiID id) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  return (g.NavId == id && !g.NavDisableHighlight) || g.ActiveId == id;
}

void request_text_focus(std::string_view id_text) {
  pending_text_focus() = std::string(id_text);
}

ImGuiID text_field_id(std::string_view id_text) {
  // What ImGui::GetID("##edit") gives inside text_edit's PushOverrideID.
  return ImHashStr("##edit", 0, widget_id("edit", id_text));
}

void outline_rect(ImDrawList* list, const Rect& rect, Colour colour) {
  // A 1 px line inside the edge: the stroke's centre runs half a pixel in.
  list->AddRect({rect.min.x + 0.5f, rect.min.y + 0.5f}, {rect.max.x - 0.5f, rect.max.y - 0.5f}, faded(colour), 0, 0,
                1.0f);
}

void dashed_rect(ImDrawList* list, const Rect& rect, Colour colour, float dash, float gap) {
  if (dash <= 0) {
    return;
  }
  const Colour paint = faded(colour);
  const ImVec2 corners[] = {rect.min, {rect.max.x, rect.min.y}, rect.max, {rect.min.x, rect.max.y}};
  for (int edge = 0; edge < 4; ++edge) {
    const ImVec2 a = corners[edge];
    const ImVec2 b = corners[(edge + 1) % 4];
    const float length = std::hypot(b.x - a.x, b.y - a.y);
    if (length <= 0) {
      continue;
    }
    const ImVec2 dir{(b.x - a.x) / length, (b.y - a.y) / length};
    for (float t = 0; t < length; t += dash + std::max(gap, 0.0f)) {
      const float end = std::min(t + dash, length);
      list->AddLine({a.x + dir.x * t, a.y + dir.y * t}, {a.x + dir.x * end, a.y + dir.y * end}, paint, 1.0f);
      if (gap <= 0 && dash <= 0) {
        break;
      }
    }
  }
}

bool button(const Rect& rect, std::string_view id_text, std::string_view label, ButtonStyle style) {
  const ImGuiID id = widget_id("btn", id_text);
  const ImRect bb = im(rect);
  const bool enabled = style.look != ButtonStyle::kDisabled;
  bool hovered = false;
  bool clicked = false;
  if (ImGui::ItemAdd(bb, id, nullptr, enabled ? 0 : ImGuiItemFlags_Disabled)) {
    if (enabled) {
      bool held = false;
      clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    }
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  Colour label_colour = 0;
  switch (style.look) {
    case ButtonStyle::kPrimary: {
      const Colour fill = opaque(hovered ? palette::kAccentHover : palette::kAccent);
      list->AddRectFilled(rect.min, rect.max, faded(fill));
      outline_rect(list, rect, fill);
      label_colour = opaque(palette::kField);
      break;
    }
    case ButtonStyle::kSecondary: {
      list->AddRectFilled(rect.min, rect.max, faded(colour_with_alpha(palette::kField, 153)));
      if (hovered) {
        list->AddRectFilled(rect.min, rect.max, faded(text_colour(10)));
      }
      outline_rect(list, rect, text_colour(hovered ? 176 : style.size > 13 ? 128 : 77));
      label_colour = text_colour(255);
      break;
    }
    default:
      outline_rect(list, rect, text_colour(51));
      label_colour = opaque(palette::kMuted);
      break;
  }
  const ImVec2 c = rect.centre();
  paint_text_at({list, &current_fonts()}, c.x - style.letter_spacing / 2, c.y, {HAlign::Centre, VAlign::Centre}, label,
                style.size, Family::Semi, label_colour, style.letter_spacing);
  if (enabled && has_keyboard_focus(id)) {
    outline_rect(list, rect.grown(3), focus_colour());
  }
  if (enabled && hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return clicked && enabled;
}

float button_width(std::string_view label, ButtonStyle style) {
  const Galley galley =
      layout_text(current_fonts(), label, style.size, Family::Semi, 0, style.letter_spacing, false, 0, std::nullopt);
  return galley.size.x + style.letter_spacing + 36;
}

bool link_button(float x, float y, Anchor anchor, std::string_view id_text, std::string_view label, float size,
                 Family family, Colour colour, float letter_spacing) {
  const Fonts& fonts = current_fonts();
  Galley galley = layout_text(fonts, label, size, family, colour, letter_spacing, false, 0, std::nullopt);
  const float w = galley.size.x;
  const float h = galley.size.y;
  const float left = x - (anchor.h == HAlign::Centre ? w / 2 : anchor.h == HAlign::Right ? w : 0);
  const float top = y - (anchor.v == VAlign::Centre ? h / 2 : anchor.v == VAlign::Bottom ? h : 0);
  const Rect text_rect{{left, top}, {left + w, top + h}};
  const ImGuiID id = widget_id("link", id_text);
  const ImRect bb = im(text_rect.grown(3));
  bool hovered = false;
  bool clicked = false;
  if (ImGui::ItemAdd(bb, id)) {
    bool held = false;
    clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  }
  const Colour shown = hovered ? text_colour(255) : colour;
  if (hovered) {
    galley = layout_text(fonts, label, size, family, shown, letter_spacing, false, 0, std::nullopt);
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  paint_galley({list, &fonts}, text_rect.min, galley, shown);
  const float underline_top = text_rect.max.y - std::round(0.16f * h) + (letter_spacing > 0 ? 3.0f : 0.0f);
  list->AddRectFilled({text_rect.min.x, underline_top}, {text_rect.max.x - letter_spacing, underline_top + 1},
                      faded(shown));
  if (has_keyboard_focus(id)) {
    outline_rect(list, text_rect.grown(4), focus_colour());
  }
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return clicked;
}

CheckboxResult checkbox(float x, float y, std::string_view label, bool ticked, std::string_view id_text) {
  const Fonts& fonts = current_fonts();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const Galley galley =
      layout_text(fonts, label, 13, Family::Regular, opaque(palette::kLightGrey), 0, false, 0, std::nullopt);
  const float width = galley.size.x + 23;
  const Rect sensed{{x, y}, {x + width, y + galley.size.y}};
  const ImGuiID id = widget_id("check", id_text);
  bool hovered = false;
  bool clicked = false;
  if (ImGui::ItemAdd(im(sensed), id)) {
    bool held = false;
    clicked = ImGui::ButtonBehavior(im(sensed), id, &hovered, &held);
  }
  paint_galley({list, &fonts}, {x + 23, y}, galley, opaque(palette::kLightGrey));
  const float box_top = y + galley.size.y / 2 - 7.5f;
  const Rect box{{x, box_top}, {x + 15, box_top + 15}};
  if (ticked) {
    list->AddRectFilled(box.min, box.max, faded(opaque(palette::kAccent)), 2);
    icons::draw_icon(list, box.grown(-1), icons::ICON_CHECK, opaque(palette::kField), 3.2f);
  } else {
    list->AddRectFilled(box.min, box.max, faded(opaque(palette::kWhite)), 2);
    list->AddRect({box.min.x + 0.5f, box.min.y + 0.5f}, {box.max.x - 0.5f, box.max.y - 0.5f},
                  faded(opaque(palette::kBoxBorder)), 2, 0, 1);
  }
  if (has_keyboard_focus(id)) {
    outline_rect(list, sensed.grown(3), focus_colour());
  }
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return {clicked, width};
}

TextEditResponse text_field(const Rect& rect, std::string_view id_text, std::string& text, bool password, float size,
                            float inset, std::optional<Colour> border, std::string_view hint, int char_limit) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(rect.min, rect.max, faded(field_fill()));
  const Rect inner{{rect.min.x + inset, rect.min.y + 1}, {rect.max.x - inset, rect.max.y - 1}};
  ImGui::PushStyleColor(ImGuiCol_Text, text_colour(255));
  TextEditResponse response = text_edit(inner, id_text, text, password ? ImGuiInputTextFlags_Password : 0,
                                        Family::Regular, size, hint, char_limit);
  ImGui::PopStyleColor();
  const Colour edge = border ? *border : response.has_focus ? opaque(palette::kAccent) : field_border();
  outline_rect(list, rect, edge);
  return response;
}

TextEditResponse text_area(const Rect& rect, std::string_view id_text, std::string& text, float size,
                           std::string_view hint, int char_limit) {
  ImGui::PushOverrideID(widget_id("edit", id_text));
  TextEditResponse response;
  {
    FontScope font(Family::Regular, size);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, text_colour(255));
    ImGui::SetCursorScreenPos(rect.min);
    const ImGuiID edit_id = ImGui::GetID("##edit");
    std::string& pending = pending_text_focus();
    if (!pending.empty() && pending == id_text && ImGui::GetActiveID() != edit_id) {
      ImGui::SetKeyboardFocusHere(0);
      pending.clear();
    }
    LimitData limit{char_limit};
    response.changed = ImGui::InputTextMultiline("##edit", &text, {rect.width(), rect.height()},
                                                 char_limit > 0 ? ImGuiInputTextFlags_CallbackEdit : 0,
                                                 char_limit > 0 ? limit_callback : nullptr, &limit);
    response.gained_focus = ImGui::IsItemActivated();
    response.lost_focus = ImGui::IsItemDeactivated();
    response.has_focus = ImGui::IsItemActive();
    response.enter_pressed = response.lost_focus && enter_pressed();
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(2);
  }
  ImGui::PopID();
  if (text.empty() && !hint.empty()) {
    const Fonts& fonts = current_fonts();
    const Galley galley = layout_text(fonts, hint, size, Family::Regular, hint_colour(), 0, true, rect.width(), {});
    paint_galley({ImGui::GetWindowDrawList(), &fonts}, rect.min, galley, hint_colour());
  }
  return response;
}

TextEditResponse code_text_edit(const Rect& rect, std::string_view id_text, std::string& code, std::string_view hint,
                                float size, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  // The toolkit edit handles the keys; its own text is invisible, because the code is drawn
  // with letter spacing the toolkit cannot do.
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, IM_COL32(0, 0, 0, 0));
  TextEditResponse response = text_edit(rect, id_text, code, 0, Family::Mono, size, "", 0);
  ImGui::PopStyleColor(2);
  const bool empty = code.empty();
  const Colour colour = empty ? hint_colour() : text_colour(255);
  const Fonts& fonts = current_fonts();
  const Galley galley =
      layout_text(fonts, empty ? hint : std::string_view(code), size, Family::Mono, colour, 3, false, 0, std::nullopt);
  const float top = rect.min.y + (rect.height() - galley.size.y) / 2;
  ImDrawList* list = ImGui::GetWindowDrawList();
  paint_galley({list, &fonts}, {rect.min.x, top}, galley, colour);
  if (response.has_focus) {
    const float caret = rect.min.x + (empty ? 0 : galley.size.x);
    list->AddLine({caret, top}, {caret, top + galley.size.y}, faded(opaque(palette::kAccent)), 1.5f);
  }
  ImGui::EndDisabled();
  return response;
}

PathEditorIntent path_editor(PathEditorState state, const Rect& rect, const Rect& button_rect,
                             std::string_view path_text, bool error, bool moves) {
  constexpr ButtonStyle kStyle{12, 2.5f, ButtonStyle::kSecondary};
  PathEditorIntent intent;
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (!state.path_edit || state.path_edit_moves != moves) {
    list->AddRectFilled(rect.min, rect.max, faded(field_fill()));
    outline_rect(list, rect, error ? opaque(palette::kError) : field_border());
    const float icon_top = rect.centre().y - 8;
    icons::draw_icon(list, Rect::from_size(rect.min.x + 13, icon_top, 16, 16), icons::ICON_FOLDER,
                     opaque(palette::kMuted), 1.6f);
    const Fonts& fonts = current_fonts();
    const Galley galley =
        layout_text_elided(fonts, path_text, 14, Family::Regular, text_colour(255), 0, rect.width() - 51);
    paint_galley({list, &fonts}, {rect.min.x + 39, rect.centre().y - galley.size.y / 2}, galley, text_colour(255));
    const char* label = moves ? "MOVE" : "CHANGE";
    if (button(button_rect, label, label, kStyle)) {
      intent.kind = PathEditorIntent::Kind::Pick;
    }
    return intent;
  }
  std::string& text = *state.path_edit;
  const ImGuiID edit_id = [] {
    ImGui::PushOverrideID(widget_id("edit", "pathedit"));
    const ImGuiID id = ImGui::GetID("##edit");
    ImGui::PopID();
    return id;
  }();
  if (ImGui::GetActiveID() != edit_id) {
    request_text_focus("pathedit");  // the open editor keeps the keyboard
  }
  const TextEditResponse response =
      text_field(rect, "pathedit", text, false, 14, 12, std::nullopt, "A full path, like C:\\Games\\Vantor", 400);
  state.path_edit_moves = moves;
  const bool ok = button(button_rect, "path-ok", "OK", kStyle);
  if (ok || response.enter_pressed) {
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    intent.kind = PathEditorIntent::Kind::Apply;
    intent.path = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  }
  return intent;
}

void popup_frame_ui(std::string_view text) {
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void combo_popup(std::string_view id_text, std::string_view preview, float max_height,
                 const std::function<void()>& content) {
  ImGui::PushOverrideID(widget_id("combo", id_text));
  ImGui::SetNextWindowSizeConstraints({0, 0}, {FLT_MAX, max_height});
  const std::string preview_text(preview);
  if (ImGui::BeginCombo("##combo", preview_text.c_str())) {
    content();
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

std::optional<InviteAnswer> invite_answer_menu(bool busy, std::uint64_t invite_id) {
  std::optional<InviteAnswer> answer;
  ImGui::BeginDisabled(busy);
  if (ImGui::Button("ACCEPT")) {
    answer = InviteAnswer{invite_id, true};
  }
  if (ImGui::Button("DECLINE")) {
    answer = InviteAnswer{invite_id, false};
  }
  ImGui::EndDisabled();
  return busy ? std::nullopt : answer;
}

}  // namespace vantor::ui
