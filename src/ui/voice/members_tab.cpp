/*
 * Draws the tab column beside the channel list, either as the members tab or as an open text
 * channel's pane, and turns their controls into commands appended to the frame's requests.
 * members_tab asks build_members_tab whether to draw a leave row, an invite row or neither. It
 * then draws the members view in a child area starting at the model's top and settles what the
 * view asked for against the page's confirm. text_channel_pane draws only while the page has a
 * viewed text channel, and clears that channel when build_text_pane finds nothing to show. Page
 * state such as the confirm, the invite name and the composer is written directly; only commands
 * leave through issue.
 */
#include "ui/voice/members_tab.h"

#include <string>
#include <utility>

#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/voice/layout.h"
#include "ui/voice/members_view.h"
#include "ui/voice/thread_view.h"
#include "ui/voice/widgets.h"

namespace vantor::ui::voice {

namespace {

using squadcomm::Cmd;

// The lower edge shared by the members area and the composer row.
constexpr float kBottom = 576;

void issue(Requests& requests, Cmd command) {
  requests.emplace_back(std::move(command));
}

void leave_row(const OpenServer& open, const MembersTabModel& model) {
  const auto clicked =
      compact_button(kTabLeft, 164, "voice-leave-server", model.leave_label, ButtonStyle::kSecondary).clicked;
  // The command is issued only when confirm_click accepts the click for this server's LeaveServer
  // confirm.
  if (clicked && confirm_click(open.view.page, confirm::LeaveServer{open.server.id})) {
    issue(open.view.requests, Cmd{Cmd::LeaveServer{.server = open.server.id}});
  }
}

void invite_row(const OpenServer& open, const MembersTabModel& model) {
  VoicePageState& page = open.view.page;
  paint_caption(window_painter(), kTabLeft, 164, "Invite a player as a guest", opaque(palette::kMuted));
  const TextEditResponse field = text_field({{kTabLeft, 186}, {808, 222}}, "voice-invite", page.invite_name, false, 13,
                                            12, std::nullopt, "Their player name", 40);
  const bool clicked = button({{816, 186}, {916, 222}}, "voice-invite-btn", "INVITE",
                              {.size = 12, .letter_spacing = 2, .look = model.invite_look});
  // The button or Enter may submit. take_submitted, given the busy flag, decides whether a name
  // comes back.
  if (auto name = take_submitted(page.invite_name, clicked, field.enter_pressed, open.view.snap.busy)) {
    issue(open.view.requests, Cmd{Cmd::Invite{.server = open.server.id, .name = std::move(*name)}});
  }
}

}  // namespace

void members_tab(const OpenServer& open) {
  VoicePageState& page = open.view.page;
  const MembersTabModel model =
      build_members_tab(open.server.role, open.server.id, page.confirm, page.invite_name, open.view.snap.busy);
  switch (model.row) {
    case MembersTabModel::Row::Leave:
      leave_row(open, model);
      break;
    case MembersTabModel::Row::Invite:
      invite_row(open, model);
      break;
    case MembersTabModel::Row::None:
      break;
  }

  // The area starts at the model's members_top, so the list sits below whichever row was drawn
  // above it.
  const Rect area{{kTabLeft, model.members_top}, {kTabRight, kBottom}};
  const ServerView server{open.view, open.server.id, &open.details};
  MembersRequests requests;
  ImGui::SetCursorScreenPos(area.min);
  const ImGuiID id = widget_id("voice-members", std::to_string(open.server.id));
  if (ImGui::BeginChild(id, {area.width(), area.height()}, false, ImGuiWindowFlags_NoBackground)) {
    requests = server_members_view(area, manages(open.server.role), server, open.me);
  }
  // EndChild is called whatever BeginChild returned, as the toolkit requires. When the child isn't
  // visible, `requests` stays empty and nothing is settled.
  ImGui::EndChild();
  for (const Cmd& command : settle_members_requests(page.confirm, open.server.id, requests)) {
    issue(open.view.requests, command);
  }
}

bool text_channel_pane(const OpenServer& open, const UtcOffsetFn& offset) {
  VoicePageState& page = open.view.page;
  if (!page.viewed_text) {
    return false;
  }
  const std::int64_t channel = *page.viewed_text;
  const auto& links = open.view.snap.client.links;
  const auto link = links.find(open.server.id);
  const auto pane =
      build_text_pane(open.details, channel, link == links.end() ? nullptr : &link->second.unread, page.composer);
  // With no pane to show, the viewed channel is cleared, so later frames return false at once.
  if (!pane) {
    page.viewed_text.reset();
    return false;
  }
  const Painter painter = window_painter();
  paint_text_at(painter, kTabLeft, 164, {}, pane->heading, 16, Family::Medium, text_colour(255), 0);

  painter.list->AddRectFilled({kTabLeft, 192}, {kTabRight, 528}, faded(colour_with_alpha(palette::kField, 179)));
  // Viewing marks the channel read and loads its messages when the voice data has none (they
  // are dropped with the rest when the account changes, or with a deleted channel): without
  // that, the pane would wait for them until the channel is chosen again. Meanwhile it reads
  // as loading.
  static const squadcomm::ThreadView kArriving{.messages = {}, .more = false, .loading = true, .error = {}};
  const auto thread = open.view.snap.threads.find(channel);
  const bool loaded = thread != open.view.snap.threads.end() && thread->second;
  // This issues ViewText on every frame until the thread arrives, as well as whenever the pane
  // says to mark the channel read.
  if (pane->mark_read || !loaded) {
    issue(open.view.requests, Cmd{Cmd::ViewText{.server = open.server.id, .channel = channel}});
  }
  const squadcomm::ThreadView& shown = loaded ? *thread->second : kArriving;
  const ServerView server{open.view, open.server.id, &open.details};
  const ThreadRequests requests = voice_thread_view(
      {{518, 202}, {1078, 518}},
      ThreadInput{.channel = channel, .thread = shown, .me = open.me, .may_manage = manages(open.server.role)}, server,
      offset);

  const std::string composer_id = "voice-composer-" + std::to_string(channel);
  const TextEditResponse field = text_field({{kTabLeft, 536}, {1004, kBottom}}, composer_id, page.composer, false, 13,
                                            12, std::nullopt, pane->hint, 500);
  const bool send = button({{1012, 536}, {kTabRight, kBottom}}, "voice-send", "SEND",
                           {.size = 12, .letter_spacing = 2, .look = pane->send_look});
  // Unlike the invite field, the composer passes false for busy, so sending isn't held back while
  // other work is busy.
  if (auto text = take_submitted(page.composer, send, field.enter_pressed, false)) {
    issue(open.view.requests, Cmd{Cmd::Send{.server = open.server.id, .channel = channel, .text = std::move(*text)}});
    // Focus returns to the composer, so the next message can be typed without clicking it.
    request_text_focus(composer_id);
  }
  for (const Cmd& command : settle_thread_requests(page.confirm, channel, requests)) {
    issue(open.view.requests, command);
  }
  return true;
}

}  // namespace vantor::ui::voice
