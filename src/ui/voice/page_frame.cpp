/*
 * Draws the voice page each frame: the header with its title, SERVERS box and subtitle, then the
 * tab strip, the content chosen by build_voice_page, and the voice bar at the foot.
 * build_voice_page reads only the snapshot, and from it decides the title, the subtitle, whether
 * server tabs show, and whether the content is a state text, the banned line or the server's two
 * columns. The drawing code writes the page state directly and queues commands on view.requests; a
 * choice from the servers popup is applied only on a live view. draw_voice_page carries across
 * frames whether a popup was open, which voice_page_escape reads.
 */
#include "ui/voice/page_frame.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/tournaments/local_time.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "squadcomm/cmd.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/voice/channel_list.h"
#include "ui/voice/members_model.h"
#include "ui/voice/members_tab.h"
#include "ui/voice/relay_tab.h"
#include "ui/voice/settings_panel.h"
#include "ui/voice/status.h"
#include "ui/voice/voice_bar.h"
#include "ui/voice/widgets.h"

namespace vantor::ui::voice {
namespace {

using squadcomm::VoiceRole;
using squadcomm::VoiceServer;

// The page spans x 252..1088, which makes it 836 wide (kColumn).
constexpr float kPageLeft = 252;
constexpr float kPageRight = 1088;
constexpr float kColumn = 836;
constexpr std::string_view kTitle = "Team voice";
constexpr std::string_view kGenericSubtitle = "Voice and text channels for your team and its guests.";
constexpr std::string_view kServersPopup = "voice-servers-popup";

// Tabs in reading order; voice_tabs walks them in reverse to lay them out from the right edge.
constexpr std::array<VoiceTab, kVoiceTabCount> kTabs{VoiceTab::Channels, VoiceTab::Members, VoiceTab::Relay,
                                                     VoiceTab::Settings};

// A control takes the keyboard unless its area is disabled (a dialog is open over the page).
void join_unless_disabled(ImGuiID id, const Rect& rect) {
  // The disabled bit comes from the toolkit's current item flags, which a disabled area sets.
  if ((ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0) {
    join_focus_chain(id, rect, false);
  }
}

void paint_wrapped(const Painter& painter, float y, std::string_view text, Colour colour) {
  // Wrapped at the column width, with a 21 px line height.
  const Galley galley = layout_text(*painter.fonts, text, 14, Family::Regular, colour, 0, true, kColumn, 21.0f);
  paint_galley(painter, {kPageLeft, y}, galley, colour);
}

void paint_kicker(const Painter& painter) {
  paint_text_at(painter, kPageLeft, 72, {}, to_upper(kTitle), 11, Family::Semi, opaque(palette::kAccent), 2);
}

VoicePageResult signed_out_view(const Painter& painter) {
  paint_kicker(painter);
  const Galley title = layout_text(*painter.fonts, kTitle, 32, Family::Light, text_colour(255), 1, false, 0, {});
  paint_galley(painter, {kPageLeft, 99}, title, text_colour(255));
  const Colour secondary = opaque(palette::kLightGrey);
  const Galley line = layout_text(*painter.fonts, kSignedOutLine, 14, Family::Regular, secondary, 0, true, 560, 21.0f);
  paint_galley(painter, {kPageLeft, 170}, line, secondary);
  static constexpr std::array<BarButton, 1> kBack{BarButton{"BACK TO PLAY", ButtonStyle::kSecondary}};
  // The signed-out page offers nothing but BACK TO PLAY.
  return {.back_to_play = page_action_bar("Not signed in", secondary, kBack).clicked};
}

// The SERVERS box right of the title, and its popup. Gives the popup's choice of this frame.
PopupChoice servers_box(const VoiceSnapshot& snap, const Painter& painter, float x0, std::uint32_t invites) {
  // A 112 × 28 box whose left edge follows the title's drawn width.
  const Rect box{{x0, 103}, {x0 + 112, 131}};
  const ImGuiID id = widget_id("voice", "voice-servers-box");
  const ImGuiID popup_id = ImGui::GetID(kServersPopup.data(), kServersPopup.data() + kServersPopup.size());
  // Read before sensing, so this frame's click is judged by the popup's state before the click.
  const bool was_open = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);
  const Sensed hit = sense_area(box, id, SenseKeys::PointerAndEnter);
  const bool hovered = hit.hovered;
  const bool clicked = hit.clicked;
  join_unless_disabled(id, box);

  ImDrawList* list = painter.list;
  fill_rect(list, box, colour_with_alpha(palette::kField, 153));
  // Highlighted while hovered or while its popup is open; the border turns accent while open.
  if (hovered || was_open) {
    fill_rect(list, box, text_colour(10));
  }
  const Colour border = was_open ? opaque(palette::kAccent) : text_colour(hovered ? 176 : 77);
  outline_rect(list, box, border);
  paint_text_at(painter, x0 + 12, 117, {HAlign::Left, VAlign::Centre}, "SERVERS", 11, Family::Semi, text_colour(255),
                2);
  const float x1 = box.max.x;
  list->AddTriangleFilled({x1 - 20, 115}, {x1 - 12, 115}, {x1 - 16, 120}, faded(opaque(palette::kLightGrey)));
  // The invite count badge sits 9 px past the box's right edge.
  count_badge(painter, x1 + 9, 104, invites);
  if (has_keyboard_focus(id)) {
    outline_rect(list, box.grown(3), focus_colour());
  }
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    tooltip_for(box, "Switch servers, and the invites waiting for you");
  }

