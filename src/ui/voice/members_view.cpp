/*
 * Draws the MEMBERS tab's members view and the right-click menu on each person's row.
 * server_members_view builds its model from the server details and lays out the optional invites
 * section, the member rows and the optional bans section with zero item spacing. It collects the
 * WITHDRAW, REMOVE and UNBAN clicks into a MembersRequests for the page to settle later. Each
 * member row is first added as a sensing area that allows overlap, so the links drawn over it
 * still take clicks, and member_row opens the popup on a secondary click. The menu's action,
 * unlike the links, is settled at once against the page's confirm and queued on the frame's
 * requests.
 */
#include "ui/voice/members_view.h"

#include <algorithm>
#include <string>
#include <utility>

#include "imgui_internal.h"
#include "ui/kit/item_text.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/voice/layout.h"
#include "ui/voice/widgets.h"

namespace vantor::ui::voice {

namespace {

constexpr Colour kSecondary = opaque(palette::kLightGrey);
// The menu is never narrower than this; the volume slider is 60 px narrower, and the captain
// notice wraps at this width.
constexpr float kMenuMinWidth = 230;
const ImVec2 kMenuSpacing{8, 6};
const ImVec2 kMenuPadding{10, 10};

Rect take_heading(const Painter& painter, float w, const std::string& text) {
  // A heading takes a fixed 22 px row, with its text at the row's top-left corner.
  const Rect row = take_row(w, 22);
  paint_text_at(painter, row.min.x, row.min.y, {}, text, 11, Family::Semi, opaque(palette::kMuted), 2);
  return row;
}

// A row of text with a two-click link at its right end; true when the link was clicked.
bool linked_text_row(const Painter& painter, float w, const std::string& text, const std::string& link_id,
                     const ArmedLink& link, Rgb link_colour) {
  // A 28 px row: the text is centred vertically 2 px in from the left, and the link is
  // right-aligned 12 px in from the right end.
  const Rect row = take_row(w, 28);
  const float ym = row.centre().y;
  paint_text_at(painter, row.min.x + 2, ym, {HAlign::Left, VAlign::Centre}, text, 13, Family::Regular, kSecondary, 0);
  // The link shows the label of the link's current state; the caller reads `link.armed` to tell
  // whether the click confirms.
  return link_button(row.max.x - 12, ym, {HAlign::Right, VAlign::Centre}, link_id, link.label, 10, Family::Semi,
                     opaque(link_colour), 1.5f);
}

// The menu's content; at most one action per frame.
std::optional<MemberAction> menu_content(const MemberMenuModel& menu) {
  namespace act = member_action;
  // Each clicked widget overwrites this, so if two are clicked in one frame, the last one drawn
  // wins.
  std::optional<MemberAction> action;
  // The name in the strong face; the menu is at least kMenuMinWidth wide.
  const Painter painter = window_painter();
  const Galley title = layout_text(*painter.fonts, menu.name, 14, Family::Semi, text_colour(255), 0, false, 0, {});
  paint_galley(painter, ImGui::GetCursorScreenPos(), title, text_colour(255));
  // The dummy reserves the title's height and at least kMenuMinWidth of width, which gives the
  // auto-resizing popup its minimum width.
  ImGui::Dummy({std::max(kMenuMinWidth, title.size.x), title.size.y});
  // On the player's own row the menu shows only the name and a note: no volume, mute or
  // moderation.
  if (menu.is_me) {
    text_item(kThisIsYou, opaque(palette::kMuted));
    return action;
  }
  // The widgets edit local copies; the model is left unchanged and only an action is reported.
  int volume = menu.volume;
  ImGui::SetNextItemWidth(kMenuMinWidth - 60);
  // The slider runs 0..200 and reads as a percent; the integer goes through slider_volume as a
  // float before it enters the action.
  if (slider_item("volume", "Volume", volume, 0, 200, [](int v) { return std::to_string(v) + " %"; })) {
    action = act::Volume{slider_volume(static_cast<float>(volume))};
  }
  bool muted = menu.muted;
  if (checkbox_item("mute", "Mute for me", muted)) {
    action = act::Mute{muted};
  }
  // Without moderation, the menu ends after mute.
  if (!menu.moderation) {
    return action;
  }
  ImGui::Separator();
  // Moderation entries are drawn but disabled when the player may not moderate; the captain notice
  // below gives the reason.
  ImGui::BeginDisabled(!menu.may_moderate);
  if (text_button("kick", menu.kick.label)) {
    // Kick and ban each take two clicks: a click on the armed label gives Kick, and an unarmed one
    // gives ArmKick.
    action = menu.kick.armed ? MemberAction{act::Kick{}} : MemberAction{act::ArmKick{}};
  }
  // Move to is offered only while the member is in voice; each target is pushed under its channel
  // id, so channels with the same name keep separate widget ids.
  if (menu.in_voice && begin_menu_row("move", "Move to")) {
    for (const MoveTarget& target : menu.targets) {
      ImGui::PushID(std::to_string(target.channel).c_str());
      if (text_button("target", target.name)) {
        action = act::Move{target.channel};
      }
      ImGui::PopID();
    }
    ImGui::EndMenu();
  }
  if (text_button("ban", menu.ban.label)) {
    action = menu.ban.armed ? MemberAction{act::Ban{}} : MemberAction{act::ArmBan{}};
  }
  ImGui::EndDisabled();
  if (!menu.may_moderate) {
    // The notice wraps at the menu's minimum width, so it doesn't widen the auto-resizing popup.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kMenuMinWidth);
    text_item(kCaptainLimit, opaque(palette::kMuted));
    ImGui::PopTextWrapPos();
  }
  return action;
}

}  // namespace

RowHit sensing_row(const Rect& rect, ImGuiID id) {
  RowHit hit{.id = id};
  // Overlap lets the widgets drawn later over the row take their clicks; the right button is
  // accepted so that a secondary click registers.
  const ImGuiButtonFlags flags = static_cast<int>(ImGuiButtonFlags_AllowItemOverlap) |
                                 static_cast<int>(ImGuiButtonFlags_MouseButtonLeft) |
                                 static_cast<int>(ImGuiButtonFlags_MouseButtonRight);
  const Sensed sensed = sense_area(rect, id, SenseKeys::Pointer, flags);
  // Only a shown area reports hover and a secondary click and allows overlap; otherwise both flags
  // stay false.
  if (sensed.shown) {
    hit.hovered = sensed.hovered;
    hit.secondary_clicked = sensed.secondary_clicked;
    ImGui::SetItemAllowOverlap();
  }
  return hit;
}

void member_row(const ServerView& server, const RowHit& row, std::int64_t uid, std::string_view name) {
  // The popup id is hashed from the row's own id, so each row has its own menu.
  const ImGuiID popup = ImHashStr("voice-member-menu", 0, row.id);
  if (row.secondary_clicked) {
    ImGui::OpenPopupEx(popup, ImGuiPopupFlags_None);
  }
  // The rows around it are laid out without gaps; the menu has room between its entries.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, kMenuSpacing);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, kMenuPadding);
  const bool open = ImGui::BeginPopupEx(
      popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
  // These two style values apply to the popup window as it begins, and they are popped right after
  // it begins.
  ImGui::PopStyleVar(2);
  // A closed menu draws nothing and settles nothing.
  if (!open) {
    return;
  }
  // Window padding matters only when the window begins, so only item spacing is pushed again for
  // the entries.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, kMenuSpacing);
  const MemberMenuModel menu =
      build_member_menu(server.view.snap, server.server, server.details, uid, name, server.view.page.confirm);
  const std::optional<MemberAction> action = menu_content(menu);
  // Only some actions close the menu after they are taken; closes_menu picks which.
  if (action && closes_menu(*action)) {
    ImGui::CloseCurrentPopup();
  }
  ImGui::PopStyleVar();
  ImGui::EndPopup();
  // The menu is drawn on a page that isn't live too, but its action is settled only on a live
  // page.
  if (!action || !server.view.live) {
    return;
  }
  // settle_member_action may only arm the page's confirm and give no command; only a command that
  // comes back is queued.
  if (auto command = settle_member_action(server.view.page.confirm, server.server, uid, *action)) {
    server.view.requests.emplace_back(std::move(*command));
  }
}

MembersRequests server_members_view(const Rect& area, bool may_manage, const ServerView& server, std::int64_t me) {
  MembersRequests requests;
  // Without details, nothing is drawn and no clicks are reported.
  if (server.details == nullptr) {
    return requests;
  }
  const MembersViewModel model = build_members_view(*server.details, may_manage, me, server.view.page.confirm);
  const Painter painter = window_painter();
  const float w = area.width() - 12;
  const ZeroItemSpacing spacing;
  // A zero-height dummy as wide as the area makes the scrolling content span it.
  ImGui::Dummy({area.width(), 0});

  // An empty heading means there is no invites section.
  if (!model.invites_heading.empty()) {
    take_heading(painter, w, model.invites_heading);
    for (const InviteRow& invite : model.invites) {
      if (linked_text_row(painter, w, invite.text, "withdraw-" + std::to_string(invite.invite_id), invite.withdraw,
                          palette::kError)) {
        // If more than one row is clicked in a frame, the single slot keeps the last one.
        requests.withdraw = ArmedClick{invite.invite_id, invite.withdraw.armed};
      }
    }
    add_space(12);
  }

  take_heading(painter, w, model.members_heading);
  for (const MemberRow& member : model.members) {
    const Rect row = take_row(w, 36);
    // The row senses before anything is painted on it, so the REMOVE link drawn later over it
    // still takes its own clicks; the id comes from the user id.
    const RowHit hit = sensing_row(row, widget_id("voice-member", std::to_string(member.user_id)));
    ImDrawList* list = painter.list;
    list->AddRectFilled(row.min, row.max, faded(colour_with_alpha(palette::kField, 179)));
    if (hit.hovered) {
      // The hover tint is painted over the base fill, not instead of it.
      list->AddRectFilled(row.min, row.max, faded(text_colour(8)));
    }
    const Speaking speaking = speaking_of(server.view.snap, member.user_id);
    avatar_tile(painter, {{row.min.x + 10, row.min.y + 7}, {row.min.x + 32, row.min.y + 29}}, member.name,
                speaking.talking, speaking.level, false);
    const float ym = row.centre().y;
    const Galley name = layout_text_elided(*painter.fonts, member.name, 14, Family::Medium, text_colour(255), 0, 240);
    paint_galley(painter, {row.min.x + 42, ym - name.size.y / 2}, name, text_colour(255));
    // The role badge starts 130 px from the right end; BANNED sits left of it, ending 8 px before
    // it, using the width that draw_badge returned.
    const float badge_width = draw_badge(row.max.x - 130, row.min.y + 8, member.badge.label, member.badge.colour);
    if (member.banned) {
      draw_badge(row.max.x - 138 - badge_width, row.min.y + 8, "BANNED", palette::kError);
    }
    // REMOVE appears only on rows whose model carries a remove link.
    if (member.remove &&
        link_button(row.max.x - 12, ym, {HAlign::Right, VAlign::Centre}, "rmguest-" + std::to_string(member.user_id),
                    member.remove->label, 10, Family::Semi, opaque(palette::kError), 1.5f)) {
      requests.remove_guest = ArmedClick{member.user_id, member.remove->armed};
    }
    // The menu is attached after the row's widgets, with the hit sensed for this row.
    member_row(server, hit, member.user_id, member.name);
    add_space(4);
  }

  if (!model.bans_heading.empty()) {
    add_space(12);
    take_heading(painter, w, model.bans_heading);
    for (const BanRow& ban : model.bans) {
      if (linked_text_row(painter, w, ban.text, "unban-" + std::to_string(ban.user_id), ban.unban, palette::kAccent)) {
        requests.unban = ArmedClick{ban.user_id, ban.unban.armed};
      }
    }
  }
  add_space(12);
  return requests;
}

}  // namespace vantor::ui::voice
