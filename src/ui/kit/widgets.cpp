#include "ui/kit/widgets.h"

#include <algorithm>
#include <cmath>

#include "base/player_texts.h"
#include "imgui_internal.h"
#include "ui/kit/context_state.h"
#include "ui/kit/icons.h"
#include "ui/kit/item_text.h"
#include "ui/kit/text_edit.h"

namespace vantor::ui {
namespace {

constexpr ImGuiID kIdSeed = 0x5641'4e54;  // "VANT": the one seed every widget id starts from

ImRect im(const Rect& r) {
  return {r.min, r.max};
}

// Painted edges land on whole pixels: a rectangle placed at a half pixel would blur its
// outline over two rows.
Rect snapped(const Rect& r) {
  return {{std::round(r.min.x), std::round(r.min.y)}, {std::round(r.max.x), std::round(r.max.y)}};
}

// The text edit that takes the keyboard when it is next drawn (0: none), in the current
// toolkit context.
struct PendingTextFocus {
  ImGuiID id = 0;
};
ImGuiID& pending_text_focus() {
  return context_state<PendingTextFocus>().id;
}

struct ChainLink {
  ImGuiID id = 0;
  Rect rect;
  bool text_edit = false;
  FocusGroup group = FocusGroup::Content;
  ImGuiWindow* window = nullptr;
};
struct Chain {
  ImGuiContext* context = nullptr;
  int frame = -1;
  std::vector<ChainLink> links;
};
Chain& chain_of_frame() {
  static Chain chain;
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (chain.context != g || chain.frame != g->FrameCount) {
    chain.context = ImGui::GetCurrentContext();
    chain.frame = g->FrameCount;
    chain.links.clear();
  }
  return chain;
}

// Reading order: by group; within one, rows from the top (widgets whose middles lie within
// half a height of a row's first widget share its row), each row from the left.
std::vector<ChainLink> in_reading_order(std::vector<ChainLink> links) {
  std::ranges::stable_sort(links, [](const ChainLink& a, const ChainLink& b) {
    if (a.group != b.group) {
      return a.group < b.group;
    }
    return a.rect.centre().y < b.rect.centre().y;
  });
  for (std::size_t start = 0; start < links.size();) {
    const ChainLink& first = links[start];
    std::size_t end = start + 1;
    while (end < links.size() && links[end].group == first.group &&
           links[end].rect.centre().y - first.rect.centre().y <= first.rect.height() / 2) {
      ++end;
    }
    std::stable_sort(links.begin() + static_cast<std::ptrdiff_t>(start),
                     links.begin() + static_cast<std::ptrdiff_t>(end),
                     [](const ChainLink& a, const ChainLink& b) { return a.rect.min.x < b.rect.min.x; });
    start = end;
  }
  return links;
}

// How far the widest focus ring the kit or a view paints lies outside its control (a link's):
// scrolling shows this much round a control, so that its ring is never cut at a region's edge.
constexpr float kFocusRingReach = 4;

// The scroll change along one axis that shows [lo, hi] inside [view_lo, view_hi]: none when it
// is shown already, else just enough; a span longer than the view shows its start.
float reveal_span(float lo, float hi, float view_lo, float view_hi) {
  if (lo < view_lo) {
    return lo - view_lo;
  }
  if (hi > view_hi) {
    return std::min(hi - view_hi, lo - view_lo);
  }
  return 0;
}

// Scrolls the window holding a control that the keyboard reached, and each child window round
// it in turn, just enough that the control shows whole with its focus ring; from the next frame
// on. Written here rather than with the toolkit's ScrollToRect, which counts a rect a pixel
// past the window's edge, or under its clipped padding, as visible and adds the item spacing.
// The launcher's regions scroll only up and down.
void scroll_focus_into_view(ImGuiWindow* window, const Rect& control) {
  Rect shown = control.grown(kFocusRingReach);
  for (; window != nullptr; window = window->ParentWindow) {
    const ImRect& view = window->InnerClipRect;
    const float want = reveal_span(shown.min.y, shown.max.y, view.Min.y, view.Max.y);
    const float scroll = std::clamp(window->Scroll.y + want, 0.0f, window->ScrollMax.y);
    const float moved = scroll - window->Scroll.y;
    if (moved != 0) {
      ImGui::SetScrollY(window, scroll);
      shown.min.y -= moved;
      shown.max.y -= moved;
    }
    if ((window->Flags & ImGuiWindowFlags_ChildWindow) == 0) {
      return;
    }
  }
}

// "A full path, like /home/ann/Games/Vantor": under the player's own home folder.
const std::string& path_hint() {
  static const std::string hint = "A full path, like " + example_install_path();
  return hint;
}

// Whether a text edit takes the keyboard in this frame: it is the pending focus and can.
bool take_pending_focus(ImGuiID edit_id) {
  ImGuiID& pending = pending_text_focus();
  if (pending != edit_id || item_disabled()) {
    return false;
  }
  pending = 0;  // an edit that has the keyboard already has what was asked
  return ImGui::GetActiveID() != edit_id;
}

bool enter_pressed() {
  const ImGuiIO& io = ImGui::GetIO();
  return ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Enter], false) ||
         ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_KeyPadEnter], false);
}