  // While the popup is open the toolkit keeps the pointer from the page: a click anywhere outside
  // the popup, the box included, closes it. Enter on the focused box toggles it.
  if (clicked) {
    // Toggles by the state read at the start of the frame: an open popup closes to level 0, and a
    // closed one opens.
    if (was_open) {
      ImGui::ClosePopupToLevel(0, true);
    } else {
      ImGui::OpenPopupEx(popup_id, ImGuiPopupFlags_None);
    }
  }

  // The choice starts empty, and the popup window fills it in.
  PopupChoice choice;
  servers_popup_window(popup_id, {x0, box.max.y + 4}, choice, snap);
  return choice;
}

// The tabs, drawn from the right; without an open server only SETTINGS.
void voice_tabs(VoicePageState& page, Requests& requests, const Painter& painter, bool server_tabs) {
  float right = kPageRight;
  // Laid out from the right: each tab ends 22 px left of its right neighbour. With a label 60 px
  // wide, w is 62 and x is 1088 − 62 = 1026, so the next tab ends at 1004.
  for (auto it = kTabs.rbegin(); it != kTabs.rend(); ++it) {
    const VoiceTab tab = *it;
    // Without server tabs, only SETTINGS is drawn, still at the right edge.
    if (!server_tabs && tab != VoiceTab::Settings) {
      continue;
    }
    const std::string_view label = voice_tab_label(tab);
    const Galley galley = layout_text(*painter.fonts, label, 11, Family::Semi, text_colour(255), 2, false, 0, {});
    const float w = galley.size.x + 2;
    const float x = right - w;
    // The sensed area reaches 8 px past each side of the label and spans y 102..130.
    const Rect sensed{{x - 8, 102}, {x + w + 8, 130}};
    const ImGuiID id = widget_id("voice-tab", label);
    const Sensed hit = sense_area(sensed, id, SenseKeys::PointerAndEnter);
    const bool hovered = hit.hovered;
    const bool clicked = hit.clicked;
    join_unless_disabled(id, sensed);
    const bool selected = page.tab == tab;
    const Colour colour = selected || hovered ? text_colour(255) : opaque(palette::kMuted);
    paint_text_at(painter, x, 116, {HAlign::Left, VAlign::Centre}, label, 11, Family::Semi, colour, 2);
    if (selected) {
      // The selected tab gets a 2 px accent underline, 2 px shorter than its measured width.
      fill_rect(painter.list, {{x, 128}, {x + w - 2, 130}}, opaque(palette::kAccent));
    }
    if (has_keyboard_focus(id)) {
      outline_rect(painter.list, sensed.grown(1), focus_colour());
    }
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (clicked) {
      // Selecting a tab also clears any armed action.
      select_voice_tab(page, requests, tab);
    }
    right = x - 22;
  }
}

// The left column: the open server's channels in a scroll area of their own per server.
void channel_column(const VoiceView& view, const VoicePageModel& model) {
  const VoiceServer& server = *model.server;
  fill_rect(ImGui::GetWindowDrawList(), {{252, 164}, {492, 576}}, colour_with_alpha(palette::kField, 179));
  // With no link entry for this server, a static default LinkStatus is used, and the list gets its
  // default unread and presence.
  static const squadcomm::LinkStatus kNoLink;
  const auto link = view.snap.client.links.find(server.id);
  const squadcomm::LinkStatus& status = link != view.snap.client.links.end() ? link->second : kNoLink;

  ImGui::SetCursorScreenPos({252, 170});
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  // The child id includes the server id, so each server keeps its own scroll position.
  const std::string area = "voice-channels-" + std::to_string(server.id);
  if (ImGui::BeginChild(area.c_str(), {240, 400}, false, ImGuiWindowFlags_NoBackground)) {
    channel_list_view(view, model.may_edit, server.id, *model.details, status.unread, status.presence);
  }
  // EndChild runs whether or not BeginChild returned true, as the toolkit requires.
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
}

// The right column (x 508 to 1088) by tab.
void tab_column(const VoiceView& view, const VoicePageModel& model, std::int64_t me) {
  const std::int64_t server = model.server->id;
  // Dereferences the server and its details: this is reached only for VoiceContent::Server, which
  // build_voice_page sets only when both are present.
  const OpenServer open{view, *model.server, *model.details, me};
  switch (view.page.tab) {
    case VoiceTab::Channels:
      // A viewed text channel that is gone falls back to the voice channel panel at once.
      if (!text_channel_pane(open, local_utc_offset)) {
        voice_channel_panel(view, server, *model.details);
      }
      break;
    case VoiceTab::Members:
      members_tab(open);
      break;
    case VoiceTab::Relay:
      relay_tab(view, *model.server);
      break;
    case VoiceTab::Settings:
      voice_settings_area(view);
      break;
  }
}

}  // namespace

