#pragma once

// The TEAM VOICE page's frame: the signed-out view, the header (kicker, title, SERVERS box
// with its popup, subtitle), the tabs, the state texts shown before a server is ready, and
// the split of the content area between the channel list and the selected tab. The texts are
// built by pure functions of the frame's voice snapshot; the drawing only places them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "squadcomm/records.h"
#include "ui/voice/page_state.h"
#include "ui/voice/servers_popup.h"

namespace vantor::ui::voice {

// "you own it", "you’re a captain", "you’re a member", "you’re a guest".
[[nodiscard]] std::string_view role_text(squadcomm::VoiceRole role);
// "1 member", else "{n} members" (0 too).
[[nodiscard]] std::string member_count_text(std::size_t count);
// Where the server's voice runs: "picked when someone joins", "Sweden (relay-se01)", with
// ", offline: it moves when someone joins" while its relay is down.
[[nodiscard]] std::string relay_text(const squadcomm::VoiceServer& server);
// The server's relay link in lower case ("connected", "reconnecting", "in another session"…);
// "connecting" while the client has no link for it.
[[nodiscard]] std::string link_text(const VoiceSnapshot& snap, std::int64_t server);

enum class VoiceContent : std::uint8_t {
  StateText,  // no server ready to show: one line says why
  Banned,     // the player is banned from the open server
  Server,     // the channel list and the selected tab
};

struct VoicePageModel {
  std::string title;     // the open server's name, or "Team voice"
  std::string subtitle;  // the generic line, or the server's tag, name, role, members, relay and link
  std::uint32_t invites = 0;
  bool server_tabs = false;  // CHANNELS, MEMBERS and RELAY are offered (a server is open)
  VoiceContent content = VoiceContent::StateText;
  std::string state_text;  // for StateText
  std::optional<squadcomm::VoiceServer> server;
  std::shared_ptr<const squadcomm::ServerDetails> details;  // for Server
  bool may_edit = false;                                    // the player owns or captains the open server
};

[[nodiscard]] VoicePageModel build_voice_page(const VoiceSnapshot& snap);

// The signed-out view's line and the banned server's.
inline constexpr std::string_view kSignedOutLine =
    "Sign in to talk with your team. Voice keeps going with the launcher minimised, and a push-to-talk key works "
    "everywhere.";
inline constexpr std::string_view kBannedLine =
    "You\u2019re banned from this server\u2019s voice and text. You\u2019re still in the team; an owner or captain can "
    "lift the ban.";

// Applies the servers popup's choice (on a live page only): a chosen server forgets the shown
// channels and leaves editing before it opens; an accepted invite returns to CHANNELS.
void apply_servers_choice(const VoiceView& view, const PopupChoice& choice);

// A tab click: the tab is selected and any armed action disarmed; RELAY also asks for the
// relays to be measured (which measures nothing within 300 s of the last time).
void select_voice_tab(VoicePageState& page, Requests& requests, VoiceTab tab);

// Escape on the voice page: clears the first of the page's transient states that is set (an
// armed action, the new-channel editor, the rename editor, the editing mode); true when it
// cleared one.
bool voice_page_escape(VoicePageState& page);

struct VoicePageResult {
  bool back_to_play = false;  // BACK TO PLAY of the signed-out view
};
// Draws the page; what the player asked for joins `view.requests`. `signed_out`: nobody is signed
// in and the window has no preview voice data; `me`: the signed-in player's account id (0 when
// signed out).
VoicePageResult draw_voice_page(const VoiceView& view, bool signed_out, std::int64_t me = 0);

}  // namespace vantor::ui::voice
