/*
 * Builds and draws the voice page's channel list. build_channel_list turns the server's channels,
 * the client's voice session, unread counts and presence into a plain model split into voice and
 * text sections, and channel_list_view draws that model with ImGui. Clicks never change page state
 * while drawing: each row, link and field only overwrites one pending ChannelAction, which
 * apply_channel_action applies to VoicePageState and the request queue after the whole list is
 * drawn. Text typed into the add and rename fields is the one thing written back into page state
 * during drawing.
 */
#include "ui/voice/channel_list.h"

#include <type_traits>
#include <utility>

#include "imgui.h"
#include "imgui_internal.h"
#include "squadcomm/cmd.h"
#include "squadcomm/settings.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/voice/layout.h"
#include "ui/voice/members_view.h"
#include "ui/voice/widgets.h"

namespace vantor::ui::voice {
namespace {

// Decides whether a row's delete link reads "SURE?" instead of "DELETE". The confirm key carries
// this exact channel id.
bool armed_delete(const VoicePageState& state, std::int64_t channel) {
  return is_armed(state, confirm::DeleteChannel{channel});
}

// Rows are highlighted only on the Channels tab. A text row is selected when it is the viewed text
// channel, and while any text channel is viewed no voice row is. Otherwise an explicit voice
// selection wins, and without one the channel the client is in is shown selected.
bool selected_row(const VoicePageState& state, const squadcomm::VoiceChannel& channel, bool in_here) {
  if (state.tab != VoiceTab::Channels) {
    return false;
  }
  if (channel.kind == squadcomm::ChannelKind::Text) {
    return state.viewed_text == channel.id;
  }
  if (state.viewed_text) {
    return false;
  }
  return state.selected_voice ? *state.selected_voice == channel.id : in_here;
}

// Speaking entries are matched by uid. The uid > 0 test stops a zero or negative uid from matching
// after the cast to unsigned, where -1 would become the largest uint64. A local mute for the
// person is checked before guest status, so a muted guest shows only MUTED.
std::vector<PresenceRow> presence_rows(const VoiceSnapshot& snap,
                                       const std::vector<squadcomm::PresenceMember>& members) {
  std::vector<PresenceRow> rows;
  rows.reserve(members.size());
  for (const squadcomm::PresenceMember& member : members) {
    PresenceRow row{.uid = member.uid, .name = member.name, .mute = member.mute, .deaf = member.deaf};
    for (const auto& [uid, level] : snap.client.speaking) {
      if (member.uid > 0 && uid == static_cast<std::uint64_t>(member.uid)) {
        row.talking = true;
        row.level = level;
        break;
      }
    }
    if (squadcomm::person_setting(snap.settings, member.uid).muted) {
      row.label = "MUTED";
      row.label_colour = palette::kMuted;
    } else if (member.guest) {
      row.label = "GUEST";
      row.label_colour = palette::kOrange;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void run(Requests& requests, squadcomm::Cmd::Variant command) {
  requests.emplace_back(squadcomm::Cmd{std::move(command)});
}

}  // namespace

ChannelListModel build_channel_list(bool may_edit, const VoicePageState& state, std::int64_t server,
                                    const squadcomm::ServerDetails& details, const VoiceSnapshot& snap,
                                    const UnreadMap& unread, const PresenceMap& presence) {
  ChannelListModel list;
  list.editing = state.editing;
  if (may_edit) {
    list.edit_link = state.editing ? "DONE EDITING" : "EDIT CHANNELS";
  }
  // Each section is stored at the index of its kind, so list.sections[kind] is that kind's section
  // whatever order the loop runs in.
  for (const ChannelKind kind : {kVoiceKind, kTextKind}) {
    ChannelSection& section = list.sections[static_cast<std::size_t>(kind)];
    section.kind = kind;
    section.heading = to_upper(kind == kTextKind ? "Text channels" : "Voice channels");
    section.add_link = may_edit;
    // The add field shows only in the section whose kind matches the open add, and only while
    // add_name holds a value. OpenAdd sets that value and SubmitAdd resets it.
    section.add_field = state.add_name.has_value() && state.add_kind == kind;
    section.add_hint = kind == kTextKind ? "channel-name, Enter adds" : "Channel name, Enter adds";
    for (const squadcomm::VoiceChannel& channel : details.channels) {
      if (channel.kind != kind) {
        continue;
      }
      ChannelRow row{.id = channel.id, .name = channel.name, .kind = kind};
      row.renaming = state.rename_text.has_value() && state.renaming_channel == channel.id;
      // Both the server and the channel id must match the client's session, so the same channel id
      // on another server does not count.
      row.in_here = snap.client.voice == squadcomm::VoiceSession{server, channel.id};
      row.selected = selected_row(state, channel, row.in_here);
      if (const auto it = unread.find(channel.id); it != unread.end()) {
        row.unread = it->second;
      }
      // Selected rows and rows with unread messages are drawn in the heavier font.
      row.strong = row.selected || row.unread > 0;
      row.delete_label = armed_delete(state, channel.id) ? "SURE?" : "DELETE";
      // A row being renamed is drawn as a text field, and its people are not listed under it.
      if (kind == kVoiceKind && !row.renaming) {
        if (const auto it = presence.find(channel.id); it != presence.end()) {
          row.presence = presence_rows(snap, it->second);
        }
      }
      section.rows.push_back(std::move(row));
    }
  }
  return list;
}

// A text channel becomes the viewed one and a ViewText command is queued. A voice channel clears
// the viewed text, which selected_row needs before any voice row can show as selected, and queues
// a join request rather than a squadcomm command.
void join_channel_action(VoicePageState& state, Requests& requests, std::int64_t channel, std::int64_t server,
                         ChannelKind kind) {
  state.tab = VoiceTab::Channels;
  if (kind == kTextKind) {
    state.viewed_text = channel;
    run(requests, squadcomm::Cmd::ViewText{server, channel});
    return;
  }
  state.viewed_text.reset();
  state.selected_voice = channel;
  requests.emplace_back(request::JoinVoiceChannel{server, channel});
}

void apply_channel_action(VoicePageState& state, Requests& requests, std::int64_t server, const ChannelAction& action) {
  using namespace channel_action;
  using Cmd = squadcomm::Cmd;
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        // An empty string, not a reset optional, opens the field, because build_channel_list tests
        // has_value. The first draw of the field consumes focus_add.
        if constexpr (std::is_same_v<A, OpenAdd>) {
          state.add_kind = a.kind;
          state.add_name = std::string{};
          state.focus_add = true;
        } else if constexpr (std::is_same_v<A, SubmitAdd>) {
          // The job cleans the name and answers an empty one with its own notice.
          state.add_name.reset();
          // voice is true for every kind other than text.
          run(requests, Cmd::AddChannel{.server = server, .name = a.name, .voice = a.kind != kTextKind});
        } else if constexpr (std::is_same_v<A, StartRename>) {
          // The field starts with the current name. renaming_channel picks which row
          // build_channel_list marks as renaming.
          state.rename_text = a.name;
          state.renaming_channel = a.channel;
          state.renaming_kind = a.kind;
        } else if constexpr (std::is_same_v<A, SubmitRename>) {
          state.rename_text.reset();
          run(requests,
              Cmd::RenameChannel{.server = server, .channel = a.channel, .voice = a.kind != kTextKind, .name = a.name});
        } else if constexpr (std::is_same_v<A, Delete>) {
          // No delete is sent unless confirm_click returns true for this channel.
          if (!confirm_click(state, confirm::DeleteChannel{a.channel})) {
            return;
          }
          // If the deleted channel is the viewed text channel, the view is cleared so it no longer
          // refers to that channel.
          if (state.viewed_text == a.channel) {
            state.viewed_text.reset();
          }
          run(requests, Cmd::DeleteChannel{.server = server, .channel = a.channel});
        } else if constexpr (std::is_same_v<A, ToggleEditing>) {
          // Toggling either way drops any armed delete and any open rename, so neither carries
          // over into the other mode.
          state.editing = !state.editing;
          state.confirm.reset();
          state.rename_text.reset();
        } else {
          // Every other alternative is handled above, so this branch takes the join.
          join_channel_action(state, requests, a.channel, server, a.kind);
        }
      },
      action);
}

// ---- Drawing -------------------------------------------------------------------------------

namespace {

// Every row uses this width, which matches the 230-pixel fields drawn 10 pixels in from the left.
constexpr float kListWidth = 240;

Rect list_row(float height) {
  return take_row(kListWidth, height);
}

// A channel row: clicked with the pointer or, with the keyboard on it, Enter. The links drawn
// over a row take the pointer before the row does.
Sensed sense(const Rect& rect, ImGuiID id) {
  const Sensed s = sense_area(rect, id, SenseKeys::PointerAndEnter, ImGuiButtonFlags_AllowItemOverlap);
  if (s.shown) {
    ImGui::SetItemAllowOverlap();
    join_focus_chain(id, rect, false);
  }
  return s;
}

// Writes the edited copy back into the page's text while its field is still open.
void store_back(std::optional<std::string>& slot, std::string edited) {
  if (slot) {
    *slot = std::move(edited);
  }
}

void channel_row(const ChannelRow& row, bool editing, std::optional<ChannelAction>& pending) {
  const Painter painter = window_painter();
  const Rect r = list_row(30);
  const float x0 = r.min.x;
  const float x1 = r.max.x;
  const float ym = r.centre().y;
  // The id comes from the channel id, so it stays stable across frames even when rows reorder or
  // get renamed.
  const ImGuiID id = widget_id("voice-row", "channel-" + std::to_string(row.id));
  const Sensed s = sense(r, id);
  // A selected row gets a tinted fill and a 2-pixel accent bar on its left edge. Hover only tints
  // rows that are not selected.
  if (row.selected) {
    fill_rect(painter.list, r, colour_with_alpha(palette::kAccent, 20));
    fill_rect(painter.list, Rect{{x0, r.min.y}, {x0 + 2, r.max.y}}, opaque(palette::kAccent));
  } else if (s.hovered) {
    fill_rect(painter.list, r, text_colour(10));
  }
  if (has_keyboard_focus(id)) {
    outline_rect(painter.list, r.grown(-1), focus_colour());
  }
  if (row.kind == kTextKind) {
    paint_text_at(painter, x0 + 14, ym, {HAlign::Left, VAlign::Centre}, "#", 15, Family::Medium,
                  opaque(palette::kMuted), 0);
  } else {
    icons::draw_icon(painter.list, Rect{{x0 + 12, ym - 7}, {x0 + 26, ym + 7}}, icons::ICON_SPEAKER,
                     faded(opaque(row.in_here ? palette::kGreen : palette::kMuted)), 1.6f);
  }
  const Colour name_colour = opaque(row.strong || row.in_here ? palette::kText : palette::kLightGrey);
  const Galley name =
      layout_text_elided(*painter.fonts, row.name, 13, row.strong ? Family::Semi : Family::Medium, name_colour, 0, 140);
  paint_galley(painter, {x0 + 34, ym - name.size.y / 2}, name, name_colour);
  // In edit mode the row shows RENAME and DELETE links in place of the unread badge and JOIN hint.
  // It returns before s.clicked is read, so clicking the row itself does nothing. If both links
  // report a click, RENAME wins.
  if (editing) {
    const std::string id_text = std::to_string(row.id);
    const bool rename = link_button(x1 - 60, ym, {HAlign::Right, VAlign::Centre}, "ren-" + id_text, "RENAME", 9,
                                    Family::Semi, opaque(palette::kAccent), 1);
    const bool remove = link_button(x1 - 10, ym, {HAlign::Right, VAlign::Centre}, "del-" + id_text, row.delete_label, 9,
                                    Family::Semi, opaque(palette::kError), 1);
    if (rename) {
      pending = channel_action::StartRename{row.id, row.kind, row.name};
    } else if (remove) {
      pending = channel_action::Delete{row.id};
    }
    return;
  }
  count_badge(painter, x1 - 10, ym, row.unread);
  // The JOIN hint appears only over voice rows the client is not already in.
  if (row.kind == kVoiceKind && s.hovered && !row.in_here) {
    paint_text_at(painter, x1 - 12, ym, {HAlign::Right, VAlign::Centre}, "JOIN", 10, Family::Semi,
                  opaque(palette::kAccent), 1.5f);
  }
  if (s.clicked) {
    pending = channel_action::Join{row.id, row.kind};
  }
}

void presence_row(const ServerView& server, const PresenceRow& person, std::int64_t channel) {
  const Painter painter = window_painter();
  const Rect r = list_row(24);
  const float x0 = r.min.x;
  const float y0 = r.min.y;
  const float ym = r.centre().y;
  const RowHit hit =
      sensing_row(r, widget_id("voice-presence", std::to_string(channel) + "-" + std::to_string(person.uid)));
  if (hit.hovered) {
    fill_rect(painter.list, r, text_colour(8));
  }
  avatar_tile(painter, Rect{{x0 + 34, y0 + 3}, {x0 + 52, y0 + 21}}, person.name, person.talking, person.level,
              person.deaf);
  const Colour name_colour = opaque(person.talking ? palette::kText : palette::kLightGrey);
  const Galley name = layout_text_elided(*painter.fonts, person.name, 12, Family::Regular, name_colour, 0, 120);
  paint_galley(painter, {x0 + 60, ym - name.size.y / 2}, name, name_colour);
  // Status icons are placed from the right edge leftwards, deafened first and then muted, each
  // taking 18 pixels. The label right-aligns against whatever space is left.
  float x = r.max.x - 26;
  if (person.deaf) {
    icons::draw_icon(painter.list, Rect{{x, y0 + 5}, {x + 14, y0 + 19}}, icons::ICON_HEADPHONES_OFF,
                     faded(opaque(palette::kError)), 1.6f);
    x -= 18;
  }
  if (person.mute) {
    icons::draw_icon(painter.list, Rect{{x, y0 + 5}, {x + 14, y0 + 19}}, icons::ICON_MIC_OFF,
                     faded(opaque(palette::kError)), 1.6f);
    x -= 18;
  }
  if (!person.label.empty()) {
    paint_text_at(painter, x, ym, {HAlign::Right, VAlign::Centre}, person.label, 8, Family::Semi,
                  opaque(person.label_colour), 1);
  }
  member_row(server, hit, person.uid, person.name);
}

}  // namespace

void channel_list_view(const VoiceView& view, bool may_edit, std::int64_t server,
                       const squadcomm::ServerDetails& details, const UnreadMap& unread, const PresenceMap& presence) {
  VoicePageState& state = view.page;
  std::optional<ChannelAction> pending;
  // The model is built once from the state as it stands at the start of the frame. The effect of
  // this frame's pending action appears on the next frame.
  const ChannelListModel list = build_channel_list(may_edit, state, server, details, view.snap, unread, presence);
  const Painter painter = window_painter();
  const ServerView server_view{view, server, &details};
  const ZeroItemSpacing rows;
  for (const ChannelSection& section : list.sections) {
    // The digit keeps the two sections' "+ ADD" link ids apart.
    const char digit = section.kind == kTextKind ? '1' : '0';
    const Rect heading = list_row(28);
    paint_text_at(painter, heading.min.x + 12, heading.min.y + 8, {}, section.heading, 11, Family::Semi,
                  opaque(palette::kMuted), 2);
    if (section.add_link &&
        link_button(heading.max.x - 12, heading.min.y + 8, {HAlign::Right, VAlign::Top}, std::string("add-") + digit,
                    "+ ADD", 10, Family::Semi, opaque(palette::kAccent), 1.5f)) {
      pending = channel_action::OpenAdd{section.kind};
    }
    if (section.add_field && state.add_name) {
      const Rect r = list_row(38);
      // The field edits a copy. SubmitAdd captures that copy and store_back writes it back, so
      // Enter submits exactly what was typed this frame.
      std::string edited = *state.add_name;
      // focus_add is cleared after one request, so focus is asked for only on the frame the field
      // opens.
      if (state.focus_add) {
        request_text_focus("voice-add-name");
        state.focus_add = false;
      }
      const TextEditResponse typed =
          text_field(Rect{{r.min.x + 10, r.min.y + 3}, {r.min.x + 230, r.min.y + 33}}, "voice-add-name", edited, false,
                     13, 8, std::nullopt, section.add_hint, 32);
      if (typed.enter_pressed) {
        pending = channel_action::SubmitAdd{section.kind, edited};
      }
      store_back(state.add_name, std::move(edited));
    }
    for (const ChannelRow& row : section.rows) {
      // Both the model flag and the live rename_text are checked. The continue below skips the
      // normal row and its presence list.
      if (row.renaming && state.rename_text) {
        const Rect r = list_row(30);
        std::string edited = *state.rename_text;
        const TextEditResponse typed = text_field(Rect{{r.min.x + 10, r.min.y + 1}, {r.min.x + 230, r.min.y + 29}},
                                                  "voice-rename-" + std::to_string(row.id), edited, false, 13, 8,
                                                  std::nullopt, "New name, Enter keeps it", 32);
        if (typed.enter_pressed) {
          pending = channel_action::SubmitRename{row.id, row.kind, edited};
        }
        store_back(state.rename_text, std::move(edited));
        continue;
      }
      channel_row(row, list.editing, pending);
      for (const PresenceRow& person : row.presence) {
        presence_row(server_view, person, row.id);
      }
    }
    // Adds 10 pixels of space below each section.
    ImGui::Dummy({kListWidth, 10});
  }
  if (!list.edit_link.empty()) {
    const Rect r = list_row(24);
    if (link_button(r.min.x + 12, r.min.y + 4, {}, "voice-edit", list.edit_link, 10, Family::Semi,
                    opaque(palette::kMuted), 1.5f)) {
      pending = channel_action::ToggleEditing{};
    }
  }
  // Only the last action written this frame applies. It runs after every widget is drawn, so the
  // state the model was built from does not change in the middle of drawing.
  if (pending) {
    apply_channel_action(state, view.requests, server, *pending);
  }
}

}  // namespace vantor::ui::voice
