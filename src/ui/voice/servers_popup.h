#pragma once

// The servers popup under the voice page's SERVERS box: the player's voice servers (the open
// one, unread messages, the one the player talks in) and the invites waiting for an answer.
// It changes nothing itself: a choice comes back to the page, which carries it out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imgui.h"
#include "ui/voice/page_state.h"

namespace vantor::ui::voice {

struct PopupServerRow {
  std::int64_t id = 0;
  std::string text;
  bool selected = false;  // the open server
  bool operator==(const PopupServerRow&) const = default;
};

struct PopupInviteRow {
  std::int64_t id = 0;
  std::string title;  // "[TAG] " and the server's name
  std::string from;   // "{} invited you as a guest"; empty when nobody is named
  bool operator==(const PopupInviteRow&) const = default;
};

struct ServersPopupModel {
  std::string list_note;  // "Loading…", the failure's or the empty list's line; empty when rows follow
  std::vector<PopupServerRow> servers;
  std::string invites_heading;  // "INVITES · {}"; empty without invites
  std::vector<PopupInviteRow> invites;
  bool answers_enabled = true;  // no voice job runs
  bool operator==(const ServersPopupModel&) const = default;
};

[[nodiscard]] ServersPopupModel build_servers_popup(const VoiceSnapshot& snap);

// What the player chose in the popup this frame.
struct PopupChoice {
  std::optional<std::int64_t> server;  // a server to open
  struct Answer {
    std::int64_t invite = 0;
    bool accept = false;
    bool operator==(const Answer&) const = default;
  };
  std::optional<Answer> answer;  // an invite answered
};

// Draws the popup's content (the caller has opened the popup) and writes what the player chose
// into `choice`; closes the popup when a server was chosen or an invite accepted.
void voice_servers_popup(PopupChoice& choice, const VoiceSnapshot& snap);

// The popup's own margin, which keeps its border off the first and last columns of the content.
inline constexpr float kServersPopupMargin = 10;

// The popup `popup_id` with its content, at `at` when it is open: 330 wide inside its margin and
// at most 460 high. What the player chose comes back in `choice`.
void servers_popup_window(ImGuiID popup_id, ImVec2 at, PopupChoice& choice, const VoiceSnapshot& snap);

}  // namespace vantor::ui::voice
