/*
 * Builds and draws the launcher settings page. build_settings turns the engine state and the
 * folder editor's facts into a model of enabled flags and text lines. settings_page lays out the
 * rows vertically with layout_settings_rows, sized by how many rows the folder line wraps to and
 * how many set-aside lines show. It then draws the sections top to bottom. Each row adds requests
 * to one shared list instead of acting, and the launcher card and the foot bar add their own. Only
 * the folder editor's state and the current page are changed directly here.
 */
#include "ui/pages/settings.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "base/player_texts.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/pages/side_page.h"
#include "ui/pages/two_factor_page.h"

namespace vantor::ui::pages {
namespace {

// The music slider's track width in pixels; volume_at and volume_knob_x map 0–100 onto it.
constexpr float kTrack = 160;
constexpr ButtonStyle kRowStyle{12, 2.5f, ButtonStyle::kSecondary};
constexpr std::string_view kHttps = "https://";

// A section label (its height stays below the 17 the rows leave it).
void section(float y, std::string_view text) {
  paint_caption(window_painter(), kColumnLeft, y, text, opaque(palette::kMuted));
}

// Gives the secondary look when enabled, else the disabled look.
std::uint8_t secondary_look(bool enabled) {
  return enabled ? ButtonStyle::kSecondary : ButtonStyle::kDisabled;
}

std::string free_space_text(const EngineState& state) {
  // Empty when the free space is unknown.
  return state.free_space ? size_text(*state.free_space) + " free" : std::string();
}

// ---- The page's rows ---------------------------------------------------------------------

void install_row(FolderEditor& folder, const EngineState& state, const SettingsModel& model, float y,
                 Requests& requests) {
  // While the editor is open, only CANCEL follows the path field; MOVE and OPEN show only when it
  // is closed.
  const bool open = folder.edit.has_value();
  ImGui::BeginDisabled(!model.change_enabled);
  const PathEditorIntent edited =
      path_editor({folder.edit, folder.moves}, {{252, y}, {670, y + 40}}, {{678, y}, {772, y + 40}},
                  state.install_dir.string(), false, open && folder.moves);
  ImGui::EndDisabled();
  // Pick asks for a folder dialog for a plain change (moves = false). Apply sends the typed path,
  // carrying whether the editor is in move mode.
  if (edited.kind == PathEditorIntent::Kind::Pick) {
    requests.emplace_back(request::PickFolder{.moves = false});
  } else if (edited.kind == PathEditorIntent::Kind::Apply) {
    requests.emplace_back(request::ApplyFolder{.path = edited.path, .moves = folder.moves});
  }
  // Buttons run rightward from x = 780, each one advancing x by its width plus 8.
  float x = 780;
  auto row_button = [&](std::string_view id, std::string_view label, bool enabled) {
    const float w = button_width(label, kRowStyle);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = button({{x, y}, {x + w, y + 40}}, id, label, kRowStyle);
    ImGui::EndDisabled();
    x += w + 8;
    return clicked;
  };
  if (open) {
    // CANCEL closes the editor and drops its error, but is disabled while a job runs.
    if (row_button("path-cancel", "CANCEL", !model.busy)) {
      folder.edit.reset();
      folder.error.clear();
    }
  } else {
    if (model.show_move && row_button("move", "MOVE", model.move_enabled)) {
      requests.emplace_back(request::PickFolder{.moves = true});
    }
    if (row_button("open-folder", "OPEN", model.open_enabled)) requests.emplace_back(UiAction::OpenInstallFolder);
  }
}

void speed_chips(const SettingsModel& model, float y, Requests& requests) {
  float x = kColumnLeft;
  for (std::size_t i = 0; i < kSpeedChoices.size(); ++i) {
    const SpeedChoice& choice = kSpeedChoices[i];
    // A chip is 8 narrower than a row button with the same label (−2.5 − 36 + 30.5 = −8).
    const float w = button_width(choice.label, kRowStyle) - 2.5f - 36 + 30.5f;
    const Rect chip{{x, y}, {x + w, y + 34}};
    // The label doubles as the widget id, so each chip's label must be unique.
    if (button(chip, choice.label, choice.label, {11, 2, ButtonStyle::kSecondary})) {
      requests.emplace_back(request::SetSpeedLimit{choice.kbps});
    }
    // The chip matching the current limit gets an accent tint, an outline and a 2-pixel bar along
    // its bottom. No chip is marked when no choice matches.
    if (model.marked_chip == i) {
      ImDrawList* list = ImGui::GetWindowDrawList();
      fill_rect(chip, colour_with_alpha(palette::kAccent, 20));
      outline_rect(list, chip, opaque(palette::kAccent));
      fill_rect({{chip.min.x, chip.max.y - 2}, chip.max}, opaque(palette::kAccent));
    }
    x += w + 6;
  }
}

// The window rows: the tray's at `y`, the shortcuts' at `y2`.
void window_rows(const EngineState& state, bool has_tray, float y, float y2, Requests& requests) {
  const Settings& s = state.settings;
  // Without a tray there is no checkbox, only an explanatory line in its place.
  if (has_tray) {
    if (checkbox(kColumnLeft, y, "Closing the window keeps the launcher in the tray", s.close_to_tray, "tray")
            .clicked) {
      requests.emplace_back(request::ToggleCloseToTray{});
    }
  } else {
    paint_text_at(window_painter(), kColumnLeft, y, {},
                  "No tray on this desktop: closing during a download asks first, and can keep it going minimised.", 13,
                  Family::Regular, opaque(palette::kMuted), 0);
  }
  const struct {
    std::string_view label;
    bool ticked;
  } boxes[] = {{"Desktop shortcut", s.desktop_shortcut},
               {"App menu shortcut", s.menu_shortcut},
               {"Open at login", s.start_with_os}};
  float x = kColumnLeft;
  // The index sent with ToggleShortcut follows the order of boxes: 0 desktop, 1 app menu, 2 open
  // at login.
  for (std::uint8_t i = 0; i < 3; ++i) {
    const CheckboxResult box = checkbox(x, y2, boxes[i].label, boxes[i].ticked, boxes[i].label);
    if (box.clicked) requests.emplace_back(request::ToggleShortcut{i});
    // The next box starts 22 past the end of the last, measured from its drawn width.
    x += box.width + 22;
  }
}

// The volume's change for an arrow key press.
constexpr int kVolumeKeyStep = 5;

void music_row(const EngineState& state, float y, Requests& requests) {
  const Settings& s = state.settings;
  const CheckboxResult box = checkbox(kColumnLeft, y, "Play the theme in the launcher", !s.music_muted, "music");
  if (box.clicked) requests.emplace_back(request::ToggleMusic{});

  const float x0 = kColumnLeft + box.width + 28;
  // The hit area reaches 6 beyond each end of the track, so the knob can be caught at 0 and 100.
  const Rect input{{x0 - 6, y}, {x0 + kTrack + 6, y + 21}};
  const ImGuiID id = widget_id("slider", "music-volume");
  bool hovered = false;
  bool held = false;
  bool clicked = false;
  // When muted, the area takes no pointer input, and slider_keys below is told to ignore keys as
  // well.
  if (s.music_muted) {
    place_disabled_area(input, id);
  } else {
    const Sensed hit = sense_area(input, id, SenseKeys::Pointer, ImGuiButtonFlags_PressedOnClick);
    hovered = hit.hovered;
    held = hit.held;
    clicked = hit.clicked;
  }
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  // A request goes out only when the value differs, so holding the knob still doesn't send one
  // every frame.
  if ((clicked || held) && ImGui::IsMousePosValid(&pointer)) {
    const std::uint8_t v = volume_at(pointer.x, x0);
    if (v != s.music_volume) requests.emplace_back(request::SetMusicVolume{v});
  }
  if (const int steps = slider_keys(id, input, !s.music_muted); steps != 0) {
    // One key press moves the volume by 5, clamped: at 97, one step up gives 102, clamped to 100.
    const auto v = static_cast<std::uint8_t>(std::clamp(s.music_volume + kVolumeKeyStep * steps, 0, 100));
    if (v != s.music_volume) requests.emplace_back(request::SetMusicVolume{v});
  }
  const Rgb tone = s.music_muted ? palette::kMuted : palette::kAccent;
  const float knob = volume_knob_x(s.music_volume, x0);
  fill_rect({{x0, y + 9}, {x0 + kTrack, y + 12}}, text_colour(26));
  fill_rect({{x0, y + 9}, {knob, y + 12}}, opaque(tone));
  fill_rect({{knob - 3, y + 3.5f}, {knob + 3, y + 17.5f}}, hovered || held ? text_colour(255) : opaque(tone));
  paint_text_at(window_painter(), x0 + 176, y + 1, {}, "Volume " + std::to_string(s.music_volume) + "%", 13,
                Family::Regular, opaque(s.music_muted ? palette::kMuted : palette::kLightGrey), 0);
}

void file_buttons(const SettingsModel& model, float y, Requests& requests) {
  float x = kColumnLeft;
  auto file_button = [&](std::string_view id, std::string_view label, bool enabled, float left) {
    // Every file button is 40 high, and x moves to 8 past the last one drawn.
    const ButtonStyle style{12, 2.5f, secondary_look(enabled)};
    const float w = button_width(label, style);
    const bool clicked = button({{left, y}, {left + w, y + 40}}, id, label, style);
    x = left + w + 8;
    return clicked;
  };
  if (file_button("VERIFY FILES", "VERIFY FILES", model.verify_enabled, x)) requests.emplace_back(UiAction::Verify);
  if (file_button("CLEAR CACHE", "CLEAR CACHE", model.clear_cache_enabled, x)) {
    requests.emplace_back(request::ClearCache{});
  }
  // OPEN LOGS FOLDER is always enabled, whatever the job or install state.
  if (file_button("OPEN LOGS FOLDER", "OPEN LOGS FOLDER", true, x)) requests.emplace_back(request::OpenLogsFolder{});
  const float uninstall_w = button_width("UNINSTALL VANTOR", kRowStyle);
  // UNINSTALL VANTOR is right-aligned so its right edge is at 1088, which is also the launcher
  // card's right edge.
  if (file_button("uninstall", "UNINSTALL VANTOR", model.uninstall_enabled, 1088 - uninstall_w)) {
    requests.emplace_back(request::AskUninstall{});
  }
}

std::optional<UiAction> launcher_card(const EngineState& state, std::string_view api_base) {
  const Painter painter = window_painter();
  const Rect card{{804, 242}, {1088, 438}};
  fill_rect(card, opaque(palette::kField));
  outline_rect(painter.list, card, line_colour());
  icons::draw_icon(painter.list, {{821, 259.5f}, {837, 275.5f}}, icons::ICON_GEAR, opaque(palette::kAccent), 1.6f);
  paint_caption(painter, 845, 259, "This launcher", opaque(palette::kMuted));

  const UpdateLine update = launcher_update_line(state.update);
  const std::string server = server_text(api_base);
  const struct {
    std::string_view name;
    std::string_view value;
    Rgb colour;
  } rows[] = {{"Version", state.launcher_version, palette::kText},
              {"Updates", update.text, update.colour},
              {"Server", server, palette::kText}};
  float y = 286;
  for (const auto& row : rows) {
    paint_text_at(painter, 821, y, {}, row.name, 13, Family::Regular, opaque(palette::kMuted), 0);
    // Each value is cut to 180 wide and right-aligned at 1071; the rows are 40 apart starting at
    // 286.
    const Galley value = layout_text_elided(*painter.fonts, row.value, 13, Family::Medium, opaque(row.colour), 0, 180);
    paint_galley(painter, {1071 - value.size.x, y}, value, opaque(row.colour));
    fill_rect({{821, y + 29}, {1071, y + 30}}, text_colour(15));
    y += 40;
  }
  // A waiting note replaces the update link, so pressing it twice isn't offered while the update
  // is held back.
  if (update.offers_update && !state.note.empty()) {
    // The press was taken: the update waits for the download's end.
    const Galley note =
        layout_text_elided(*painter.fonts, state.note, 12, Family::Regular, opaque(palette::kMuted), 0, 250);
    paint_galley(painter, {821, 406}, note, opaque(palette::kMuted));
  } else if (update.offers_update) {
    if (link_button(821, 408, {}, "selfupdate", "UPDATE THE LAUNCHER", 11, Family::Semi, opaque(palette::kAccent), 2)) {
      return UiAction::UpdateLauncher;
    }
  } else {
    paint_text_at(painter, 821, 406, {}, "It updates itself; you never have to.", 12, Family::Regular,
                  opaque(palette::kMuted), 0);
  }
  return std::nullopt;
}

// The line under the install folder: one row across the column when it fits, else wrapped left of
// the launcher's card in up to kFolderLineRows rows; a longer one loses its middle, never its end.
constexpr float kFolderLineRow = 17.5f;
constexpr std::size_t kFolderLineRows = 4;
// The width left of the launcher card: the card's left edge at 804, less a 16 gap and the column's
// left.
constexpr float kLeftOfCard = 804 - 16 - kColumnLeft;
// The line of what was set aside: a row, and a little room from the line above.
constexpr float kSetAsideLine = kFolderLineRow + 4;
// Names of what was set aside that the line gives before it counts the rest.
constexpr std::size_t kSetAsideNamed = 2;

// The line is laid out unwrapped first and returned as it is if it fits the column. Otherwise it
// wraps in the narrower width left of the card.
Galley folder_line_galley(const Fonts& fonts, const SettingsModel& model) {
  const Colour colour = opaque(model.folder_colour);
  Galley whole = layout_text(fonts, model.folder_line, 13, Family::Regular, colour, 0, false, 0, std::nullopt);
  if (whole.size.x <= kColumnWidth) return whole;
  return layout_text_middle_elided(fonts, model.folder_line, 13, Family::Regular, colour, kLeftOfCard, kFolderLineRow,
                                   static_cast<int>(kFolderLineRows));
}

// What was set aside, with its folder's OPEN at the end of the line; the names give way first.
void set_aside_row(std::string_view text, bool left_by_a_move, float y, Requests& requests) {
  const Painter painter = window_painter();
  const std::string_view open = "OPEN";
  // OPEN's width is measured first so the elided text leaves room for the link plus a 16 gap.
  const float link_width =
      layout_text(*painter.fonts, open, 11, Family::Semi, opaque(palette::kAccent), 2, false, 0, std::nullopt).size.x;
  const float room = kLeftOfCard - link_width - 16;
  const Galley line =
      layout_text_elided(*painter.fonts, text, 13, Family::Regular, opaque(palette::kLightGrey), 0, room);
  paint_galley(painter, {kColumnLeft, y}, line, opaque(palette::kLightGrey));
  // Each of the two set-aside rows has its own link id, so both links can show at once without
  // clashing.
  if (link_button(kColumnLeft + line.size.x + 16, y + 1.5f, {},
                  left_by_a_move ? "open-set-aside-left" : "open-set-aside", open, 11, Family::Semi,
                  opaque(palette::kAccent), 2)) {
    requests.emplace_back(request::OpenSetAsideFolder{.left_by_a_move = left_by_a_move});
  }
}

// "small (wren's, set aside by Vantor), maps (wren's, set aside by Vantor) and 1 more".
std::string named_with_the_rest(const std::vector<std::string>& names) {
  // For {"a","b","c"} this gives "a, b and 1 more"; one name gives just "a"; none gives "".
  std::string text;
  const std::size_t named = std::min(names.size(), kSetAsideNamed);
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  if (names.size() > named) text += " and " + std::to_string(names.size() - named) + " more";
  return text;
}

}  // namespace

SettingsRows layout_settings_rows(std::size_t folder_line_rows, std::size_t set_aside_lines) {
  constexpr float kSection = 17;  // a section label's height, as `section` gives it
  // The foot bar's top, with a margin above it.
  constexpr float kLowest = 584 - 8;
  constexpr float kGaps = 4;  // between the line and each later section
  // The folder line is clamped to 1–4 rows and the set-aside lines to 2.
  const float rows = static_cast<float>(std::clamp<std::size_t>(folder_line_rows, 1, kFolderLineRows));
  const float lines = static_cast<float>(std::min<std::size_t>(set_aside_lines, 2));
  // Example: 2 rows and no set-aside line give extra = 17.5.
  const float extra = (rows - 1) * kFolderLineRow + lines * kSetAsideLine;

  SettingsRows r;
  r.folder_label = 148;
  r.folder_row = r.folder_label + kSection + 6;
  r.folder_line = r.folder_row + 46;
  // The first set-aside line sits below the folder line's rows, 4 lower than a row would put it.
  if (lines > 0) r.set_aside_line = r.folder_line + rows * kFolderLineRow + (kSetAsideLine - kFolderLineRow);
  if (lines > 1) r.second_set_aside_line = r.set_aside_line + kSetAsideLine;
  // The rows below as they stand with a one-row line, then moved; what runs past the foot bar
  // comes out of the gaps between them.
  constexpr float kFilesBottomOneRow = 148 + kSection + 6 + 46 + 36 + kSection + 6 + 52 + kSection + 8 + 30.4f + 38.4f +
                                       kSection + 8 + 38.4f + kSection + 6 + 40;
  // The one-row layout ends at 548.2 against kLowest 576. In the example, 548.2 + 17.5 = 565.7
  // stays under 576, so cut is 0. With 4 rows and 2 lines, extra is 52.5 + 43 = 95.5, the overrun
  // is 67.7, and each of the four gaps below loses 16.925.
  const float cut = std::max(0.0f, kFilesBottomOneRow + extra - kLowest) / kGaps;
  // The cut comes out of four gaps: before the speed, window, music and files labels. Four times
  // the cut removes the whole overrun.
  r.speed_label = r.folder_line + extra + 36 - cut;
  r.chips = r.speed_label + kSection + 6;
  r.window_label = r.chips + 52 - cut;
  r.tray_row = r.window_label + kSection + 8;
  r.shortcuts_row = r.tray_row + 30.4f;
  r.music_label = r.shortcuts_row + 38.4f - cut;
  r.music_row = r.music_label + kSection + 8;
  r.files_label = r.music_row + 38.4f - cut;
  r.files_row = r.files_label + kSection + 6;
  return r;
}

std::optional<std::size_t> marked_speed_chip(std::uint32_t kbps) {
  // Gives the first choice whose limit equals kbps exactly. A value no choice holds marks no chip.
  for (std::size_t i = 0; i < kSpeedChoices.size(); ++i) {
    if (kSpeedChoices[i].kbps == kbps) return i;
  }
  return std::nullopt;
}

std::uint8_t volume_at(float pointer_x, float track_left) {
  // A pointer 80 past the track's left gives 0.5 and volume 50. Positions left of the track give
  // 0, and those beyond 160 give 100.
  const double share = std::clamp(static_cast<double>(pointer_x - track_left) / kTrack, 0.0, 1.0);
  return static_cast<std::uint8_t>(std::lround(share * 100));
}

float volume_knob_x(std::uint8_t volume, float track_left) {
  // Volumes above 100 draw the knob at the track's right end.
  return track_left + static_cast<float>(std::min<std::uint8_t>(volume, 100)) * kTrack / 100;
}

std::string server_text(std::string_view api_base) {
  while (api_base.starts_with(kHttps)) api_base.remove_prefix(kHttps.size());
  return std::string(api_base);
}

UpdateLine launcher_update_line(const LauncherUpdate& update) {
  namespace lu = launcher_update;
  // The third field marks whether the card offers the update link: true only for an offered or a
  // failed update.
  if (const auto* offered = std::get_if<lu::Offered>(&update))
    return {offered->version + " is out", palette::kAccent, true};
  if (const auto* required = std::get_if<lu::Required>(&update)) {
    return {required->version + " \u00b7 " + std::to_string(required->percent) + "%", palette::kAccent, false};
  }
  if (std::holds_alternative<lu::Installed>(update)) return {"Restarting", palette::kAccent, false};
  if (std::holds_alternative<lu::Failed>(update)) return {"Update failed", palette::kOrange, true};
  if (std::holds_alternative<lu::Refused>(update)) return {"Must update", palette::kError, false};
  return {"Up to date", palette::kGreen, false};
}

SettingsModel build_settings(const EngineState& state, const SettingsFacts& facts) {
  SettingsModel m;
  m.busy = facts.busy;
  m.signed_in = state.account.has_value();
  // The game is, in whole or in part, in a folder a move waits for: the folder the launcher points
  // at isn't all of it, and nothing may change which folders hold it until that one is back.
  const MoveWait* wait = state.move_wait && !state.moving ? &*state.move_wait : nullptr;
  const bool lost = game_folder_lost(state.game_folder);
  const bool has_files = state.installed && state.installed_files > 0;
  m.show_move = has_files;
  m.change_enabled = !facts.busy && wait == nullptr;
  m.move_enabled = m.change_enabled;
  m.open_enabled = !facts.busy;
  // Verifying needs installed files, an account, no waiting folder and a game folder that isn't
  // lost, besides an idle launcher.
  m.verify_enabled = !facts.busy && has_files && m.signed_in && wait == nullptr && !lost;
  m.clear_cache_enabled = !facts.busy;
  // A lost folder may hold the game on a drive that is out: the uninstall would leave it there.
  m.uninstall_enabled = !facts.busy && state.screen != Screen::Playing && wait == nullptr && !lost;
  m.marked_chip = marked_speed_chip(state.settings.speed_limit_kbps);
  m.folder_colour = palette::kLightGrey;
  // The folder line's text, in priority order: path error, open editor, waiting folder, lost
  // folder, installed build, not installed.
  if (!facts.path_error.empty()) {
    m.folder_line = std::string(facts.path_error);
    m.folder_colour = palette::kError;
  } else if (facts.editor_open) {
    m.folder_line = facts.editor_moves
                        ? "Type the new folder. The game\u2019s files are moved there; nothing is downloaded again."
                        : "Type the folder to install to. Nothing is moved: a game already there is found, "
                          "otherwise it downloads.";
  } else if (wait != nullptr) {
    m.folder_line = "Some or all of the game is in " + wait->folder.string() +
                    ", which the launcher can\u2019t use now (PLAY says why). OPEN shows the folder above; "
                    "VERIFY FILES, MOVE, CHANGE and UNINSTALL wait until that folder is back, or until you "
                    "choose IT\u2019S GONE on PLAY.";
    m.folder_colour = palette::kOrange;
  } else if (lost) {
    m.folder_line =
        state.game_folder == GameFolderFinding::Different
            ? "The folder above isn\u2019t the one that held the game: its drive may not be connected "
              "(PLAY says more). UNINSTALL VANTOR waits until it is back."
        : state.game_folder == GameFolderFinding::CantTell
            ? std::string(state.game_folder_empty ? "The folder above is empty now"
                                                  : "The folder above holds none of the game\u2019s files") +
                  ": its drive may not be connected (PLAY says more). UNINSTALL VANTOR waits until the "
                  "game is found there."
            : "The folder above isn\u2019t there now: its drive may not be connected (PLAY says more). "
              "UNINSTALL VANTOR waits until it is back.";
    m.folder_colour = palette::kOrange;
  } else if (state.installed) {
    m.folder_line = "Build " + state.installed_version + " \u00b7 " + size_text(state.installed_size) + " \u00b7 " +
                    free_space_text(state);
  } else {
    m.folder_line = "Not installed yet \u00b7 " + free_space_text(state);
  }
  if (!state.set_aside.empty()) {
    m.set_aside_line = "Set aside out of the game\u2019s reach: " + named_with_the_rest(state.set_aside);
  }
  if (!state.set_aside_elsewhere.empty()) {
    // Named by the folder that holds the first (a move's OPEN shows that one); those a move before
    // left elsewhere are counted with the rest.
    std::vector<std::string> names;
    names.reserve(state.set_aside_elsewhere.size());
    // Only the file names are listed; the folder named is the parent of the first entry.
    for (const std::filesystem::path& entry : state.set_aside_elsewhere) names.push_back(entry.filename().string());
    m.set_aside_left_line = "Set aside before the game moved, still in " +
                            state.set_aside_elsewhere.front().parent_path().string() + ": " +
                            named_with_the_rest(names);
  }
  // A notice from the folder editor takes the status line over the sign-in state.
  if (!facts.path_notice.empty()) {
    m.status = std::string(facts.path_notice);
  } else if (!state.account) {
    m.status = "Not signed in";
  } else {
    m.status = "Signed in as " + state.account->name;
  }
  return m;
}

Requests settings_page(PageStates& states, const EngineState& state, const PageInput& input) {
  FolderEditor& folder = states.folder;
  const SettingsModel model = build_settings(state, {.busy = input.job_running,
                                                     .path_error = folder.error,
                                                     .path_notice = folder.notice,
                                                     .editor_open = folder.edit.has_value(),
                                                     .editor_moves = folder.moves});
  const Painter painter = window_painter();
  Requests requests;
  side_page_heading("Settings", "Launcher settings", {});

  const Galley line = folder_line_galley(*painter.fonts, model);
  const bool here = !model.set_aside_line.empty();
  const bool left = !model.set_aside_left_line.empty();
  // At least one row is passed even if the galley reports none.
  const SettingsRows rows = layout_settings_rows(std::max<std::size_t>(line.rows.size(), 1),
                                                 static_cast<std::size_t>(here) + static_cast<std::size_t>(left));
  section(rows.folder_label, "Install folder");
  install_row(folder, state, model, rows.folder_row, requests);
  paint_galley(painter, {kColumnLeft, rows.folder_line}, line, opaque(model.folder_colour));
  if (here) set_aside_row(model.set_aside_line, false, rows.set_aside_line, requests);
  if (left)
    set_aside_row(model.set_aside_left_line, true, here ? rows.second_set_aside_line : rows.set_aside_line, requests);

  section(rows.speed_label, "Download speed limit");
  speed_chips(model, rows.chips, requests);

  section(rows.window_label, "Window and shortcuts");
  window_rows(state, input.has_tray, rows.tray_row, rows.shortcuts_row, requests);

  section(rows.music_label, "Music");
  music_row(state, rows.music_row, requests);

  section(rows.files_label, "Files and logs");
  file_buttons(model, rows.files_row, requests);

  if (const std::optional<UiAction> update = launcher_card(state, input.api_base)) requests.emplace_back(*update);
  two_factor_card(states.two_factor, state, input, requests);

  static constexpr BarButton kSignedIn[] = {{"BACK TO PLAY", ButtonStyle::kSecondary},
                                            {"SIGN OUT", ButtonStyle::kSecondary}};
  // Without an account only BACK TO PLAY shows, so index 1 can only come from SIGN OUT.
  const std::span<const BarButton> buttons = model.signed_in ? std::span(kSignedIn) : std::span(kSignedIn, 1);
  const BarClick click = page_action_bar(model.status, opaque(palette::kLightGrey), buttons);
  if (click.clicked) {
    if (click.index == 0) {
      // Going back changes the page directly, while signing out leaves as a request.
      states.current_page = Page::Play;
    } else {
      requests.emplace_back(UiAction::SignOut);
    }
  }
  return requests;
}

}  // namespace vantor::ui::pages
