#pragma once

// The members view (the open server's invites, members and bans, in the MEMBERS tab) and the
// member menu that every row showing a person carries. The members view reports its clicks to
// the page; the member menu hands back its own voice command, right after drawing.

#include <cstdint>
#include <string_view>

#include "imgui.h"
#include "squadcomm/records.h"
#include "ui/kit/geometry.h"
#include "ui/voice/members_model.h"
#include "ui/voice/members_tab_model.h"
#include "ui/voice/page_state.h"

namespace vantor::ui::voice {

// The page's view of the frame, narrowed to one open server and its details.
struct ServerView {
  VoiceView view;
  std::int64_t server = 0;
  const squadcomm::ServerDetails* details = nullptr;  // none while they aren't loaded
};

// A row already drawn that senses clicks: its toolkit id, whether the pointer is over it and
// whether it was clicked with the secondary button (pressed and released over it).
struct RowHit {
  ImGuiID id = 0;
  bool hovered = false;
  bool secondary_clicked = false;
};

// Adds `rect` as a row that senses clicks under `id`; the widgets drawn over it afterwards (its
// links) still take their own clicks.
RowHit sensing_row(const Rect& rect, ImGuiID id);

// Attaches the member menu to `row` (a secondary click on it opens the menu) and, on a live page,
// hands back what the menu gives: volume and mute for this player, kick, move, ban.
void member_row(const ServerView& server, const RowHit& row, std::int64_t uid, std::string_view name);

// The members view at the current position of a scrolling area that spans `area`; `me` is the
// signed-in player's account id. Returns the clicks on WITHDRAW, REMOVE and UNBAN.
[[nodiscard]] MembersRequests server_members_view(const Rect& area, bool may_manage, const ServerView& server,
                                                  std::int64_t me);

}  // namespace vantor::ui::voice
