#pragma once

// What the members view and the member menu show, worked out from the frame's voice data and
// the page's armed action before anything is drawn: the sections of the members view with
// their headings, badges and links, and the entries of one person's right-click menu by the
// player's role and theirs. Pure functions; the drawing only places what they give.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "squadcomm/cmd.h"
#include "squadcomm/records.h"
#include "ui/kit/palette.h"
#include "ui/voice/page_state.h"
#include "voice/voice_state.h"

namespace vantor::ui::voice {

struct RoleBadge {
  std::string_view label;
  Rgb colour;
  bool operator==(const RoleBadge&) const = default;
};
[[nodiscard]] RoleBadge role_badge(squadcomm::VoiceRole role);

// Whether the player manages the server: its owner or a captain.
[[nodiscard]] bool manages(squadcomm::VoiceRole role);

// Whether `uid` is speaking in this frame, and how loud (0 when not).
struct Speaking {
  bool talking = false;
  float level = 0;
};
[[nodiscard]] Speaking speaking_of(const VoiceSnapshot& snap, std::int64_t uid);

// A two-click link: the label shown and whether the page's armed action is this one.
struct ArmedLink {
  std::string label;
  bool armed = false;
  bool operator==(const ArmedLink&) const = default;
};

struct InviteRow {
  std::int64_t invite_id = 0;
  std::string text;  // "{name} · invited by {from}"
  ArmedLink withdraw;
  bool operator==(const InviteRow&) const = default;
};

struct MemberRow {
  std::int64_t user_id = 0;
  std::string name;
  RoleBadge badge;
  bool banned = false;
  std::optional<ArmedLink> remove;  // offered on other guests' rows to owners and captains
  bool operator==(const MemberRow&) const = default;
};

struct BanRow {
  std::int64_t user_id = 0;
  std::string text;  // "{name} · banned by {by}"
  ArmedLink unban;
  bool operator==(const BanRow&) const = default;
};

// An empty heading means the section isn't shown.
struct MembersViewModel {
  std::string invites_heading;
  std::vector<InviteRow> invites;
  std::string members_heading;
  std::vector<MemberRow> members;
  std::string bans_heading;
  std::vector<BanRow> bans;
};

[[nodiscard]] MembersViewModel build_members_view(const squadcomm::ServerDetails& details, bool may_manage,
                                                  std::int64_t me, const std::optional<PendingConfirm>& confirm);

// ---- The member menu ------------------------------------------------------------------

struct MoveTarget {
  std::int64_t channel = 0;
  std::string name;
  bool operator==(const MoveTarget&) const = default;
};

struct MemberMenuModel {
  std::string name;
  bool is_me = false;  // the menu holds the name and "This is you." only
  std::uint16_t volume = 100;
  bool muted = false;
  bool moderation = false;    // the player owns the server or is a captain: kick, move, ban shown
  bool may_moderate = false;  // ... and may use them on this person
  ArmedLink kick;
  ArmedLink ban;
  bool in_voice = false;            // the person is in a voice channel: "Move to" is offered
  std::vector<MoveTarget> targets;  // the voice channels but the person's own, in list order
  bool operator==(const MemberMenuModel&) const = default;
};

inline constexpr std::string_view kThisIsYou = "This is you.";
inline constexpr std::string_view kCaptainLimit = "Captains can’t kick, ban or move the owner or other captains.";

[[nodiscard]] MemberMenuModel build_member_menu(const VoiceSnapshot& snap, std::int64_t server,
                                                const squadcomm::ServerDetails* details, std::int64_t uid,
                                                std::string_view name, const std::optional<PendingConfirm>& confirm);

// What one use of the member menu asks for (at most one per frame).
namespace member_action {
struct Volume {
  std::uint16_t percent = 100;
  bool operator==(const Volume&) const = default;
};
struct Mute {
  bool on = false;
  bool operator==(const Mute&) const = default;
};
struct ArmKick {
  bool operator==(const ArmKick&) const = default;
};
struct Kick {
  bool operator==(const Kick&) const = default;
};
struct ArmBan {
  bool operator==(const ArmBan&) const = default;
};
struct Ban {
  bool operator==(const Ban&) const = default;
};
struct Move {
  std::int64_t channel = 0;
  bool operator==(const Move&) const = default;
};
}  // namespace member_action
using MemberAction = std::variant<member_action::Volume, member_action::Mute, member_action::ArmKick,
                                  member_action::Kick, member_action::ArmBan, member_action::Ban, member_action::Move>;

// The volume slider's value as the player set it: to the nearest multiple of 5, then to a whole
// percent (halves away from zero) within 0..65535.
[[nodiscard]] std::uint16_t slider_volume(float value);

// Whether the menu closes itself after this action (kick, ban and move do; the rest leave it
// open for the confirming click).
[[nodiscard]] bool closes_menu(const MemberAction& action);

// The member menu's action settled against the page's armed action: arming kick or ban arms
// it; kick and ban disarm; each action but the arming ones gives its voice command.
[[nodiscard]] std::optional<squadcomm::Cmd> settle_member_action(std::optional<PendingConfirm>& confirm,
                                                                 std::int64_t server, std::int64_t uid,
                                                                 const MemberAction& action);

}  // namespace vantor::ui::voice