std::string_view role_text(VoiceRole role) {
  switch (role) {
    case VoiceRole::Owner:
      return "you own it";
    case VoiceRole::Captain:
      return "you\u2019re a captain";
    case VoiceRole::Member:
      return "you\u2019re a member";
    case VoiceRole::Guest:
      return "you\u2019re a guest";
  }
  // Reached only by a value outside the four roles.
  return "";
}

std::string member_count_text(std::size_t count) {
  // 1 gives "1 member"; 0 and 3 give "0 members" and "3 members".
  return std::to_string(count) + (count == 1 ? " member" : " members");
}

std::string relay_text(const VoiceServer& server) {
  // No relay yet, so the text says when one gets picked.
  if (server.relay.empty()) {
    return "picked when someone joins";
  }
  // The country, when known, wraps the relay in parentheses; an offline relay adds a note that it
  // moves on the next join.
  std::string text = server.country.empty() ? server.relay : server.country + " (" + server.relay + ")";
  if (!server.relay_live) {
    text += ", offline: it moves when someone joins";
  }
  return text;
}

std::string link_text(const VoiceSnapshot& snap, std::int64_t server) {
  const auto link = snap.client.links.find(server);
  // A server with no link entry yet reads as connecting.
  if (link == snap.client.links.end()) {
    return "connecting";
  }
  struct Text {
    std::string operator()(const squadcomm::link_state::Connecting&) const { return "connecting"; }
    std::string operator()(const squadcomm::link_state::Connected&) const { return "connected"; }
    std::string operator()(const squadcomm::link_state::Retrying&) const { return "reconnecting"; }
    std::string operator()(const squadcomm::link_state::Kicked&) const { return "removed"; }
    std::string operator()(const squadcomm::link_state::Replaced&) const { return "in another session"; }
    std::string operator()(const squadcomm::link_state::Refused&) const { return "no access"; }
    std::string operator()(const squadcomm::link_state::Closed&) const { return "offline"; }
  };
  // Each link state maps to one word or phrase through the visitor.
  return std::visit(Text{}, link->second.state);
}

