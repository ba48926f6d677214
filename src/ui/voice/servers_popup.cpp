/*
 * Builds and draws the servers popup that opens under the voice page's SERVERS box.
 * `build_servers_popup` turns the snapshot into ready-made rows and notes, adding unread counts
 * from the client's links and marking the server the player talks in. `voice_servers_popup` draws
 * that model with ImGui and writes the player's pick into a `PopupChoice` for the page to carry
 * out. `servers_popup_window` wraps it in a fixed-width popup window, and the popup closes itself
 * after a server pick or an accepted invite.
 */
#include "ui/voice/servers_popup.h"

#include <numeric>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/kit/item_text.h"
#include "ui/kit/palette.h"

namespace vantor::ui::voice {
namespace {

// An empty tag adds nothing, so untagged servers show their name without brackets.
std::string tag_prefix(const std::string& tag) {
  return tag.empty() ? std::string{} : "[" + tag + "] ";
}

// Sums the unread counts over all entries of the server's link; a server the client has no link
// for counts as 0.
std::uint64_t unread_total(const vantor::voice::VoiceSnapshot& snap, std::int64_t server) {
  const auto link = snap.client.links.find(server);
  if (link == snap.client.links.end()) {
    return 0;
  }
  return std::accumulate(link->second.unread.begin(), link->second.unread.end(), std::uint64_t{0},
                         [](std::uint64_t sum, const auto& entry) { return sum + entry.second; });
}

}  // namespace

ServersPopupModel build_servers_popup(const vantor::voice::VoiceSnapshot& snap) {
  ServersPopupModel popup;
  // Three cases: no list yet (loading or failed), an empty list (one hint line), or one row per
  // server.
  if (!snap.servers) {
    // A list that failed to come isn't loading: the launcher tries again later by itself.
    popup.list_note = snap.servers_failed ? "Your servers can\u2019t be shown right now." : "Loading\u2026";
  } else if (snap.servers->empty()) {
    popup.list_note = "None yet: join a team, or accept an invite.";
  } else {
    for (const squadcomm::VoiceServer& server : *snap.servers) {
      // For example tag "ABC", name "Night", guest role and 3 unread give "[ABC] Night   ·   GUEST
      // ·   3 new"; any non-guest role reads TEAM.
      std::string text = tag_prefix(server.tag) + server.name + "   \u00b7   " +
                         (server.role == squadcomm::VoiceRole::Guest ? "GUEST" : "TEAM");
      if (const std::uint64_t unread = unread_total(snap, server.id); unread > 0) {
        text += "   \u00b7   " + std::to_string(unread) + " new";
      }
      if (snap.client.voice && snap.client.voice->first == server.id) {
        text += "   \u00b7   IN VOICE";
      }
      // A row is selected when it is the server currently open on the page.
      popup.servers.push_back({server.id, std::move(text), snap.open == server.id});
    }
  }
  // Invites are shown only when the list exists and holds at least one; otherwise heading and rows
  // stay empty.
  if (snap.invites && !snap.invites->empty()) {
    popup.invites_heading = "INVITES \u00b7 " + std::to_string(snap.invites->size());
    for (const squadcomm::VoiceInvite& invite : *snap.invites) {
      popup.invites.push_back({invite.id, tag_prefix(invite.tag) + invite.server_name,
                               invite.from.empty() ? std::string{} : invite.from + " invited you as a guest"});
    }
  }
  // While a voice job runs, invites cannot be answered; the servers themselves stay clickable.
  popup.answers_enabled = !snap.busy;
  return popup;
}

void servers_popup_window(ImGuiID popup_id, ImVec2 at, PopupChoice& choice, const vantor::voice::VoiceSnapshot& snap) {
  constexpr float kContentWidth = 330;
  constexpr float kMaxHeight = 460;
  // The width is fixed at 330 plus the margin on each side, 350, by giving the same minimum and
  // maximum; the height may grow up to 460.
  const float width = kContentWidth + 2 * kServersPopupMargin;
  ImGui::SetNextWindowPos(at);
  ImGui::SetNextWindowSizeConstraints({width, 0}, {width, kMaxHeight});
  // The padding is pushed only around `BeginPopupEx`, which reads it when the window begins, and
  // popped at once so the content does not inherit it.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {kServersPopupMargin, kServersPopupMargin});
  const bool open = ImGui::BeginPopupEx(popup_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
  ImGui::PopStyleVar();
  // ImGui requires `EndPopup` only after a `BeginPopupEx` that returned true, so a closed popup
  // returns before the content and the end call.
  if (!open) {
    return;
  }
  voice_servers_popup(choice, snap);
  ImGui::EndPopup();
}

void voice_servers_popup(PopupChoice& choice, const vantor::voice::VoiceSnapshot& snap) {
  const ServersPopupModel popup = build_servers_popup(snap);
  const Colour muted = opaque(palette::kMuted);
  const Colour text = opaque(palette::kText);
  // Text wraps 330 from the content's left edge, and the zero-height dummy that follows forces the
  // auto-resizing window to that full width even when every line is short.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 330);
  ImGui::Dummy({330, 0});
  text_item("YOUR SERVERS", muted);
  if (!popup.list_note.empty()) {
    text_item(popup.list_note, muted);
  }
  for (const PopupServerRow& row : popup.servers) {
    // Each row's ImGui id is its server id as text, so rows with the same label stay apart.
    if (selectable_row(std::to_string(row.id), row.text, row.selected)) {
      choice.server = row.id;
    }
  }
  if (!popup.invites.empty()) {
    // The separator gets no vertical item spacing while it is drawn, so it sits tight between the
    // lists.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0});
    ImGui::Separator();
    ImGui::PopStyleVar();
    text_item(popup.invites_heading, muted);
    for (const PopupInviteRow& invite : popup.invites) {
      // The invite id scopes the ACCEPT and DECLINE ids, which would otherwise repeat on every
      // invite row.
      ImGui::PushID(std::to_string(invite.id).c_str());
      text_item(invite.title, text);
      if (!invite.from.empty()) {
        text_item(invite.from, muted);
      }
      // While a voice job runs the row is drawn faded and takes no clicks.
      ImGui::BeginDisabled(!popup.answers_enabled);
      const bool accept = text_button("accept", "ACCEPT");
      ImGui::SameLine();
      const bool decline = text_button("decline", "DECLINE");
      ImGui::EndDisabled();
      // A decline keeps the popup open so further invites can be answered; `accept` tells the page
      // which answer was given.
      if (accept || decline) {
        choice.answer = PopupChoice::Answer{invite.id, accept};
      }
      ImGui::Dummy({0, 4});
      ImGui::PopID();
    }
  }
  ImGui::PopTextWrapPos();
  // The check reads the whole `choice`, so any server or accepted answer already in it closes the
  // popup too.
  if (choice.server || (choice.answer && choice.answer->accept)) {
    ImGui::CloseCurrentPopup();
  }
}

}  // namespace vantor::ui::voice
