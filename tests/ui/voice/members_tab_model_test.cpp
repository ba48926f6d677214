// The MEMBERS tab's row by role, the sending of typed texts, and how the views' clicks become
// the page's armed action and voice commands.
#include "ui/voice/members_tab_model.h"

#include <gtest/gtest.h>

#include "ui/kit/widgets.h"

namespace vantor::ui::voice {
namespace members_tab_model_test {

using squadcomm::Cmd;
using squadcomm::VoiceRole;

constexpr std::int64_t kServer = 12;

// Each case builds the tab for one role, armed action, typed invite name and busy flag, then
// checks which row sits above the members list and where that list starts. Guest rows start the
// list at 204, owner or captain invite rows at 234, and a member with no row at 164.
TEST(MembersTab, RowByRole) {
  struct Case {
    const char* name;
    VoiceRole role;
    std::optional<PendingConfirm> confirm;
    std::string invite_name;
    bool busy;
    MembersTabModel::Row row;
    std::string leave_label;
    std::uint8_t invite_look;
    float top;
  };
  // The guest cases show that arming is per server: LeaveServer{99} is not armed for kServer 12,
  // so the label stays "LEAVE THIS SERVER".
  const Case cases[] = {
      {"guest", VoiceRole::Guest, std::nullopt, "", false, MembersTabModel::Row::Leave, "LEAVE THIS SERVER", 0, 204},
      {"guest, armed", VoiceRole::Guest, confirm::LeaveServer{kServer}, "", false, MembersTabModel::Row::Leave,
       "SURE? LEAVE IT", 0, 204},
      {"guest, another server armed", VoiceRole::Guest, confirm::LeaveServer{99}, "", false,
       MembersTabModel::Row::Leave, "LEAVE THIS SERVER", 0, 204},
      {"owner, typed", VoiceRole::Owner, std::nullopt, "Rex", false, MembersTabModel::Row::Invite, "",
       ButtonStyle::kPrimary, 234},
      {"captain, spaces only", VoiceRole::Captain, std::nullopt, "  \t ", false, MembersTabModel::Row::Invite, "",
       ButtonStyle::kDisabled, 234},
      {"owner, a job runs", VoiceRole::Owner, std::nullopt, "Rex", true, MembersTabModel::Row::Invite, "",
       ButtonStyle::kDisabled, 234},
      {"member", VoiceRole::Member, std::nullopt, "Rex", false, MembersTabModel::Row::None, "", 0, 164},
  };
  // leave_armed is checked against the label, so the table only has to give "SURE? LEAVE IT" for
  // the flag to be expected true.
  for (const Case& c : cases) {
    const MembersTabModel model = build_members_tab(c.role, kServer, c.confirm, c.invite_name, c.busy);
    EXPECT_EQ(model.row, c.row) << c.name;
    EXPECT_EQ(model.leave_label, c.leave_label) << c.name;
    EXPECT_EQ(model.leave_armed, c.leave_label == "SURE? LEAVE IT") << c.name;
    // invite_look is compared only for Invite rows, because the other rows carry 0 in the table,
    // which is not a button style.
    if (c.row == MembersTabModel::Row::Invite) {
      EXPECT_EQ(model.invite_look, c.invite_look) << c.name;
    }
    EXPECT_EQ(model.members_top, c.top) << c.name;
  }
}

// take_submitted returns the text to send when a click or Enter submits non-blank text and nothing
// holds it back. The field is emptied only in that case.
TEST(MembersTab, TypedTextIsTakenOnlyWhenItMayGo) {
  struct Case {
    const char* name;
    std::string typed;
    bool clicked;
    bool enter;
    bool held_back;
    std::optional<std::string> sent;
  };
  // " Rex " goes out untrimmed, while a field of spaces and an ideographic space (U+3000) counts
  // as blank, even with both click and Enter.
  const Case cases[] = {
      {"clicked", " Rex ", true, false, false, " Rex "},  // sent as typed
      {"enter", "gg", false, true, false, "gg"},
      {"neither", "gg", false, false, false, std::nullopt},
      {"blank", " \u3000 ", true, true, false, std::nullopt},
      {"empty", "", true, false, false, std::nullopt},
      {"a job runs", "Rex", true, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string field = c.typed;
    EXPECT_EQ(take_submitted(field, c.clicked, c.enter, c.held_back), c.sent) << c.name;
    // On no send the field keeps exactly what was typed, so a held-back or blank submit loses
    // nothing.
    EXPECT_EQ(field, c.sent ? "" : c.typed) << c.name;
  }
}

// settle_members_requests turns the members view's clicks into commands for kServer. A confirmed
// click emits its command and clears the armed action. An unconfirmed click arms its own action in
// place of whatever was armed. No click leaves the armed action alone.
TEST(MembersTab, MembersViewClicksArmOrConfirm) {
  struct Case {
    const char* name;
    std::optional<PendingConfirm> before;
    MembersRequests requests;
    std::vector<Cmd> commands;
    std::optional<PendingConfirm> after;
  };
  const Case cases[] = {
      {"withdraw confirmed clears any armed action",
       confirm::WithdrawInvite{70},
       {.withdraw = ArmedClick{70, true}},
       {Cmd{Cmd::Withdraw{.server = kServer, .invite = 70}}},
       std::nullopt},
      {"withdraw arming replaces an armed leave",
       confirm::LeaveServer{kServer},
       {.withdraw = ArmedClick{70, false}},
       {},
       confirm::WithdrawInvite{70}},
      {"remove guest confirmed",
       confirm::RemoveGuest{50},
       {.remove_guest = ArmedClick{50, true}},
       {Cmd{Cmd::RemoveGuest{.server = kServer, .uid = 50}}},
       std::nullopt},
      {"unban arming", std::nullopt, {.unban = ArmedClick{40, false}}, {}, confirm::Unban{40}},
      {"unban confirmed",
       confirm::Unban{40},
       {.unban = ArmedClick{40, true}},
       {Cmd{Cmd::Unban{.server = kServer, .uid = 40}}},
       std::nullopt},
      {"nothing clicked", confirm::Kick{3}, {}, {}, confirm::Kick{3}},
  };
  for (const Case& c : cases) {
    std::optional<PendingConfirm> confirm = c.before;
    EXPECT_EQ(settle_members_requests(confirm, kServer, c.requests), c.commands) << c.name;
    EXPECT_EQ(confirm, c.after) << c.name;
  }
}

// Report goes through the arm-then-confirm step, like the members view. Delete and load-older emit
// their command at once and leave any armed action, such as Kick{4}, untouched. The channel passed
// in (6) is the one the commands carry.
TEST(TextPane, ThreadClicksBecomeCommands) {
  struct Case {
    const char* name;
    std::optional<PendingConfirm> before;
    ThreadRequests requests;
    std::vector<Cmd> commands;
    std::optional<PendingConfirm> after;
  };
  const Case cases[] = {
      {"report arming moves the confirmation",
       confirm::ReportMessage{10},
       {.report = ArmedClick{11, false}},
       {},
       confirm::ReportMessage{11}},
      {"report confirmed",
       confirm::ReportMessage{11},
       {.report = ArmedClick{11, true}},
       {Cmd{Cmd::Report{.id = 11}}},
       std::nullopt},
      {"delete acts at once",
       confirm::Kick{4},
       {.delete_message = 11},
       {Cmd{Cmd::DeleteMessage{.channel = 6, .id = 11}}},
       confirm::Kick{4}},
      {"load older", std::nullopt, {.load_older = true}, {Cmd{Cmd::LoadOlder{.channel = 6}}}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<PendingConfirm> confirm = c.before;
    EXPECT_EQ(settle_thread_requests(confirm, 6, c.requests), c.commands) << c.name;
    EXPECT_EQ(confirm, c.after) << c.name;
  }
}

// The pane's heading and hint come from the channel's name. mark_read is set only when the unread
// map has an entry for the channel. The send button is disabled for blank composer text. A channel
// id not in details (8) yields no pane.
TEST(TextPane, HeadingHintUnreadAndDeletedChannel) {
  squadcomm::ServerDetails details;
  details.channels = {{.id = 5, .name = "Lobby", .kind = squadcomm::ChannelKind::Voice},
                      {.id = 6, .name = "general", .kind = squadcomm::ChannelKind::Text}};
  const std::map<std::int64_t, std::uint32_t> unread{{6, 3}};
  const auto pane = build_text_pane(details, 6, &unread, "hi");
  ASSERT_TRUE(pane);
  EXPECT_EQ(pane->heading, "# general");
  EXPECT_EQ(pane->hint, "Message #general");
  EXPECT_TRUE(pane->mark_read);
  EXPECT_EQ(pane->send_look, ButtonStyle::kPrimary);
  // A null unread map counts as nothing unread, and "   " counts as blank, so send is disabled.
  const auto read = build_text_pane(details, 6, nullptr, "   ");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->mark_read);
  EXPECT_EQ(read->send_look, ButtonStyle::kDisabled);
  EXPECT_FALSE(build_text_pane(details, 8, &unread, "hi")) << "a deleted channel closes the pane";
}

}  // namespace members_tab_model_test
}  // namespace vantor::ui::voice