VoicePageModel build_voice_page(const VoiceSnapshot& snap) {
  VoicePageModel model;
  // Invites count as 0 until the invite list is loaded.
  model.invites = snap.invites ? static_cast<std::uint32_t>(snap.invites->size()) : 0;
  const VoiceServer* server = open_server(snap);
  if (!server) {
    model.title = std::string(kTitle);
    model.subtitle = std::string(kGenericSubtitle);
    // With no open server: an unloaded server list shows the error note or a loading text, an
    // empty list shows how to get a team, and a list with no open server yet shows loading.
    if (!snap.servers) {
      model.state_text = snap.note_error ? snap.note : "Loading your servers\u2026";
    } else if (snap.servers->empty()) {
      model.state_text =
          "You\u2019re not on a team yet. Make or join one in the game or on the website, and its voice server is "
          "here. An owner or captain of another team can invite you as a guest: invites show under SERVERS above.";
    } else {
      model.state_text = "Loading the server\u2026";
    }
    return model;
  }

  model.title = server->name;
  model.server = *server;
  model.server_tabs = true;
  model.may_edit = manages(server->role);
  const auto details = snap.details.find(server->id);
  if (details != snap.details.end()) {
    model.details = details->second;
  }
  // The member count stays 0 until the details load.
  const std::size_t members = model.details ? model.details->members.size() : 0;
  // The tag is bracketed in front of the name, then role, member count, relay and link follow,
  // each after a middle dot.
  std::string subtitle = server->tag.empty() ? std::string() : "[" + server->tag + "] ";
  subtitle += server->name;
  subtitle += " \u00b7 " + std::string(role_text(server->role));
  subtitle += " \u00b7 " + member_count_text(members);
  subtitle += " \u00b7 relay " + relay_text(*server);
  subtitle += " \u00b7 " + link_text(snap, server->id);
  model.subtitle = std::move(subtitle);

  // Banned is tested first, so a banned server shows the banned line even before its details load;
  // otherwise, without details, only the loading text is set and the content keeps its default.
  if (server->banned) {
    model.content = VoiceContent::Banned;
  } else if (!model.details) {
    model.state_text = "Loading the server\u2026";
  } else {
    model.content = VoiceContent::Server;
  }
  return model;
}

void apply_servers_choice(const VoiceView& view, const PopupChoice& choice) {
  if (!view.live) {
    return;
  }
  VoicePageState& page = view.page;
  // Opening a server drops what the page held of the old one: the viewed text channel, the
  // selected voice channel and edit mode.
  if (choice.server) {
    page.viewed_text.reset();
    page.selected_voice.reset();
    page.editing = false;
    view.requests.emplace_back(squadcomm::Cmd{squadcomm::Cmd::Open{*choice.server}});
  }
  if (choice.answer) {
    // Accepting an invite switches to CHANNELS with no text channel viewed; declining leaves the
    // page as it was.
    if (choice.answer->accept) {
      page.tab = VoiceTab::Channels;
      page.viewed_text.reset();
    }
    // The answer is a job on a worker of its own: the frame never waits for the service.
    view.requests.emplace_back(squadcomm::Cmd{squadcomm::Cmd::Answer{choice.answer->invite, choice.answer->accept}});
  }
}