// The text edit both text fields build on: no frame or margin of its own, the id derived from
// the caller's text, the font at the caller's size.
TextEditResponse text_edit(const Rect& inner, std::string_view id_text, std::string& text, EditOptions options) {
  const ImGuiID edit_id = text_field_id(id_text);
  options.take_focus = take_pending_focus(edit_id);
  const TextEditResponse response = edit_text(edit_id, inner, text, options);
  if (!item_disabled()) {
    join_focus_chain(edit_id, inner, true);
  }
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
  pending_text_focus() = text_field_id(id_text);
}

void join_focus_chain(ImGuiID id, const Rect& rect, bool text_edit, FocusGroup group) {
  chain_of_frame().links.push_back({id, rect, text_edit, group, ImGui::GetCurrentWindow()});
}

std::vector<ImGuiID> focus_chain() {
  std::vector<ImGuiID> ids;
  for (const ChainLink& link : in_reading_order(chain_of_frame().links)) {
    ids.push_back(link.id);
  }
  return ids;
}

void move_keyboard_focus(bool backwards) {
  const std::vector<ChainLink> links = in_reading_order(chain_of_frame().links);
  if (links.empty()) {
    return;
  }
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiID pending = pending_text_focus();
  const ImGuiID current = pending != 0 ? pending : g.ActiveId != 0 ? g.ActiveId : !g.NavDisableHighlight ? g.NavId : 0;
  const auto at = std::ranges::find(links, current, &ChainLink::id);
  const auto n = static_cast<std::ptrdiff_t>(links.size());
  std::ptrdiff_t next = 0;
  if (at == links.end()) {
    next = backwards ? n - 1 : 0;
  } else {
    next = ((at - links.begin()) + (backwards ? n - 1 : 1)) % n;
  }
  const ChainLink& target = links[static_cast<std::size_t>(next)];
  scroll_focus_into_view(target.window, target.rect);
  ImGui::ClearActiveID();
  pending_text_focus() = 0;
  if (target.text_edit) {
    pending_text_focus() = target.id;
    ImGuiContext& gm = *ImGui::GetCurrentContext();
    gm.NavDisableHighlight = true;
    return;
  }
  if (target.window != nullptr) {
    ImGui::SetFocusID(target.id, target.window);
  }
  ImGuiContext& gm = *ImGui::GetCurrentContext();
  gm.NavId = target.id;
  gm.NavDisableHighlight = false;
  gm.NavDisableMouseHover = true;
}

void give_keyboard_focus(ImGuiID id) {
  for (const ChainLink& link : chain_of_frame().links) {
    if (link.id != id) {
      continue;
    }
    if (link.text_edit) {
      pending_text_focus() = id;
      return;
    }
    ImGui::ClearActiveID();
    if (link.window != nullptr) {
      ImGui::SetFocusID(id, link.window);
    }
    ImGuiContext& g = *ImGui::GetCurrentContext();
    g.NavId = id;
    g.NavDisableHighlight = false;
    return;
  }
}

bool activated_with_enter(ImGuiID id) {
  const ImGuiIO& io = ImGui::GetIO();
  return ImGui::GetActiveID() == 0 && has_keyboard_focus(id) && enter_pressed() && !io.KeyCtrl && !io.KeyAlt &&
         !io.KeyShift && !io.KeySuper;
}

