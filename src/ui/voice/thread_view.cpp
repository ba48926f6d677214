/*
 * Draws the model from build_thread_view inside a child window of its own. It shows a centred link
 * for older messages or a wrapped empty line, then each message's header and wrapped body. DELETE
 * and REPORT links are painted at the body's right edge only while that body row is hovered.
 * Clicks are written into a ThreadRequests that voice_thread_view returns. The drawing itself
 * changes no state. The child is keyed by channel id and is pinned to the bottom when it already
 * sat there before this frame's content was drawn.
 */
#include "ui/voice/thread_view.h"

#include <string>

#include "imgui_internal.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/voice/layout.h"

namespace vantor::ui::voice {

namespace {

constexpr float kLinkRoom = 110;  // kept free right of a message's text for its links

float text_width(const Painter& painter, std::string_view text, float size, float spacing) {
  return layout_text(*painter.fonts, text, size, Family::Semi, 0, spacing, false, 0, {}).size.x;
}

// Intersects `rect` with the current draw list's clip rect, so the name's hit area never reaches
// past the visible part of the scrolling child. The outer max keeps max.y at or below nothing less
// than clip_min.y, so a name scrolled above the view collapses to zero height at the top edge.
Rect clipped(const Rect& rect) {
  const ImVec2 clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
  const ImVec2 clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
  return {{std::max(rect.min.x, clip_min.x), std::max(rect.min.y, clip_min.y)},
          {std::min(rect.max.x, clip_max.x), std::max(std::min(rect.max.y, clip_max.y), clip_min.y)}};
}

// Each header is preceded by 8 pixels of space, which separates author runs. Only the author
// name's extent is sensed and joined to the focus chain. The member menu is attached only to other
// people's names, never to the player's own.
void header_row(const Painter& painter, float w, const MessageItem& item, const ServerView& server) {
  add_space(8);
  const Rect row = take_row(w, 18);
  const MessageHeader& header = *item.header;
  const Colour colour = header.own ? opaque(palette::kAccent) : text_colour(255);
  const Galley author = layout_text(*painter.fonts, header.author, 13, Family::Semi, colour, 0, false, 0, {});
  paint_galley(painter, row.min, author, colour);
  if (!header.time.empty()) {
    paint_text_at(painter, row.min.x + author.size.x + 8, row.min.y + 2, {}, header.time, 10, Family::Semi,
                  opaque(palette::kMuted), 1);
  }
  const Rect name = clipped({row.min, {row.min.x + author.size.x, row.min.y + author.size.y}});
  const ImGuiID id = widget_id("voice-msg-name", std::to_string(item.id));
  const RowHit hit = sensing_row(name, id);
  join_focus_chain(id, name, false);
  if (!header.own) {
    member_row(server, hit, item.user_id, header.author);
  }
}

void text_channel_view(const Rect& area, const ThreadInput& input, const ServerView& server, const UtcOffsetFn& offset,
                       ThreadRequests& requests) {
  const ThreadModel model =
      build_thread_view(input.thread, input.me, input.may_manage, server.view.page.confirm, offset);
  const Painter painter = window_painter();
  // Drawing width is 20 narrower than the area. The zero-height Dummy reserves that width in the
  // child's content.
  const float w = area.width() - 20;
  ImGui::Dummy({w, 0});

  if (model.older) {
    const Rect row = take_row(w, 24);
    const bool clicked = link_button((row.min.x + row.max.x) / 2, row.min.y + 4, {HAlign::Centre, VAlign::Top},
                                     "older-" + std::to_string(input.channel), *model.older, 10, Family::Semi,
                                     opaque(palette::kAccent), 1.5f);
    // While older messages are loading, a click on the LOADING… link asks for nothing.
    requests.load_older = clicked && !model.older_loading;
  }
  // An empty thread shows only its line and returns early, before the message loop.
  if (model.empty_line) {
    const Galley line =
        layout_text(*painter.fonts, *model.empty_line, 13, Family::Regular, opaque(palette::kMuted), 0, true, w, {});
    const Rect row = take_row(w, line.size.y);
    paint_galley(painter, row.min, line, opaque(palette::kMuted));
    add_space(6);
    return;
  }
  for (const MessageItem& item : model.messages) {
    if (item.header) {
      header_row(painter, w, item, server);
    }
    const Colour colour = item.deleted ? opaque(palette::kMuted) : opaque(palette::kLightGrey);
    const Galley body =
        layout_text(*painter.fonts, item.body, 13, Family::Regular, colour, 0, true, w - kLinkRoom, 18.0f);
    const Rect row = take_row(w, body.size.y + 2);
    paint_galley(painter, row.min, body, colour);
    // Deleted messages never offer links. Hover is tested against the body row only, not the
    // header above it.
    if (item.deleted || !ImGui::IsMouseHoveringRect(row.min, row.max)) {
      continue;
    }
    float right = row.max.x;
    if (item.can_delete) {
      if (link_button(right, row.min.y, {HAlign::Right, VAlign::Top}, "delmsg-" + std::to_string(item.id), "DELETE", 9,
                      Family::Semi, opaque(palette::kError), 1)) {
        requests.delete_message = item.id;
      }
      // REPORT sits left of DELETE, so the right edge moves by DELETE's width plus a 12-pixel gap.
      // Example: row.max.x = 600 with DELETE 40 wide puts REPORT's right edge at 548.
      right -= text_width(painter, "DELETE", 9, 1) + 12;
    }
    if (item.report && link_button(right, row.min.y, {HAlign::Right, VAlign::Top}, "repmsg-" + std::to_string(item.id),
                                   item.report->label, 9, Family::Semi, opaque(palette::kOrange), 1)) {
      requests.report = ArmedClick{item.id, item.report->armed};
    }
  }
  add_space(6);
}

}  // namespace

ThreadRequests voice_thread_view(const Rect& area, const ThreadInput& input, const ServerView& server,
                                 const UtcOffsetFn& offset) {
  ThreadRequests requests;
  const ZeroItemSpacing spacing;
  ImGui::SetCursorScreenPos(area.min);
  // The id includes the channel, so ImGui keeps a separate scroll position for each channel's
  // child.
  const ImGuiID id = widget_id("voice-thread", std::to_string(input.channel));
  if (ImGui::BeginChild(id, {area.width(), area.height()}, false, ImGuiWindowFlags_NoBackground)) {
    // At the bottom (or with nothing to scroll yet), the view follows what arrives.
    const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
    text_channel_view(area, input, server, offset, requests);
    if (at_bottom) {
      ImGui::SetScrollHereY(1.0f);
    }
  }
  // EndChild is called whatever BeginChild returned, as ImGui requires.
  ImGui::EndChild();
  return requests;
}

}  // namespace vantor::ui::voice
