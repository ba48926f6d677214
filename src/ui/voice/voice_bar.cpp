/*
 * Builds and draws the voice page's foot bar and its channel panel. The build functions only read
 * the snapshot and return models. The drawing functions paint those models and turn clicks into
 * Requests entries or changes to VoicePageState. apply_bar_click maps a button index back to its
 * action, so it must get the same model the bar was drawn from in that frame. Retry targeting
 * looks first at the voice session's server, then at the open server.
 */
#include "ui/voice/voice_bar.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "imgui.h"
#include "imgui_internal.h"
#include "squadcomm/cmd.h"
#include "squadcomm/settings.h"
#include "ui/kit/icons.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/voice/members_view.h"
#include "ui/voice/widgets.h"

namespace vantor::ui::voice {

namespace link_state = squadcomm::link_state;

// Null when no server is open, the server list isn't there, or the open id isn't in the list.
const squadcomm::VoiceServer* open_server(const VoiceSnapshot& snap) {
  if (!snap.open || !snap.servers) {
    return nullptr;
  }
  const auto it = std::ranges::find(*snap.servers, *snap.open, &squadcomm::VoiceServer::id);
  return it == snap.servers->end() ? nullptr : &*it;
}

// A details entry can exist yet hold an empty pointer; that case gives null, just like a missing
// entry.
const squadcomm::ServerDetails* open_details(const VoiceSnapshot& snap) {
  const squadcomm::VoiceServer* server = open_server(snap);
  if (server == nullptr) {
    return nullptr;
  }
  const auto it = snap.details.find(server->id);
  return it == snap.details.end() || !it->second ? nullptr : it->second.get();
}

namespace {

const squadcomm::LinkStatus* link_of(const VoiceSnapshot& snap, std::int64_t server) {
  const auto it = snap.client.links.find(server);
  return it == snap.client.links.end() ? nullptr : &it->second;
}

// A link that RETRY NOW can help: retrying, taken over by another session, refused or closed.
bool wants_retry(const VoiceSnapshot& snap, std::int64_t server) {
  const squadcomm::LinkStatus* link = link_of(snap, server);
  if (link == nullptr) {
    return false;
  }
  return std::holds_alternative<link_state::Retrying>(link->state) ||
         std::holds_alternative<link_state::Replaced>(link->state) ||
         std::holds_alternative<link_state::Refused>(link->state) ||
         std::holds_alternative<link_state::Closed>(link->state);
}

// The first channel of that kind in the details' channel order, or null.
const squadcomm::VoiceChannel* first_of_kind(const squadcomm::ServerDetails& details, squadcomm::ChannelKind kind) {
  const auto it = std::ranges::find(details.channels, kind, &squadcomm::VoiceChannel::kind);
  return it == details.channels.end() ? nullptr : &*it;
}

void run(Requests& requests, squadcomm::Cmd::Variant command) {
  requests.emplace_back(squadcomm::Cmd{std::move(command)});
}

}  // namespace

// The voice session's server comes first, so RETRY NOW reconnects voice before anything else. The
// open server is used only when there is no session or the session's link doesn't want a retry.
std::optional<std::int64_t> retry_target(const VoiceSnapshot& snap) {
  if (snap.client.voice && wants_retry(snap, snap.client.voice->first)) {
    return snap.client.voice->first;
  }
  if (const squadcomm::VoiceServer* server = open_server(snap); server != nullptr && wants_retry(snap, server->id)) {
    return server->id;
  }
  return std::nullopt;
}

VoiceBarModel build_voice_bar(const VoiceSnapshot& snap, std::string status, Tone tone, VoiceTab tab,
                              squadcomm::Instant now) {
  using Does = BarButtonModel::Does;
  VoiceBarModel bar{.status = std::move(status), .colour = tone_text_rgb(tone)};
  const squadcomm::VoiceServer* server = open_server(snap);
  // The countdown replaces the given status only with an open server and no voice session.
  // Example: retry_at 2.4 s ahead gives seconds_until = 3, so "Reconnecting in 3 s (why)".
  if (server != nullptr && !snap.client.voice) {
    if (const squadcomm::LinkStatus* link = link_of(snap, server->id)) {
      if (const auto* retrying = std::get_if<link_state::Retrying>(&link->state)) {
        bar.status =
            "Reconnecting in " + std::to_string(seconds_until(retrying->retry_at, now)) + " s (" + retrying->why + ")";
        bar.colour = palette::kOrange;
      }
    }
  }
  // A non-empty note overrides both the given status and the countdown.
  if (!snap.note.empty()) {
    bar.status = snap.note;
    bar.colour = snap.note_error ? palette::kError : palette::kLightGrey;
  }

  // When a retry target exists, RETRY NOW is the first button.
  bar.retry_server = retry_target(snap);
  if (bar.retry_server) {
    bar.buttons.push_back({"RETRY NOW", ButtonStyle::kSecondary, Does::Retry});
  }
  bar.buttons.push_back({snap.client.mute ? "UNMUTE" : "MUTE", ButtonStyle::kSecondary, Does::Mute});
  bar.buttons.push_back({snap.client.deaf ? "UNDEAFEN" : "DEAFEN", ButtonStyle::kSecondary, Does::Deafen});
  const squadcomm::ServerDetails* details = open_details(snap);
  // The lobby is the first voice channel of the open server's details. It is non-null only with
  // details, and details imply an open server, so `server->id` below is valid.
  const squadcomm::VoiceChannel* lobby =
      details == nullptr ? nullptr : first_of_kind(*details, squadcomm::ChannelKind::Voice);
  // The last button is LEAVE VOICE during a session. It is JOIN with the lobby's name only on the
  // Channels tab. Otherwise it is BACK TO PLAY.
  if (snap.client.voice) {
    bar.buttons.push_back({"LEAVE VOICE", ButtonStyle::kSecondary, Does::Leave});
  } else if (lobby != nullptr && tab == VoiceTab::Channels) {
    bar.join_channel = lobby->id;
    bar.open_server = server->id;
    bar.buttons.push_back({"JOIN " + to_upper(lobby->name), ButtonStyle::kPrimary, Does::Join});
  } else {
    bar.buttons.push_back({"BACK TO PLAY", ButtonStyle::kSecondary, Does::BackToPlay});
  }
  return bar;
}

// Returns true only for BACK TO PLAY. Every other button queues a command, or nothing, and returns
// false. An out-of-range index or a view that isn't live does nothing.
bool apply_bar_click(const VoiceBarModel& bar, std::size_t index, const VoiceView& view) {
  // The bar's buttons act only with a voice client; the preview keeps its page as it is.
  if (!view.live || index >= bar.buttons.size()) {
    return false;
  }
  Requests& requests = view.requests;
  using Does = BarButtonModel::Does;
  using Cmd = squadcomm::Cmd;
  // The buttons show this frame's mute and deafen, so the label says which way to switch.
  switch (bar.buttons[index].does) {
    case Does::Retry:
      if (bar.retry_server) {
        run(requests, Cmd::Retry{*bar.retry_server});
      }
      return false;
    case Does::Mute:
      // The label "MUTE" means the player is unmuted now, so the click sends Mute{true}. The same
      // reading applies to DEAFEN.
      run(requests, Cmd::Mute{bar.buttons[index].label == "MUTE"});
      return false;
    case Does::Deafen:
      run(requests, Cmd::Deafen{bar.buttons[index].label == "DEAFEN"});
      return false;
    case Does::Leave:
      run(requests, Cmd::Leave{});
      return false;
    case Does::Join:
      // Clearing the viewed text channel and selecting the joined channel makes the panel show
      // that channel. build_voice_bar sets join_channel and open_server together.
      if (bar.join_channel) {
        view.page.viewed_text.reset();
        view.page.selected_voice = bar.join_channel;
        run(requests, Cmd::Join{*bar.open_server, *bar.join_channel});
      }
      return false;
    case Does::BackToPlay:
      return true;
  }
  return false;
}

// Tries three things in order: the selected channel if it still exists on this server, then the
// session's channel when the session is on this server, then the first text channel, which is
// shown by switching to it. If none applies, it returns a default PanelChoice.
PanelChoice choose_panel_channel(const VoiceSnapshot& snap, std::int64_t server,
                                 const squadcomm::ServerDetails& details, std::optional<std::int64_t> selected_voice) {
  if (selected_voice &&
      std::ranges::find(details.channels, *selected_voice, &squadcomm::VoiceChannel::id) != details.channels.end()) {
    return {PanelChoice::Kind::Show, *selected_voice};
  }
  if (snap.client.voice && snap.client.voice->first == server) {
    return {PanelChoice::Kind::Show, snap.client.voice->second};
  }
  if (const squadcomm::VoiceChannel* text = first_of_kind(details, squadcomm::ChannelKind::Text)) {
    return {PanelChoice::Kind::ViewText, text->id};
  }
  return {};
}

ChannelPanelModel build_channel_panel(const VoiceSnapshot& snap, std::int64_t server,
                                      const squadcomm::ServerDetails& details, std::int64_t channel) {
  ChannelPanelModel panel;
  if (const auto it = std::ranges::find(details.channels, channel, &squadcomm::VoiceChannel::id);
      it != details.channels.end()) {
    panel.heading = it->name;
  }
  // JOIN is offered unless the session is exactly this server and this channel.
  panel.join = snap.client.voice != squadcomm::VoiceSession{server, channel};
  const squadcomm::LinkStatus* link = link_of(snap, server);
  // Without a link or known presence, people_known stays false. A channel absent from known
  // presence counts as known and empty.
  if (link == nullptr || !link->presence_known) {
    return panel;
  }
  panel.people_known = true;
  const auto present = link->presence.find(channel);
  if (present == link->presence.end()) {
    return panel;
  }
  for (const squadcomm::PresenceMember& member : present->second) {
    // At most kPanelRows people are listed, in presence order.
    if (panel.people.size() == kPanelRows) {
      break;
    }
    PanelPerson person{.uid = member.uid, .name = member.name, .mute = member.mute, .deaf = member.deaf};
    for (const auto& [uid, level] : snap.client.speaking) {
      // Only positive uids are compared, so a negative uid can't wrap to a large unsigned value
      // and match a speaker.
      if (member.uid > 0 && uid == static_cast<std::uint64_t>(member.uid)) {
        person.talking = true;
        person.level = level;
        break;
      }
    }
    // The player's own row is the one whose uid equals the link's uid.
    person.me = member.uid == link->uid;
    const squadcomm::Person setting = squadcomm::person_setting(snap.settings, member.uid);
    person.volume = setting.volume;
    person.muted = setting.muted;
    panel.people.push_back(std::move(person));
  }
  return panel;
}

// ---- Drawing -------------------------------------------------------------------------------

bool voice_bar(const VoiceView& view, std::string status, Tone tone, squadcomm::Instant now) {
  // Entries keep the buttons' order, so click.index indexes bar.buttons directly.
  const VoiceBarModel bar = build_voice_bar(view.snap, std::move(status), tone, view.page.tab, now);
  std::vector<BarButton> entries;
  entries.reserve(bar.buttons.size());
  for (const BarButtonModel& button : bar.buttons) {
    entries.push_back({button.label, button.look});
  }
  const BarClick click = page_action_bar(bar.status, opaque(bar.colour), entries);
  return click.clicked && apply_bar_click(bar, click.index, view);
}

namespace {

constexpr float kPanelLeft = 508;
// The panel spans 580 pixels, the same width paint_wrapped's texts use.
constexpr float kPanelRight = 1088;
constexpr float kPersonKeyStep = 5;  // percent, the volume's own step

// Muted, wrapped at `width`, with 21-pixel lines.
void paint_wrapped(std::string_view text, float x, float y, float size, float width) {
  const Painter painter = window_painter();
  const Galley galley =
      layout_text(*painter.fonts, text, size, Family::Regular, opaque(palette::kMuted), 0, true, width, 21.0f);
  paint_galley(painter, {x, y}, galley, opaque(palette::kMuted));
}

// The volume slider, its value and the MUTE link of someone else's row.
void person_controls(const PanelPerson& person, float y, Requests& requests) {
  const Painter painter = window_painter();
  // `m` is the vertical middle of the 40-pixel row. The slider runs 0 to 200, is disabled while
  // the person is muted, and steps by 5 from the keys.
  const float m = y + 20;
  const std::int64_t uid = person.uid;
  const SliderResult slider =
      voice_slider("vol-" + std::to_string(uid), 876, y + 9, 110, person.volume, 0, 200, !person.muted, kPersonKeyStep);
  // The person's own volume or mute is saved and handed to the speakers at once.
  if (slider.changed) {
    requests.emplace_back(request::SetPersonSlider{uid, slider.value});
  }
  // The percentage shows the model's volume, so a drag appears here once its request has taken
  // effect in a later snapshot.
  paint_text_at(painter, 994, m, {HAlign::Left, VAlign::Centre}, std::to_string(person.volume) + "%", 11,
                Family::Regular, opaque(palette::kMuted), 0);
  if (link_button(1076, m, {HAlign::Right, VAlign::Centre}, "pmute-" + std::to_string(uid),
                  person.muted ? "UNMUTE" : "MUTE", 10, Family::Semi,
                  opaque(person.muted ? palette::kError : palette::kAccent), 1.5f)) {
    requests.emplace_back(request::TogglePersonMuted{uid});
  }
}

// One 40-pixel row at `y`. A hover tint goes over the field background.
void person_row(const ServerView& server, const PanelPerson& person, float y) {
  const Painter painter = window_painter();
  const Rect row{{kPanelLeft, y}, {kPanelRight, y + 40}};
  const float m = y + 20;
  // The slider and the mute link drawn over the row take the pointer before the row does.
  const RowHit hit = sensing_row(row, widget_id("voice-person", std::to_string(person.uid)));
  const bool hovered = hit.hovered;
  painter.list->AddRectFilled(row.min, row.max, faded(colour_with_alpha(palette::kField, 179)));
  if (hovered) {
    painter.list->AddRectFilled(row.min, row.max, faded(text_colour(8)));
  }
  avatar_tile(painter, Rect{{518, y + 8}, {542, y + 32}}, person.name, person.talking, person.level, person.deaf);
  const Galley name =
      layout_text_elided(*painter.fonts, person.name, 14, Family::Medium, opaque(palette::kText), 0, 170);
  paint_galley(painter, {554, m - name.size.y / 2}, name, opaque(palette::kText));
  // The deafened icon moves right to 754 when the muted-mic icon takes 734.
  float icon_x = 734;
  if (person.mute) {
    icons::draw_icon(painter.list, Rect{{icon_x, y + 12}, {icon_x + 16, y + 28}}, icons::ICON_MIC_OFF,
                     faded(opaque(palette::kError)), 1.6f);
    icon_x = 754;
  }
  if (person.deaf) {
    icons::draw_icon(painter.list, Rect{{icon_x, y + 12}, {icon_x + 16, y + 28}}, icons::ICON_HEADPHONES_OFF,
                     faded(opaque(palette::kError)), 1.6f);
  }
  // The player's own row shows YOU in place of the volume and mute controls.
  if (person.me) {
    paint_text_at(painter, 1076, m, {HAlign::Right, VAlign::Centre}, "YOU", 10, Family::Semi, opaque(palette::kMuted),
                  1.5f);
  } else {
    person_controls(person, y, server.view.requests);
  }
  member_row(server, hit, person.uid, person.name);
}

}  // namespace

// A text-channel choice switches the page to that channel and draws nothing this frame. A Hint
// choice draws only the hint. Any other choice draws the heading, the JOIN button and the people.
void voice_channel_panel(const VoiceView& view, std::int64_t server, const squadcomm::ServerDetails& details) {
  VoicePageState& state = view.page;
  const VoiceSnapshot& snap = view.snap;
  Requests& requests = view.requests;
  const PanelChoice choice = choose_panel_channel(snap, server, details, state.selected_voice);
  if (choice.kind == PanelChoice::Kind::ViewText) {
    // The text channel pane shows from the next frame.
    state.viewed_text = choice.channel;
    run(requests, squadcomm::Cmd::ViewText{server, choice.channel});
    return;
  }
  if (choice.kind == PanelChoice::Kind::Hint) {
    paint_wrapped(
        "Pick a voice channel to join it, or a text channel to read and write. Voice keeps going when you "
        "leave this page or minimise the launcher.",
        kPanelLeft, 168, 14, 580);
    return;
  }
  const ChannelPanelModel panel = build_channel_panel(snap, server, details, choice.channel);
  const Painter painter = window_painter();
  paint_text_at(painter, kPanelLeft, 164, {}, panel.heading, 16, Family::Medium, opaque(palette::kText), 0);
  paint_text_at(painter, kPanelLeft, 186, {}, "Right-click a player for their volume, mute and more.", 11,
                Family::Regular, opaque(palette::kMuted), 0);
  if (panel.join && compact_button(1008, 160, "voice-join-panel", "JOIN", ButtonStyle::kPrimary).clicked) {
    run(requests, squadcomm::Cmd::Join{server, choice.channel});
  }
  // While the link connects, waits or was ended, who is in the channel isn't known: the panel
  // says nothing about it rather than that nobody is.
  if (!panel.people_known) {
    return;
  }
  if (panel.people.empty()) {
    paint_wrapped("Nobody is in here. Join, and whoever joins after you hears you.", kPanelLeft, 208, 13, 580);
    return;
  }
  for (std::size_t i = 0; i < panel.people.size(); ++i) {
    // Rows are 44 apart from y = 208, leaving 4 pixels between 40-pixel rows. Example: the third
    // row (i = 2) starts at 296.
    person_row(ServerView{view, server, &details}, panel.people[i], 208 + 44 * static_cast<float>(i));
  }
}

}  // namespace vantor::ui::voice