void select_voice_tab(VoicePageState& page, Requests& requests, VoiceTab tab) {
  page.tab = tab;
  // Switching tabs drops any armed two-click action, so it can't be confirmed from another tab.
  page.confirm.reset();
  if (tab == VoiceTab::Relay) {
    // RELAY asks for the relay list each time it is selected.
    requests.emplace_back(request::LoadRelays{});
  }
}

bool voice_page_escape(VoicePageState& page) {
  // One layer per press: a popup open last frame takes the Escape with nothing changed here;
  // otherwise the first of armed action, add field, rename and edit mode is dropped. False means
  // nothing here used it.
  if (page.popup_was_open) {
    return true;
  }
  if (page.confirm) {
    page.confirm.reset();
    return true;
  }
  if (page.add_name) {
    page.add_name.reset();
    return true;
  }
  if (page.rename_text) {
    page.rename_text.reset();
    // Ending a rename also clears which channel was being renamed.
    page.renaming_channel = 0;
    return true;
  }
  if (page.editing) {
    page.editing = false;
    return true;
  }
  return false;
}

VoicePageResult draw_voice_page(const VoiceView& view, bool signed_out, std::int64_t me) {
  // popup_was_open takes last frame's value, and popup_open is measured again at the end of this
  // frame.
  view.page.popup_was_open = std::exchange(view.page.popup_open, false);
  const Painter painter = window_painter();
  if (signed_out) {
    return signed_out_view(painter);
  }
  const VoiceSnapshot& snap = view.snap;
  const VoicePageModel model = build_voice_page(snap);

  // Header.
  paint_kicker(painter);
  const Galley title = layout_text_elided(*painter.fonts, model.title, 32, Family::Light, text_colour(255), 1, 330);
  // The title is centred vertically in a 35.2 px band from y 99 and elided at 330 px.
  paint_galley(painter, {kPageLeft, 99 + (35.2f - title.size.y) / 2}, title, text_colour(255));
  // The SERVERS box sits 18 px right of the title's drawn width.
  const PopupChoice choice = servers_box(snap, painter, kPageLeft + title.size.x + 18, model.invites);
  // Applied before the tabs and content are drawn, so they read the changed page state this same
  // frame.
  apply_servers_choice(view, choice);
  const Colour secondary = opaque(palette::kLightGrey);
  const Galley subtitle =
      layout_text_elided(*painter.fonts, model.subtitle, 14, Family::Regular, secondary, 0, kColumn);
  paint_galley(painter, {kPageLeft, 136}, subtitle, secondary);

  voice_tabs(view.page, view.requests, painter, model.server_tabs);

  // Content.
  switch (model.content) {
    case VoiceContent::Banned:
      paint_wrapped(painter, 168, kBannedLine, opaque(palette::kOrange));
      // A banned player can still reach SETTINGS, drawn below the banned line.
      if (view.page.tab == VoiceTab::Settings) {
        voice_settings_area(view);
      }
      break;
    case VoiceContent::StateText:
      // SETTINGS stays usable while the page shows only a state text.
      if (view.page.tab == VoiceTab::Settings) {
        voice_settings_area(view);
      } else {
        paint_wrapped(painter, 168, model.state_text, opaque(palette::kMuted));
      }
      break;
    case VoiceContent::Server:
      channel_column(view, model);
      tab_column(view, model, me);
      break;
  }

  // The voice bar at the foot.
  const VoiceStatusLine status = voice_status_line(snap, std::chrono::steady_clock::now());
  const bool back = voice_bar(view, status.text, status.tone, std::chrono::steady_clock::now());
  // Any popup at any level counts, measured after everything, the voice bar included, has been
  // drawn.
  view.page.popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  return {.back_to_play = back};
}

}  // namespace vantor::ui::voice
