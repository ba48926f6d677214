// The members view's sections and the member menu's entries, by the player's role and theirs.
#include "ui/voice/members_model.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantor::ui::voice {
namespace members_model_test {

using squadcomm::ChannelKind;
using squadcomm::VoiceRole;

// The open server's id and the player's user id, used throughout the file.
constexpr std::int64_t kServer = 12;
constexpr std::int64_t kMe = 1;

// Gives every test the same four channels, three voice (5, 7, 9) and one text (6), plus the
// members each test needs.
squadcomm::ServerDetails details_with(std::vector<squadcomm::VoiceMember> members) {
  squadcomm::ServerDetails d;
  d.members = std::move(members);
  d.channels = {{.id = 5, .name = "Lobby", .kind = ChannelKind::Voice},
                {.id = 6, .name = "general", .kind = ChannelKind::Text},
                {.id = 7, .name = "Match", .kind = ChannelKind::Voice},
                {.id = 9, .name = "Scrim", .kind = ChannelKind::Voice}};
  return d;
}

TEST(MembersView, SectionsByRoleAndCounts) {
  squadcomm::ServerDetails d =
      details_with({{.user_id = 2, .name = "Ann", .role = VoiceRole::Captain, .banned = true}});
  // Rex has an inviter and gets the invited-by suffix; Zed has none and shows his name alone.
  d.invites = {{.id = 70, .user_id = 8, .name = "Rex", .from = "Ann"}, {.id = 71, .user_id = 9, .name = "Zed"}};
  // A ban with an empty by shows the name alone.
  d.bans = {{.user_id = 40, .name = "Troll", .by = ""}, {.user_id = 41, .name = "Spam", .by = "Ann"}};

  // true selects the managing view; no confirmation is armed.
  const MembersViewModel managed = build_members_view(d, true, kMe, std::nullopt);
  EXPECT_EQ(managed.invites_heading, "INVITED, WAITING · 2");
  ASSERT_EQ(managed.invites.size(), 2u);
  EXPECT_EQ(managed.invites[0].text, "Rex · invited by Ann");
  EXPECT_EQ(managed.invites[1].text, "Zed");
  EXPECT_EQ(managed.invites[0].withdraw, (ArmedLink{"WITHDRAW", false}));
  // A single member reads in the singular.
  EXPECT_EQ(managed.members_heading, "1 MEMBER · RIGHT-CLICK FOR MORE");
  ASSERT_EQ(managed.members.size(), 1u);
  EXPECT_EQ(managed.members[0].badge, (RoleBadge{"CAPTAIN", palette::kAccent}));
  EXPECT_TRUE(managed.members[0].banned);
  EXPECT_EQ(managed.bans_heading, "BANNED · 2");
  EXPECT_EQ(managed.bans[0].text, "Troll");
  EXPECT_EQ(managed.bans[1].text, "Spam · banned by Ann");
  EXPECT_EQ(managed.bans[1].unban, (ArmedLink{"UNBAN", false}));

  // Members and guests see neither invites nor bans.
  const MembersViewModel plain = build_members_view(d, false, kMe, std::nullopt);
  EXPECT_TRUE(plain.invites_heading.empty());
  EXPECT_TRUE(plain.invites.empty());
  EXPECT_TRUE(plain.bans_heading.empty());
  EXPECT_TRUE(plain.bans.empty());

  // Empty lists leave their sections out; no members reads in the plural.
  const MembersViewModel empty = build_members_view(squadcomm::ServerDetails{}, true, kMe, std::nullopt);
  EXPECT_TRUE(empty.invites_heading.empty());
  EXPECT_TRUE(empty.bans_heading.empty());
  EXPECT_EQ(empty.members_heading, "0 MEMBERS · RIGHT-CLICK FOR MORE");
}

TEST(MembersView, RoleBadges) {
  // Only the owner's badge colour is a literal Rgb; the other roles use palette colours.
  EXPECT_EQ(role_badge(VoiceRole::Owner), (RoleBadge{"OWNER", Rgb{255, 209, 102}}));
  EXPECT_EQ(role_badge(VoiceRole::Captain), (RoleBadge{"CAPTAIN", palette::kAccent}));
  EXPECT_EQ(role_badge(VoiceRole::Member), (RoleBadge{"MEMBER", palette::kMuted}));
  EXPECT_EQ(role_badge(VoiceRole::Guest), (RoleBadge{"GUEST", palette::kOrange}));
}

TEST(MembersView, RemoveOnlyOnOtherGuestsForManagers) {
  // The player is a guest here too, showing that the own-row rule wins over the guest rule.
  const squadcomm::ServerDetails d = details_with({{.user_id = kMe, .name = "Me", .role = VoiceRole::Guest},
                                                   {.user_id = 3, .name = "Gus", .role = VoiceRole::Guest},
                                                   {.user_id = 4, .name = "Mia", .role = VoiceRole::Member}});
  const MembersViewModel managed = build_members_view(d, true, kMe, std::nullopt);
  EXPECT_FALSE(managed.members[0].remove) << "never on the player's own row";
  EXPECT_EQ(managed.members[1].remove, (ArmedLink{"REMOVE", false}));
  EXPECT_FALSE(managed.members[2].remove) << "never on a non-guest";
  // Without the managing flag, no guest gets the link.
  EXPECT_FALSE(build_members_view(d, false, kMe, std::nullopt).members[1].remove);

  // RemoveGuest{3} names Gus by user id, so his link takes its armed form.
  const MembersViewModel armed = build_members_view(d, true, kMe, confirm::RemoveGuest{3});
  EXPECT_EQ(armed.members[1].remove, (ArmedLink{"SURE?", true}));
}

TEST(MembersView, OnlyTheArmedLinkConfirms) {
  squadcomm::ServerDetails d = details_with({});
  // Invites are matched by their invite id (70, 71) and bans by user id (40).
  d.invites = {{.id = 70, .name = "A"}, {.id = 71, .name = "B"}};
  d.bans = {{.user_id = 40, .name = "T"}};
  const MembersViewModel second = build_members_view(d, true, kMe, confirm::WithdrawInvite{71});
  EXPECT_EQ(second.invites[0].withdraw, (ArmedLink{"WITHDRAW", false}));
  EXPECT_EQ(second.invites[1].withdraw, (ArmedLink{"SURE? WITHDRAW", true}));
  EXPECT_EQ(second.bans[0].unban, (ArmedLink{"UNBAN", false}));
  // Another kind of action with the same number arms nothing here.
  EXPECT_FALSE(build_members_view(d, true, kMe, confirm::Unban{70}).invites[0].withdraw.armed);
  EXPECT_EQ(build_members_view(d, true, kMe, confirm::Unban{40}).bans[0].unban, (ArmedLink{"SURE? UNBAN", true}));
}

// ---- The member menu -------------------------------------------------------------------------

struct MenuWorld {
  // The role the server list gives the player on kServer.
  VoiceRole my_role = VoiceRole::Member;
  std::int64_t relay_uid = kMe;  // 0: the open server's link hasn't said hello
  // false leaves snap.servers unset, so the player's role on the server is unknown.
  bool listed_servers = true;
};

// Builds the snapshot the menu reads: kServer open, listed with my_role if wanted, and, when
// relay_uid is not 0, a link whose uid is relay_uid with Cap and the player in voice channel 7.
VoiceSnapshot world(const MenuWorld& w) {
  VoiceSnapshot snap = vantor::voice::empty_voice_snapshot();
  snap.open = kServer;
  if (w.listed_servers) {
    snap.servers = std::make_shared<const vantor::voice::ServerList>(
        vantor::voice::ServerList{{.id = kServer, .name = "Team", .role = w.my_role}});
  }
  if (w.relay_uid != 0) {
    squadcomm::LinkStatus link;
    link.uid = w.relay_uid;
    link.presence[7] = {{.uid = 30, .name = "Cap"}, {.uid = kMe, .name = "Me"}};
    snap.client.links[kServer] = link;
  }
  return snap;
}

// One person per role plus the player. The cases below expect the player's powers to follow
// my_role from the server list, not the Captain entry here.
const squadcomm::ServerDetails kRoster = details_with({{.user_id = 20, .name = "Boss", .role = VoiceRole::Owner},
                                                       {.user_id = 30, .name = "Cap", .role = VoiceRole::Captain},
                                                       {.user_id = kMe, .name = "Me", .role = VoiceRole::Captain},
                                                       {.user_id = 40, .name = "Mo", .role = VoiceRole::Member},
                                                       {.user_id = 50, .name = "Gil", .role = VoiceRole::Guest}});

TEST(MemberMenu, EntriesByRole) {
  struct Case {
    const char* name;
    MenuWorld world;
    std::int64_t uid;
    bool moderation;
    bool may_moderate;
  };
  // A captain facing the owner or another captain still gets moderation but not may_moderate.
  // Members and guests get neither, and neither does anyone without a server list. A person
  // missing from the roster (99) can be moderated by an owner or a captain.
  const Case cases[] = {
      {"a captain on the owner", {.my_role = VoiceRole::Captain}, 20, true, false},
      {"a captain on another captain", {.my_role = VoiceRole::Captain}, 30, true, false},
      {"a captain on a member", {.my_role = VoiceRole::Captain}, 40, true, true},
      {"a captain on a guest", {.my_role = VoiceRole::Captain}, 50, true, true},
      {"an owner on a captain", {.my_role = VoiceRole::Owner}, 30, true, true},
      {"an owner on an unlisted person", {.my_role = VoiceRole::Owner}, 99, true, true},
      {"a captain on an unlisted person", {.my_role = VoiceRole::Captain}, 99, true, true},
      {"a member on a guest", {.my_role = VoiceRole::Member}, 50, false, false},
      {"a guest on a member", {.my_role = VoiceRole::Guest}, 40, false, false},
      {"no server list: a member", {.my_role = VoiceRole::Owner, .listed_servers = false}, 40, false, false},
  };
  // No confirmation is armed, so kick and ban keep their plain labels. No uid here equals the
  // link's uid kMe, so is_me stays false.
  for (const Case& c : cases) {
    const MemberMenuModel menu = build_member_menu(world(c.world), kServer, &kRoster, c.uid, "X", std::nullopt);
    EXPECT_FALSE(menu.is_me) << c.name;
    EXPECT_EQ(menu.moderation, c.moderation) << c.name;
    EXPECT_EQ(menu.may_moderate, c.may_moderate) << c.name;
    EXPECT_EQ(menu.kick, (ArmedLink{"Kick from voice", false})) << c.name;
    EXPECT_EQ(menu.ban, (ArmedLink{"Ban from this server", false})) << c.name;
  }
}

TEST(MemberMenu, OwnRowIsJustTheNameUntilTheLinkKnowsThePlayer) {
  const MemberMenuModel own =
      build_member_menu(world({.my_role = VoiceRole::Owner}), kServer, &kRoster, kMe, "Me", std::nullopt);
  // is_me follows the link's uid: with the link saying kMe, the own row shows no moderation.
  EXPECT_TRUE(own.is_me);
  EXPECT_EQ(own.name, "Me");
  EXPECT_FALSE(own.moderation);
  // Without a link status yet the player's id on the relay is 0: their own row gets the full menu.
  const MemberMenuModel early = build_member_menu(world({.my_role = VoiceRole::Owner, .relay_uid = 0}), kServer,
                                                  &kRoster, kMe, "Me", std::nullopt);
  EXPECT_FALSE(early.is_me);
  EXPECT_TRUE(early.moderation);
}

TEST(MemberMenu, MoveTargetsLeaveOutThePersonsChannel) {
  const VoiceSnapshot snap = world({.my_role = VoiceRole::Owner});
  // Cap sits in channel 7 in the world's presence, so the targets are the other voice channels, 5
  // and 9; text channel 6 is left out.
  const MemberMenuModel in_voice = build_member_menu(snap, kServer, &kRoster, 30, "Cap", std::nullopt);
  EXPECT_TRUE(in_voice.in_voice);
  EXPECT_EQ(in_voice.targets, (std::vector<MoveTarget>{{5, "Lobby"}, {9, "Scrim"}}));
  // Mo is in no channel's presence, so he is not in voice and has no targets.
  const MemberMenuModel away = build_member_menu(snap, kServer, &kRoster, 40, "Mo", std::nullopt);
  EXPECT_FALSE(away.in_voice);
  EXPECT_TRUE(away.targets.empty());
}

TEST(MemberMenu, VolumeMuteAndArmedLabels) {
  VoiceSnapshot snap = world({.my_role = VoiceRole::Owner});
  // Settings are keyed by the uid written as a string; 123 is shown as stored, not snapped to
  // fives.
  snap.settings.people["40"] = {.volume = 123, .muted = true};
  const MemberMenuModel stored = build_member_menu(snap, kServer, &kRoster, 40, "Mo", confirm::Kick{40});
  EXPECT_EQ(stored.volume, 123);
  EXPECT_TRUE(stored.muted);
  EXPECT_EQ(stored.kick, (ArmedLink{"Click again to kick", true}));
  EXPECT_EQ(stored.ban, (ArmedLink{"Ban from this server", false}));
  const MemberMenuModel plain = build_member_menu(snap, kServer, &kRoster, 50, "Gil", confirm::Ban{50});
  // Gil has no stored settings and gets the defaults: 100 and unmuted.
  EXPECT_EQ(plain.volume, 100);
  EXPECT_FALSE(plain.muted);
  EXPECT_EQ(plain.ban, (ArmedLink{"Click again to ban", true}));
  EXPECT_FALSE(plain.kick.armed);
}

TEST(MemberMenu, SliderVolumeSnapsToFives) {
  const struct {
    float value;
    std::uint16_t volume;
  } cases[] = {{123, 125}, {122.4f, 120}, {122.5f, 125}, {0, 0}, {2.4f, 0}, {200, 200}, {-7, 0}, {1e9f, 65535}};
  for (const auto& c : cases) {
    EXPECT_EQ(slider_volume(c.value), c.volume) << c.value;
  }
}

TEST(MemberMenu, ActionsBecomeCommandsAndArming) {
  using squadcomm::Cmd;
  namespace act = member_action;
  struct Case {
    const char* name;
    MemberAction action;
    std::optional<PendingConfirm> before;
    std::optional<Cmd> command;
    std::optional<PendingConfirm> after;
    bool closes;
  };
  // Volume and mute leave an armed confirmation as it was, and arming replaces any other armed
  // action. Kick and ban, run here with their own arming in place, send their command and clear
  // it, while move acts with nothing armed. Of these actions, kick, ban and move close the menu.
  const Case cases[] = {
      {"volume", act::Volume{150}, confirm::Ban{40}, Cmd{Cmd::Person{.uid = 40, .volume = 150}}, confirm::Ban{40},
       false},
      {"mute", act::Mute{true}, std::nullopt, Cmd{Cmd::Person{.uid = 40, .muted = true}}, std::nullopt, false},
      {"arm kick replaces another", act::ArmKick{}, confirm::LeaveServer{kServer}, std::nullopt, confirm::Kick{40},
       false},
      {"kick", act::Kick{}, confirm::Kick{40}, Cmd{Cmd::Kick{.server = kServer, .uid = 40}}, std::nullopt, true},
      {"arm ban", act::ArmBan{}, confirm::Kick{40}, std::nullopt, confirm::Ban{40}, false},
      {"ban", act::Ban{}, confirm::Ban{40}, Cmd{Cmd::Ban{.server = kServer, .uid = 40}}, std::nullopt, true},
      {"move", act::Move{9}, std::nullopt, Cmd{Cmd::MoveUser{.server = kServer, .uid = 40, .channel = 9}}, std::nullopt,
       true},
  };
  for (const Case& c : cases) {
    // A copy, because settle_member_action updates the armed confirmation in place and returns the
    // command, if any.
    std::optional<PendingConfirm> confirm = c.before;
    EXPECT_EQ(settle_member_action(confirm, kServer, 40, c.action), c.command) << c.name;
    EXPECT_EQ(confirm, c.after) << c.name;
    EXPECT_EQ(closes_menu(c.action), c.closes) << c.name;
  }
}

}  // namespace members_model_test
}  // namespace vantor::ui::voice
