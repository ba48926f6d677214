/*
 * Works out what the members view and a person's right-click menu show, from the frame's voice
 * snapshot, the server details and the page's single armed confirmation, and turns a menu action
 * into a voice command. The two builders only read: each link compares the page's PendingConfirm
 * with the confirm for its own row to choose its label. settle_member_action is the one function
 * here that writes that confirm, arming or clearing it. The private helpers look up the player's
 * role in the server list and their relay id in the open server's link, so the menu depends on
 * both having arrived.
 */
#include "ui/voice/members_model.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "squadcomm/settings.h"
#include "ui/kit/text.h"
#include "ui/voice/page_frame.h"

namespace vantor::ui::voice {

namespace {

constexpr Rgb kOwnerGold{255, 209, 102};

using squadcomm::VoiceRole;

// Null both when the details are absent and when `uid` isn't listed; may_moderate then judges by
// the player's rank alone.
const squadcomm::VoiceMember* find_member(const squadcomm::ServerDetails* details, std::int64_t uid) {
  if (details == nullptr) {
    return nullptr;
  }
  const auto it = std::ranges::find(details->members, uid, &squadcomm::VoiceMember::user_id);
  return it == details->members.end() ? nullptr : &*it;
}

// The player's role on `server` by the server list; a member while the list is absent or
// doesn't hold the server.
VoiceRole my_role(const VoiceSnapshot& snap, std::int64_t server) {
  if (!snap.servers) {
    return VoiceRole::Member;
  }
  const auto it = std::ranges::find(*snap.servers, server, &squadcomm::VoiceServer::id);
  return it == snap.servers->end() ? VoiceRole::Member : it->role;
}

// The player's own id on the open server's relay; 0 before its link said hello.
std::int64_t relay_me(const VoiceSnapshot& snap) {
  if (!snap.open) {
    return 0;
  }
  const auto it = snap.client.links.find(*snap.open);
  return it == snap.client.links.end() ? 0 : it->second.uid;
}

// With no member record, only the player's rank counts. With one, an owner may act on anyone but
// an owner, and a captain only on members and guests, so a captain facing another captain gets
// false. Members and guests never moderate.
bool may_moderate(VoiceRole mine, const squadcomm::VoiceMember* theirs) {
  if (theirs == nullptr) {
    return manages(mine);
  }
  switch (mine) {
    case VoiceRole::Owner:
      return theirs->role != VoiceRole::Owner;
    case VoiceRole::Captain:
      return theirs->role == VoiceRole::Member || theirs->role == VoiceRole::Guest;
    default:
      return false;
  }
}

// The joiner comes only with a non-empty `by`: ("Ana", " · invited by ", "") gives "Ana", and with
// by "Ben" it gives "Ana · invited by Ben".
std::string with_by(std::string_view name, std::string_view joiner, std::string_view by) {
  std::string text(name);
  if (!by.empty()) {
    text += joiner;
    text += by;
  }
  return text;
}

}  // namespace

RoleBadge role_badge(VoiceRole role) {
  switch (role) {
    case VoiceRole::Owner:
      return {"OWNER", kOwnerGold};
    case VoiceRole::Captain:
      return {"CAPTAIN", palette::kAccent};
    case VoiceRole::Member:
      return {"MEMBER", palette::kMuted};
    case VoiceRole::Guest:
      return {"GUEST", palette::kOrange};
  }
  // Reached only by a role value outside the four enumerators, which would otherwise fall off the
  // end of the function.
  return {"MEMBER", palette::kMuted};
}

bool manages(VoiceRole role) {
  return role == VoiceRole::Owner || role == VoiceRole::Captain;
}

// The speaking list holds unsigned ids, so a negative uid is excluded before the cast rather than
// being wrapped into a huge id. The first match gives the level.
Speaking speaking_of(const VoiceSnapshot& snap, std::int64_t uid) {
  for (const auto& [id, level] : snap.client.speaking) {
    if (uid >= 0 && id == static_cast<std::uint64_t>(uid)) {
      return {true, level};
    }
  }
  return {};
}

MembersViewModel build_members_view(const squadcomm::ServerDetails& details, bool may_manage, std::int64_t me,
                                    const std::optional<PendingConfirm>& confirm) {
  MembersViewModel model;
  // Invites and bans are built only for managers and only when there are some; otherwise their
  // headings stay empty and the sections aren't shown. The members heading is always set.
  if (may_manage && !details.invites.empty()) {
    model.invites_heading = to_upper("Invited, waiting · " + std::to_string(details.invites.size()));
    for (const squadcomm::SentInvite& invite : details.invites) {
      // Only the row whose id sits in the page's confirm is armed: a confirm of WithdrawInvite{7}
      // arms invite 7 and leaves every other invite reading "WITHDRAW".
      const bool armed = confirm == PendingConfirm{confirm::WithdrawInvite{invite.id}};
      model.invites.push_back({.invite_id = invite.id,
                               .text = with_by(invite.name, " · invited by ", invite.from),
                               .withdraw = {armed ? "SURE? WITHDRAW" : "WITHDRAW", armed}});
    }
  }
  model.members_heading = to_upper(member_count_text(details.members.size()) + " · right-click for more");
  for (const squadcomm::VoiceMember& member : details.members) {
    MemberRow row{
        .user_id = member.user_id, .name = member.name, .badge = role_badge(member.role), .banned = member.banned};
    // The remove link is offered only on guests' rows, and never on the player's own.
    if (may_manage && member.role == VoiceRole::Guest && member.user_id != me) {
      const bool armed = confirm == PendingConfirm{confirm::RemoveGuest{member.user_id}};
      row.remove = ArmedLink{armed ? "SURE?" : "REMOVE", armed};
    }
    model.members.push_back(std::move(row));
  }
  if (may_manage && !details.bans.empty()) {
    model.bans_heading = to_upper("Banned · " + std::to_string(details.bans.size()));
    for (const squadcomm::VoiceBan& ban : details.bans) {
      const bool armed = confirm == PendingConfirm{confirm::Unban{ban.user_id}};
      model.bans.push_back({.user_id = ban.user_id,
                            .text = with_by(ban.name, " · banned by ", ban.by),
                            .unban = {armed ? "SURE? UNBAN" : "UNBAN", armed}});
    }
  }
  return model;
}

MemberMenuModel build_member_menu(const VoiceSnapshot& snap, std::int64_t server,
                                  const squadcomm::ServerDetails* details, std::int64_t uid, std::string_view name,
                                  const std::optional<PendingConfirm>& confirm) {
  MemberMenuModel menu;
  menu.name = std::string(name);
  const std::int64_t me = relay_me(snap);
  // The player's own menu returns here with only the name and is_me set, so volume, moderation and
  // targets keep their defaults.
  if (uid == me) {
    menu.is_me = true;
    return menu;
  }
  const squadcomm::Person person = squadcomm::person_setting(snap.settings, uid);
  menu.volume = person.volume;
  menu.muted = person.muted;
  const VoiceRole mine = my_role(snap, server);
  menu.moderation = manages(mine);
  menu.may_moderate = may_moderate(mine, find_member(details, uid));
  const bool kick_armed = confirm == PendingConfirm{confirm::Kick{uid}};
  const bool ban_armed = confirm == PendingConfirm{confirm::Ban{uid}};
  menu.kick = {kick_armed ? "Click again to kick" : "Kick from voice", kick_armed};
  menu.ban = {ban_armed ? "Click again to ban" : "Ban from this server", ban_armed};

  // The person's channel is the first channel in the link's presence that holds their uid. With no
  // link for this server, they count as out of voice and get no targets.
  std::optional<std::int64_t> current;
  if (const auto link = snap.client.links.find(server); link != snap.client.links.end()) {
    for (const auto& [channel, present] : link->second.presence) {
      if (std::ranges::find(present, uid, &squadcomm::PresenceMember::uid) != present.end()) {
        current = channel;
        break;
      }
    }
  }
  menu.in_voice = current.has_value();
  // Targets need the details and leave out the person's current channel. With voice A, text B and
  // voice C, and the person in A, the targets are [C].
  if (menu.in_voice && details != nullptr) {
    for (const squadcomm::VoiceChannel& channel : details->channels) {
      if (channel.kind == squadcomm::ChannelKind::Voice && channel.id != *current) {
        menu.targets.push_back({channel.id, channel.name});
      }
    }
  }
  return menu;
}

// Steps to multiples of 5: 47.4 gives 45, 47.5 gives 50 and -3 gives 0 after the clamp. NaN or
// infinity falls back to 100.
std::uint16_t slider_volume(float value) {
  if (!std::isfinite(value)) {
    return 100;
  }
  const double stepped = std::round(static_cast<double>(value) / 5.0) * 5.0;
  return static_cast<std::uint16_t>(std::clamp(std::round(stepped), 0.0, 65535.0));
}

bool closes_menu(const MemberAction& action) {
  return std::holds_alternative<member_action::Kick>(action) || std::holds_alternative<member_action::Ban>(action) ||
         std::holds_alternative<member_action::Move>(action);
}

// Volume and Mute set one field of Person and leave the other nullopt, and neither touches the
// confirm. Arming returns no command, so only the second click, as Kick or Ban, clears the confirm
// and gives the command.
std::optional<squadcomm::Cmd> settle_member_action(std::optional<PendingConfirm>& confirm, std::int64_t server,
                                                   std::int64_t uid, const MemberAction& action) {
  using squadcomm::Cmd;
  namespace act = member_action;
  if (const auto* volume = std::get_if<act::Volume>(&action)) {
    return Cmd{Cmd::Person{.uid = uid, .volume = volume->percent, .muted = std::nullopt}};
  }
  if (const auto* mute = std::get_if<act::Mute>(&action)) {
    return Cmd{Cmd::Person{.uid = uid, .volume = std::nullopt, .muted = mute->on}};
  }
  if (std::holds_alternative<act::ArmKick>(action)) {
    confirm = PendingConfirm{confirm::Kick{uid}};
    return std::nullopt;
  }
  if (std::holds_alternative<act::ArmBan>(action)) {
    confirm = PendingConfirm{confirm::Ban{uid}};
    return std::nullopt;
  }
  if (std::holds_alternative<act::Kick>(action)) {
    confirm.reset();
    return Cmd{Cmd::Kick{.server = server, .uid = uid}};
  }
  if (std::holds_alternative<act::Ban>(action)) {
    confirm.reset();
    return Cmd{Cmd::Ban{.server = server, .uid = uid}};
  }
  // Every other alternative has returned above, so a new MemberAction alternative needs its own
  // branch; otherwise std::get throws here.
  const auto& move = std::get<act::Move>(action);
  return Cmd{Cmd::MoveUser{.server = server, .uid = uid, .channel = move.channel}};
}

}  // namespace vantor::ui::voice