Sensed sense_area(const Rect& rect, ImGuiID id, SenseKeys keys, ImGuiButtonFlags flags) {
  Sensed s;
  const ImRect bb = im(rect);
  // The toolkit drops its active control at the next frame unless the control's id is kept
  // alive in every frame it is drawn; its own id function does that, and the kit's ids are
  // made without it. Without this a press held over more than one frame is forgotten before
  // the release, and a drag stops after its first step. Kept alive before the clipping test,
  // so a control scrolled away while held still takes its release.
  ImGui::KeepAliveID(id);
  s.shown = ImGui::ItemAdd(bb, id);
  if (s.shown) {
    // The toolkit forgets which button held the area once it lets go, in the release's frame.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const bool held_by_secondary = g.ActiveId == id && g.ActiveIdSource == ImGuiInputSource_Mouse &&
                                   g.ActiveIdMouseButton == ImGuiMouseButton_Right;
    const bool clicked = ImGui::ButtonBehavior(bb, id, &s.hovered, &s.held, flags);
    (held_by_secondary ? s.secondary_clicked : s.clicked) = clicked;
    if (keys == SenseKeys::PointerAndEnter) {
      s.clicked |= activated_with_enter(id);
    }
  }
  return s;
}

bool place_disabled_area(const Rect& rect, ImGuiID id) {
  return ImGui::ItemAdd(im(rect), id, nullptr, ImGuiItemFlags_Disabled);
}

ImGuiID text_field_id(std::string_view id_text) {
  // What ImGui::GetID("##edit") gives inside text_edit's PushOverrideID.
  return ImHashStr("##edit", 0, widget_id("edit", id_text));
}

int slider_keys(ImGuiID id, const Rect& area, bool enabled) {
  if (!enabled || item_disabled()) {
    return 0;
  }
  join_focus_chain(id, area, false);
  if (!has_keyboard_focus(id)) {
    return 0;
  }
  outline_rect(ImGui::GetWindowDrawList(), area.grown(2), focus_colour());
  const int steps = (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow)) ? 1 : 0) -
                    (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow)) ? 1 : 0);
  if (steps != 0) {
    ImGui::NavMoveRequestCancel();  // the arrows move the knob, not the keyboard focus
  }
  return steps;
}

Rect take_row(float w, float h) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy({w, std::max(h, 0.0f)});
  return {at, {at.x + w, at.y + h}};
}

