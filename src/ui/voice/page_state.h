#pragma once

// What the TEAM VOICE page remembers between frames: the tab, what the CHANNELS tab shows, the
// channel list's editors, the typed texts, the one armed two-click action, and the window's
// microphone-test and hear-myself flags. It lives as long as the window and is never saved;
// everything else the page shows comes from the frame's voice snapshot.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "squadcomm/cmd.h"
#include "squadcomm/records.h"
#include "ui/model/request.h"
#include "voice/voice_state.h"

namespace vantor::ui::voice {

using ::vantor::voice::VoiceSnapshot;

// Stored in this order; drawn from the right, so on screen they read CHANNELS, MEMBERS, RELAY,
// SETTINGS from left to right.
enum class VoiceTab : std::uint8_t { Channels = 0, Members = 1, Relay = 2, Settings = 3 };
inline constexpr int kVoiceTabCount = 4;
[[nodiscard]] std::string_view voice_tab_label(VoiceTab tab);

// The destructive actions that take two clicks. A control shows its confirming label while the
// page's `confirm` equals its own value.
namespace confirm {
struct DeleteChannel {
  std::int64_t channel = 0;
  bool operator==(const DeleteChannel&) const = default;
};
struct RemoveGuest {
  std::int64_t user = 0;
  bool operator==(const RemoveGuest&) const = default;
};
struct LeaveServer {
  std::int64_t server = 0;
  bool operator==(const LeaveServer&) const = default;
};
struct MoveRelay {
  std::string relay;
  bool operator==(const MoveRelay&) const = default;
};
struct ReportMessage {
  std::int64_t message = 0;
  bool operator==(const ReportMessage&) const = default;
};
struct WithdrawInvite {
  std::int64_t invite = 0;
  bool operator==(const WithdrawInvite&) const = default;
};
struct Kick {
  std::int64_t user = 0;
  bool operator==(const Kick&) const = default;
};
struct Ban {
  std::int64_t user = 0;
  bool operator==(const Ban&) const = default;
};
struct Unban {
  std::int64_t user = 0;
  bool operator==(const Unban&) const = default;
};
}  // namespace confirm
using PendingConfirm =
    std::variant<confirm::DeleteChannel, confirm::RemoveGuest, confirm::LeaveServer, confirm::MoveRelay,
                 confirm::ReportMessage, confirm::WithdrawInvite, confirm::Kick, confirm::Ban, confirm::Unban>;

struct VoicePageState {
  VoiceTab tab = VoiceTab::Channels;
  std::optional<std::int64_t> viewed_text;     // the text channel the CHANNELS tab shows
  std::optional<std::int64_t> selected_voice;  // the voice channel whose panel it shows
  std::optional<PendingConfirm> confirm;       // the action armed by a first click
  bool editing = false;                        // the channel list's editing mode
  squadcomm::ChannelKind add_kind = squadcomm::ChannelKind::Voice;
  std::optional<std::string> add_name;  // the new channel's name being typed
  std::int64_t renaming_channel = 0;
  squadcomm::ChannelKind renaming_kind = squadcomm::ChannelKind::Voice;
  std::optional<std::string> rename_text;  // the new name being typed
  bool focus_add = false;                  // the new-channel field takes the keyboard once
  std::string composer;                    // the message typed in the text channel pane
  std::string invite_name;                 // the player name typed in the invite row
  // The settings panel's HEAR MYSELF turned loopback on; the window turns it off again when the
  // SETTINGS tab stops showing.
  bool hear_myself = false;
  // The last value the window gave the voice client's microphone test.
  bool mic_test_on = false;
  // Whether one of the page's popups (the servers list, a settings choice list, a member menu)
  // was open when the page was last drawn, and when it was drawn before that. The toolkit closes
  // the open popup on Escape before the page is drawn, so the page's own Escape looks at the
  // frame before: that Escape was the popup's alone.
  bool popup_open = false;
  bool popup_was_open = false;
};

// Whether the control of `target` shows its confirming label.
[[nodiscard]] bool is_armed(const VoicePageState& page, const PendingConfirm& target);
// A click on the control of `target`: when it is armed, the slot is cleared and the caller
// carries the action out (true); otherwise `target` is armed in place of any other (false).
[[nodiscard]] bool confirm_click(VoicePageState& page, PendingConfirm target);

// The page's view of the frame, handed to every voice view. The views never reach the voice
// client: they hand back what the player asked for as the frame's requests (ui/model/request.h),
// voice commands mostly, which the frame carries out once the window is drawn, in the same
// frame, so that the page acts at once.
struct VoiceView {
  VoicePageState& page;
  const VoiceSnapshot& snap;
  Requests& requests;
  // A voice client takes the requests. Not in the preview, whose sample page keeps its state
  // where a request would change it, and whose requests are dropped.
  bool live = false;
};

}  // namespace vantor::ui::voice
