#pragma once

// The decisions of the MEMBERS tab and the text channel pane: the server-level row each role
// gets, when INVITE and SEND may be pressed, and how the clicks that the members view and the
// text channel view report become the page's armed action and voice commands. Pure: the page
// hands the commands back as requests after drawing.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "squadcomm/cmd.h"
#include "squadcomm/records.h"
#include "ui/voice/page_state.h"

namespace vantor::ui::voice {

// The server-level row of the MEMBERS tab, by the player's role.
struct MembersTabModel {
  enum class Row : std::uint8_t { Leave, Invite, None };
  Row row = Row::None;
  std::string leave_label;       // Leave: "LEAVE THIS SERVER" or "SURE? LEAVE IT"
  bool leave_armed = false;      // Leave: the next click leaves
  std::uint8_t invite_look = 0;  // Invite: the INVITE button's look
  float members_top = 164;       // where the members area starts
};

[[nodiscard]] MembersTabModel build_members_tab(squadcomm::VoiceRole role, std::int64_t server,
                                                const std::optional<PendingConfirm>& confirm,
                                                const std::string& invite_name, bool busy);

// Blank: nothing left after trimming white space.
[[nodiscard]] bool is_blank(const std::string& text);

// A typed text is sent when its button was clicked, or its field lost the keyboard with Enter,
// while the text isn't blank and nothing holds it back: it is taken out of the field (which is
// left empty) and given back as typed. Otherwise nothing changes.
[[nodiscard]] std::optional<std::string> take_submitted(std::string& field, bool clicked, bool enter, bool held_back);

// The members view's clicks, one slot per kind: the id and whether the click confirmed.
struct ArmedClick {
  std::int64_t id = 0;
  bool armed = false;
  bool operator==(const ArmedClick&) const = default;
};
struct MembersRequests {
  std::optional<ArmedClick> withdraw;      // invite id
  std::optional<ArmedClick> remove_guest;  // user id
  std::optional<ArmedClick> unban;         // user id
};

// Settles the members view's clicks in the order remove guest, withdraw, unban: a confirming
// click clears `confirm` and gives its command; an arming one arms it.
[[nodiscard]] std::vector<squadcomm::Cmd> settle_members_requests(std::optional<PendingConfirm>& confirm,
                                                                  std::int64_t server, const MembersRequests& requests);

// The text channel view's clicks.
struct ThreadRequests {
  bool load_older = false;
  std::optional<std::int64_t> delete_message;
  std::optional<ArmedClick> report;  // message id
};

// Report (confirming: `confirm` cleared and "report"; arming: armed), delete, load older.
[[nodiscard]] std::vector<squadcomm::Cmd> settle_thread_requests(std::optional<PendingConfirm>& confirm,
                                                                 std::int64_t channel, const ThreadRequests& requests);

// The text channel pane of a viewed channel.
struct TextPaneModel {
  std::int64_t channel = 0;
  std::string heading;     // "# general"
  std::string hint;        // "Message #general"
  bool mark_read = false;  // the channel has unread messages: "view_text" again this frame
  std::uint8_t send_look = 0;
};

// None when the channel is no longer on the server (deleted): the pane closes.
[[nodiscard]] std::optional<TextPaneModel> build_text_pane(const squadcomm::ServerDetails& details,
                                                           std::int64_t channel,
                                                           const std::map<std::int64_t, std::uint32_t>* unread,
                                                           const std::string& composer);

}  // namespace vantor::ui::voice