bool item_disabled() {
  return (ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
}

void fill_rect(ImDrawList* list, const Rect& rect, Colour colour) {
  list->AddRectFilled(rect.min, rect.max, faded(colour));
}

void fill_rect(const Rect& rect, Colour colour) {
  fill_rect(ImGui::GetWindowDrawList(), rect, colour);
}

void outline_rect(ImDrawList* list, const Rect& edges, Colour colour) {
  // A 1 px line on the first pixel inside each edge, as four filled bars that don't overlap:
  // a stroked path would straddle two pixel rows at half contrast each.
  const Colour paint = faded(colour);
  const Rect rect = snapped(edges);
  const ImVec2 a = rect.min;
  const ImVec2 b = rect.max;
  if (b.x - a.x <= 0 || b.y - a.y <= 0) {
    return;
  }
  list->AddRectFilled(a, {b.x, std::min(a.y + 1, b.y)}, paint);
  if (b.y - a.y > 1) {
    list->AddRectFilled({a.x, b.y - 1}, b, paint);
  }
  if (b.y - a.y > 2) {
    list->AddRectFilled({a.x, a.y + 1}, {std::min(a.x + 1, b.x), b.y - 1}, paint);
    if (b.x - a.x > 1) {
      list->AddRectFilled({b.x - 1, a.y + 1}, {b.x, b.y - 1}, paint);
    }
  }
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

bool button(const Rect& placed, std::string_view id_text, std::string_view label, ButtonStyle style) {
  const Rect rect = snapped(placed);
  const ImGuiID id = widget_id("btn", id_text);
  const bool enabled = style.look != ButtonStyle::kDisabled;
  bool hovered = false;
  bool clicked = false;
  if (enabled) {
    const Sensed hit = sense_area(rect, id, SenseKeys::PointerAndEnter);
    hovered = hit.hovered;
    clicked = hit.clicked;
  } else {
    place_disabled_area(rect, id);
  }
  if (enabled && !item_disabled()) {
    join_focus_chain(id, rect, false);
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
  const Sensed hit = sense_area(text_rect.grown(3), id, SenseKeys::PointerAndEnter);
  const bool hovered = hit.hovered;
  const bool clicked = hit.clicked;
  if (!item_disabled()) {
    join_focus_chain(id, text_rect, false);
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
  const Sensed hit = sense_area(sensed, id, SenseKeys::PointerAndEnter);
  const bool hovered = hit.hovered;
  const bool clicked = hit.clicked;
  if (!item_disabled()) {
    join_focus_chain(id, sensed, false);
  }
  paint_galley({list, &fonts}, {x + 23, y}, galley, opaque(palette::kLightGrey));
  const float box_top = y + galley.size.y / 2 - 7.5f;
  const Rect box{{x, box_top}, {x + 15, box_top + 15}};
  if (ticked) {
    list->AddRectFilled(box.min, box.max, faded(opaque(palette::kAccent)), 2);
    icons::draw_icon(list, box.grown(-1), icons::ICON_CHECK, opaque(palette::kField), 3.2f);
  } else {
    list->AddRectFilled(box.min, box.max, faded(opaque(palette::kWhite)), 2);
    // The toolkit's stroke already runs half a pixel inside the rectangle it is given.
    list->AddRect(box.min, box.max, faded(opaque(palette::kBoxBorder)), 2, 0, 1);
  }
  if (has_keyboard_focus(id)) {
    outline_rect(list, sensed.grown(3), focus_colour());
  }
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return {clicked, width};
}

TextEditResponse text_field(const Rect& placed, std::string_view id_text, std::string& text, bool password, float size,
                            float inset, std::optional<Colour> border, std::string_view hint, int char_limit) {
  const Rect rect = snapped(placed);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(rect.min, rect.max, faded(field_fill()));
  const Rect inner{{rect.min.x + inset, rect.min.y + 1}, {rect.max.x - inset, rect.max.y - 1}};
  ImGui::PushStyleColor(ImGuiCol_Text, text_colour(255));
  TextEditResponse response = text_edit(
      inner, id_text, text,
      {.family = Family::Regular, .size = size, .password = password, .char_limit = char_limit, .hint = hint});
  ImGui::PopStyleColor();
  const Colour edge = border ? *border : response.has_focus ? opaque(palette::kAccent) : field_border();
  outline_rect(list, rect, edge);
  return response;
}

TextEditResponse text_area(const Rect& rect, std::string_view id_text, std::string& text, float size,
                           std::string_view hint, int char_limit) {
  ImGui::PushStyleColor(ImGuiCol_Text, text_colour(255));
  const TextEditResponse response = text_edit(
      rect, id_text, text, {.family = Family::Regular, .size = size, .multiline = true, .char_limit = char_limit});
  ImGui::PopStyleColor();
  if (text.empty() && !hint.empty()) {
    const Fonts& fonts = current_fonts();
    const Galley galley = layout_text(fonts, hint, size, Family::Regular, hint_colour(), 0, true, rect.width(), {});
    paint_galley({ImGui::GetWindowDrawList(), &fonts}, rect.min, galley, hint_colour());
  }
  return response;
}

TextEditResponse code_text_edit(const Rect& rect, std::string_view id_text, std::string& code, std::string_view hint,
                                float size, bool enabled, const TextRewrite& rewrite) {
  ImGui::BeginDisabled(!enabled);
  // The toolkit edit handles the keys; its own text is invisible, because the code is drawn
  // with letter spacing the toolkit cannot do.
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, IM_COL32(0, 0, 0, 0));
  TextEditResponse response =
      text_edit(rect, id_text, code, {.family = Family::Mono, .size = size, .secret = true, .rewrite = &rewrite});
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

// A whole folder path in a tooltip wraps at this width, well inside the window.
constexpr float kWholePathWrap = 560;

PathEditorIntent path_editor(PathEditorState state, const Rect& placed, const Rect& button_rect,
                             std::string_view path_text, bool error, bool moves) {
  const Rect rect = snapped(placed);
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
    // A folder too long for the box loses its middle, never its end (the folder's own name), and
    // shows whole while the pointer is over it.
    const float room = rect.width() - 51;
    Galley galley = layout_text(fonts, path_text, 14, Family::Regular, text_colour(255), 0, false, 0, std::nullopt);
    if (galley.size.x > room) {
      galley =
          layout_text_middle_elided(fonts, path_text, 14, Family::Regular, text_colour(255), room, galley.size.y, 1);
      const ImRect box(rect.min, rect.max);
      const ImGuiID id = widget_id("path", "whole");
      if (ImGui::ItemAdd(box, id) && ImGui::ItemHoverable(box, id)) tooltip_for(rect, path_text, kWholePathWrap);
    }
    paint_galley({list, &fonts}, {rect.min.x + 39, rect.centre().y - galley.size.y / 2}, galley, text_colour(255));
    const char* label = moves ? "MOVE" : "CHANGE";
    if (button(button_rect, label, label, kStyle)) {
      intent.kind = PathEditorIntent::Kind::Pick;
    }
    return intent;
  }
  std::string& text = *state.path_edit;
  // The open editor keeps the keyboard, taking it back once nothing else holds it: a press on
  // OK keeps OK active until its release.
  if (ImGui::GetActiveID() == 0) {
    request_text_focus("pathedit");
  }
  const TextEditResponse response = text_field(rect, "pathedit", text, false, 14, 12, std::nullopt, path_hint(), 400);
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

void tooltip_for(const Rect& control, std::string_view text, std::optional<float> wrap_width) {
  const ImVec2 padding = kTooltipPadding;
  const Galley galley = item_galley(text, std::nullopt, wrap_width);
  const ImVec2 text_size{std::ceil(galley.size.x), std::ceil(galley.size.y)};
  const float border = ImGui::GetStyle().PopupBorderSize;
  const ImVec2 size{text_size.x + 2 * (padding.x + border), text_size.y + 2 * (padding.y + border)};
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Below the control, else above it; centred on it, but never past the window's edges.
  float x = control.centre().x - size.x / 2;
  x = std::clamp(x, kTooltipGap, std::max(kTooltipGap, display.x - kTooltipGap - size.x));
  float y = control.max.y + kTooltipGap;
  if (y + size.y > display.y - kTooltipGap) {
    y = control.min.y - kTooltipGap - size.y;
  }
  ImGui::SetNextWindowPos({std::round(x), std::round(y)});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::BeginTooltip();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(text_size);
  paint_galley(window_painter(), at, galley, item_text_colour());
  ImGui::EndTooltip();
  ImGui::PopStyleVar();
}

void combo_popup(std::string_view id_text, std::string_view preview, float max_height,
                 const std::function<void()>& content) {
  // The closed frame's preview is painted here rather than by the toolkit, on the frame the
  // toolkit draws: where it starts, and up to the arrow at its right end.
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float text_right = at.x + ImGui::CalcItemWidth() - ImGui::GetFrameHeight();
  ImGui::PushOverrideID(widget_id("combo", id_text));
  // Tab reaches the closed box like every other control; Space opens it.
  const ImGuiID id = ImGui::GetID("##combo");
  const Rect box{at, {at.x + ImGui::CalcItemWidth(), at.y + ImGui::GetFrameHeight()}};
  if (!item_disabled()) {
    join_focus_chain(id, box, false);
  }
  ImGui::SetNextWindowSizeConstraints({0, 0}, {FLT_MAX, max_height});
  if (ImGui::BeginCombo("##combo", nullptr)) {
    content();
    ImGui::EndCombo();
  }
  if (has_keyboard_focus(id)) {
    outline_rect(ImGui::GetWindowDrawList(), box.grown(2), focus_colour());
  }
  ImGui::PopID();
  const ImVec2 text_at{at.x + style.FramePadding.x, at.y + style.FramePadding.y};
  const Galley shown =
      layout_text_elided(current_fonts(), preview, ImGui::GetFontSize(), Family::Regular, item_text_colour(), 0,
                         std::max(text_right - text_at.x - style.FramePadding.x, 0.0f));
  paint_galley({list, &current_fonts()}, text_at, shown, item_text_colour());
}

}  // namespace vantor::ui
