#pragma once

// The channel list: the open server's voice channels (each with the people the relay reports in
// it) and text channels, with the controls owners and captains use to add, rename and delete
// channels. It never acts while it draws: a control gives one action, which the list applies
// once it is drawn (the page's state at once, the rest as the frame's requests).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "squadcomm/records.h"
#include "ui/kit/palette.h"
#include "ui/voice/page_state.h"
#include "voice/voice_state.h"

namespace vantor::ui::voice {

using squadcomm::ChannelKind;
inline constexpr ChannelKind kVoiceKind = ChannelKind::Voice;
inline constexpr ChannelKind kTextKind = ChannelKind::Text;

using UnreadMap = std::map<std::int64_t, std::uint32_t>;
using PresenceMap = std::map<std::int64_t, std::vector<squadcomm::PresenceMember>>;

struct PresenceRow {
  std::int64_t uid = 0;
  std::string name;
  bool talking = false;
  float level = 0;
  bool mute = false;
  bool deaf = false;
  std::string label;  // "MUTED" (muted by the player), "GUEST" or empty
  Rgb label_colour;
  bool operator==(const PresenceRow&) const = default;
};

struct ChannelRow {
  std::int64_t id = 0;
  std::string name;
  ChannelKind kind = kVoiceKind;
  bool renaming = false;  // the rename field stands in place of the row and its people
  bool in_here = false;   // the player talks in it
  bool selected = false;
  bool strong = false;  // selected or unread: the name in semi
  std::uint32_t unread = 0;
  std::string delete_label;           // "SURE?" while armed, else "DELETE"
  std::vector<PresenceRow> presence;  // voice channels only
  bool operator==(const ChannelRow&) const = default;
};

struct ChannelSection {
  ChannelKind kind = kVoiceKind;
  std::string heading;     // upper case
  bool add_link = false;   // "+ ADD"
  bool add_field = false;  // the new-channel field is open under this heading
  std::string add_hint;
  std::vector<ChannelRow> rows;
  bool operator==(const ChannelSection&) const = default;
};

struct ChannelListModel {
  std::array<ChannelSection, 2> sections;  // voice, then text
  bool editing = false;
  std::string edit_link;  // "EDIT CHANNELS" / "DONE EDITING"; empty for who may not edit
  bool operator==(const ChannelListModel&) const = default;
};

[[nodiscard]] ChannelListModel build_channel_list(bool may_edit, const VoicePageState& state, std::int64_t server,
                                                  const squadcomm::ServerDetails& details, const VoiceSnapshot& snap,
                                                  const UnreadMap& unread, const PresenceMap& presence);

// What a control of the list asks for; the page carries it out after the list is drawn.
namespace channel_action {
struct OpenAdd {  // "+ ADD": the new-channel field opens empty under the kind's heading
  ChannelKind kind = kVoiceKind;
  bool operator==(const OpenAdd&) const = default;
};
struct SubmitAdd {  // Enter in the new-channel field
  ChannelKind kind = kVoiceKind;
  std::string name;
  bool operator==(const SubmitAdd&) const = default;
};
struct StartRename {
  std::int64_t channel = 0;
  ChannelKind kind = kVoiceKind;
  std::string name;  // the current name, where the field starts
  bool operator==(const StartRename&) const = default;
};
struct SubmitRename {
  std::int64_t channel = 0;
  ChannelKind kind = kVoiceKind;
  std::string name;
  bool operator==(const SubmitRename&) const = default;
};
struct Delete {  // the first click arms, the second deletes
  std::int64_t channel = 0;
  bool operator==(const Delete&) const = default;
};
struct ToggleEditing {
  bool operator==(const ToggleEditing&) const = default;
};
struct Join {  // a click on a channel row
  std::int64_t channel = 0;
  ChannelKind kind = kVoiceKind;
  bool operator==(const Join&) const = default;
};
}  // namespace channel_action

using ChannelAction = std::variant<channel_action::OpenAdd, channel_action::SubmitAdd, channel_action::StartRename,
                                   channel_action::SubmitRename, channel_action::Delete, channel_action::ToggleEditing,
                                   channel_action::Join>;

// Applies an action of the list on `server`: the page state at once; the jobs, the channel
// opening and the join become requests (dropped in the preview).
void apply_channel_action(VoicePageState& state, Requests& requests, std::int64_t server, const ChannelAction& action);

// A channel row's click: a text channel is shown (and opened: marked read, its messages
// loaded); a voice channel is selected and joined unless the player already talks in it.
void join_channel_action(VoicePageState& state, Requests& requests, std::int64_t channel, std::int64_t server,
                         ChannelKind kind);

// Draws the list into the current scroll area (240 wide), then applies what a control asked for
// (a later control of the same frame replaces an earlier one).
void channel_list_view(const VoiceView& view, bool may_edit, std::int64_t server,
                       const squadcomm::ServerDetails& details, const UnreadMap& unread, const PresenceMap& presence);

}  // namespace vantor::ui::voice
