/*
 * Turns the player's role, the page's armed action and the typed fields into the MEMBERS tab's
 * server-level row and the text pane's model. It also turns the clicks that the members and text
 * channel views report into voice commands. `settle` is the shared two-click step: a first click
 * stores a typed PendingConfirm, and a confirming click clears it and emits the command. The only
 * state touched is the caller's confirm slot, and a later settle in the same call overwrites
 * whatever an earlier one armed.
 */
#include "ui/voice/members_tab_model.h"

#include <algorithm>

#include "base/utf8.h"
#include "ui/kit/widgets.h"

namespace vantor::ui::voice {

namespace {

using squadcomm::Cmd;

// One armed-or-confirmed click: a confirming one disarms and gives the command.
template <class Armed>
void settle(std::optional<PendingConfirm>& confirm, const std::optional<ArmedClick>& click, Cmd command,
            std::vector<Cmd>& out) {
  // No click of this kind this frame, so the armed action is left as it was.
  if (!click) {
    return;
  }
  // `armed` means the row already showed its confirming label, so this is the second click:
  // disarm, then hand over the command. Otherwise the click arms this kind with the clicked id,
  // replacing whatever was armed before.
  if (click->armed) {
    confirm.reset();
    out.push_back(std::move(command));
  } else {
    confirm = PendingConfirm{Armed{click->id}};
  }
}

}  // namespace

MembersTabModel build_members_tab(squadcomm::VoiceRole role, std::int64_t server,
                                  const std::optional<PendingConfirm>& confirm, const std::string& invite_name,
                                  bool busy) {
  MembersTabModel model;
  switch (role) {
    case squadcomm::VoiceRole::Guest:
      model.row = MembersTabModel::Row::Leave;
      // Leave is armed only when the page's confirm is LeaveServer for this very server; an armed
      // leave for another server id keeps the first wording.
      model.leave_armed = confirm == PendingConfirm{confirm::LeaveServer{server}};
      model.leave_label = model.leave_armed ? "SURE? LEAVE IT" : "LEAVE THIS SERVER";
      // The row pushes the members area down from the default 164: 40 px for Leave (204), 70 for
      // Invite (234); a Member gets no row and keeps 164.
      model.members_top = 204;
      break;
    case squadcomm::VoiceRole::Owner:
    case squadcomm::VoiceRole::Captain:
      model.row = MembersTabModel::Row::Invite;
      // INVITE is greyed while the name is blank (only spaces, say) or a request is busy.
      model.invite_look = is_blank(invite_name) || busy ? ButtonStyle::kDisabled : ButtonStyle::kPrimary;
      model.members_top = 234;
      break;
    case squadcomm::VoiceRole::Member:
      break;
  }
  return model;
}

bool is_blank(const std::string& text) {
  return trim_unicode_space(text).empty();
}

std::optional<std::string> take_submitted(std::string& field, bool clicked, bool enter, bool held_back) {
  // A click and Enter count alike; a held-back or blank field keeps its text, so the player can go
  // on editing.
  if (!(clicked || enter) || held_back || is_blank(field)) {
    return std::nullopt;
  }
  // Gives back the text untrimmed and empties the field in one step, so the same text isn't taken
  // again on a later frame.
  return std::exchange(field, std::string());
}

std::vector<Cmd> settle_members_requests(std::optional<PendingConfirm>& confirm, std::int64_t server,
                                         const MembersRequests& requests) {
  std::vector<Cmd> out;
  // Settled in this fixed order, so when more than one kind arms in a frame the last one settled
  // owns the single confirm slot.
  if (requests.remove_guest) {
    settle<confirm::RemoveGuest>(confirm, requests.remove_guest,
                                 Cmd{Cmd::RemoveGuest{.server = server, .uid = requests.remove_guest->id}}, out);
  }
  if (requests.withdraw) {
    settle<confirm::WithdrawInvite>(confirm, requests.withdraw,
                                    Cmd{Cmd::Withdraw{.server = server, .invite = requests.withdraw->id}}, out);
  }
  if (requests.unban) {
    settle<confirm::Unban>(confirm, requests.unban, Cmd{Cmd::Unban{.server = server, .uid = requests.unban->id}}, out);
  }
  return out;
}

std::vector<Cmd> settle_thread_requests(std::optional<PendingConfirm>& confirm, std::int64_t channel,
                                        const ThreadRequests& requests) {
  std::vector<Cmd> out;
  if (requests.report) {
    settle<confirm::ReportMessage>(confirm, requests.report, Cmd{Cmd::Report{.id = requests.report->id}}, out);
  }
  // Deleting goes straight to a command, with no second click.
  if (requests.delete_message) {
    out.push_back(Cmd{Cmd::DeleteMessage{.channel = channel, .id = *requests.delete_message}});
  }
  if (requests.load_older) {
    out.push_back(Cmd{Cmd::LoadOlder{.channel = channel}});
  }
  return out;
}

std::optional<TextPaneModel> build_text_pane(const squadcomm::ServerDetails& details, std::int64_t channel,
                                             const std::map<std::int64_t, std::uint32_t>* unread,
                                             const std::string& composer) {
  // Looks the channel up by id among the server's channels; no match means it was removed while
  // being viewed.
  const auto it = std::ranges::find(details.channels, channel, &squadcomm::VoiceChannel::id);
  if (it == details.channels.end()) {
    return std::nullopt;
  }
  // mark_read is set only when an unread map is given and it has an entry for this channel; a null
  // map never marks.
  return TextPaneModel{.channel = channel,
                       .heading = "# " + it->name,
                       .hint = "Message #" + it->name,
                       .mark_read = unread != nullptr && unread->contains(channel),
                       .send_look = is_blank(composer) ? ButtonStyle::kDisabled : ButtonStyle::kPrimary};
}

}  // namespace vantor::ui::voice
