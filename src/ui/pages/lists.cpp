/*
 * Draws the patch notes and known issues pages from the engine state's document, and supplies the
 * text and sizing helpers those pages use. Each page draws its heading, fills a fixed scroll area
 * with its list, then draws an action bar. A click on the bar changes the shown page through the
 * Page reference. Patch notes flow as wrapped paragraphs, and the note whose version matches the
 * installed build is badged. Each known issue is a card whose height comes from its text, laid out
 * before anything is painted, so the background can be filled first and the text drawn over it.
 */
#include "ui/pages/lists.h"

#include <algorithm>
#include <array>
#include <functional>

#include "base/player_texts.h"
#include "imgui.h"
#include "ui/kit/text.h"
#include "ui/pages/side_page.h"

namespace vantor::ui::pages {
namespace {

constexpr BarButton kBack[] = {{"BACK TO PLAY", ButtonStyle::kSecondary}};
// The bar reports clicks by index, so this order matters: index 0 is REPORT A BUG, which
// known_issues_page maps to the bug report page.
constexpr BarButton kIssueButtons[] = {{"REPORT A BUG", ButtonStyle::kSecondary},
                                       {"BACK TO PLAY", ButtonStyle::kSecondary}};

std::string with_last_copy_note(std::string_view subtitle, bool offline) {
  std::string text(subtitle);
  // Offline, the note is appended straight after the subtitle with nothing inserted between them.
  if (offline) text += kLastCopyNote;
  return text;
}

// The list's scroll area in the page body; the layout's items sit flush, the list's own
// spaces are the only gaps.
void list_area(const char* id, const std::function<void()>& content) {
  ImGui::SetCursorScreenPos(kListBody.min);
  // Both pushes stay in force until after EndChild so that they apply inside the child, and
  // PopStyleVar(2) must match their count.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::BeginChild(id, {kListBody.width(), kListBody.height()}, false, ImGuiWindowFlags_NoBackground);
  content();
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
}

void patch_notes_list(const EngineState& state) {
  const std::vector<PatchNote>& notes = state.document->notes;
  // On an empty list the placeholder shows, the loop does nothing, and only the trailing space is
  // added.
  if (notes.empty()) {
    wrapped_paragraph("No patch notes yet.", {.size = 14, .colour = opaque(palette::kMuted)});
  }
  const Painter painter = window_painter();
  for (const PatchNote& note : notes) {
    const bool installed = is_installed_note(note, state);
    const Rgb tone = installed ? palette::kGreen : palette::kAccent;
    const Rect header = wrapped_paragraph(
        patch_note_header(note), {.size = 11, .family = Family::Semi, .colour = opaque(tone), .letter_spacing = 2});
    if (installed) {
      // Left of the scroll bar, which the list shows when the notes are longer than the page.
      const float content_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
      draw_badge(std::min(header.max.x, content_right - 1), header.min.y - 2, "INSTALLED", palette::kGreen);
    }
    add_space(6);
    // A note with no title skips both the title and its space.
    if (!note.title.empty()) {
      wrapped_paragraph(note.title, {.size = 20, .family = Family::Light, .letter_spacing = 0.5f});
      add_space(8);
    }
    for (const std::string& item : note.items) {
      // The 14-pixel indent leaves room for the bullet. The bullet is painted after the paragraph
      // because only then is the row's position known.
      const Rect row = wrapped_paragraph(
          item, {.size = 13, .colour = opaque(palette::kLightGrey), .fixed_rows = true, .indent = 14});
      paint_bullet(painter, row.min, 13, opaque(palette::kAccent), 18.2f);
      add_space(6);
    }
    add_space(10);
    // A one-pixel rule taken from the layout follows every note, the last one included.
    const Rect rule = take_rect(1);
    painter.list->AddRectFilled(rule.min, rule.max, faded(text_colour(15)));
    add_space(18);
  }
  add_space(24);
}

void known_issues_list(const EngineState& state, std::int64_t now) {
  const std::vector<KnownIssue>& issues = state.document->issues;
  if (issues.empty()) {
    wrapped_paragraph("Nothing on the list right now. Found something? Use REPORT A BUG.",
                      {.size = 14, .colour = opaque(palette::kMuted)});
  }
  const Painter painter = window_painter();
  for (const KnownIssue& issue : issues) {
    const StatusBadge badge = issue_badge(issue.status);
    // The title and workaround are laid out before the card is taken, because their heights decide
    // the card's height.
    const Galley title =
        layout_text(*painter.fonts, issue.title, 14, Family::Medium, text_colour(255), 0, true, 634, 20.0f);
    std::optional<Galley> workaround;
    if (!issue.workaround.empty()) {
      workaround = layout_text(*painter.fonts, "Workaround: " + issue.workaround, 13, Family::Regular,
                               opaque(palette::kLightGrey), 0, true, 804, 18.85f);
    }
    const std::optional<std::string> update = issue_update_text(issue, now);
    const float h = issue_card_height(title.size.y, workaround ? std::optional(workaround->size.y) : std::nullopt,
                                      update.has_value());
    const Rect card = take_rect(h);
    painter.list->AddRectFilled(card.min, card.max, faded(colour_with_alpha(palette::kField, 179)));
    // A 2-pixel stripe down the card's left edge, in the status badge's colour.
    painter.list->AddRectFilled(card.min, {card.min.x + 2, card.max.y}, faded(opaque(badge.colour)));
    paint_galley(painter, {card.min.x + 16, card.min.y + 14}, title, text_colour(255));
    draw_badge(card.max.x - 16, card.min.y + 14, badge.label, badge.colour);
    // y tracks the bottom of the text painted so far; the update line sits 8 pixels below it.
    float y = card.min.y + 14 + title.size.y;
    if (workaround) {
      y += 6;
      paint_galley(painter, {card.min.x + 16, y}, *workaround, opaque(palette::kLightGrey));
      y += workaround->size.y;
    }
    if (update) {
      paint_text_at(painter, card.min.x + 16, y + 8, {}, *update, 10, Family::Semi, opaque(palette::kMuted), 2);
    }
    add_space(8);
  }
  add_space(24);
}

}  // namespace

StatusBadge issue_badge(std::string_view status) {
  if (status == "investigating") return {"INVESTIGATING", palette::kOrange};
  if (status == "fix_coming") return {"FIX COMING", palette::kAccent};
  if (status == "fixed") return {"FIXED", palette::kGreen};
  // An unknown status keeps its words in muted grey: needs_info becomes NEEDS INFO.
  std::string words(status);
  std::ranges::replace(words, '_', ' ');
  return {to_upper(words), palette::kMuted};
}

std::string patch_note_header(const PatchNote& note) {
  std::string header = "BUILD " + note.version;
  // A date of zero or less is left out, giving BUILD plus the version alone.
  if (note.date > 0) header += " \u00b7 " + to_upper(date_text(note.date));
  return header;
}

bool is_installed_note(const PatchNote& note, const EngineState& state) {
  // A matching installed_version is not enough while installed is false.
  return state.installed && state.installed_version == note.version;
}

std::optional<std::string> issue_update_text(const KnownIssue& issue, std::int64_t now) {
  // Without a positive time there is no update line, and the card is sized without one.
  if (issue.updated <= 0) return std::nullopt;
  return "UPDATED " + to_upper(age_text(issue.updated, now));
}

std::string patch_notes_status(std::size_t notes) {
  return count_text(notes, "build", "builds") + " \u00b7 read from the server, so new notes need no launcher update";
}

std::string known_issues_status(std::size_t issues) {
  return count_text(issues, "known issue", "known issues") + " \u00b7 the list comes from the server";
}

float issue_card_height(float title, std::optional<float> workaround, bool has_update) {
  // Padding 14 above and below. Title 20, workaround 38 and an update line give 14+20+6+38+24+14 =
  // 116; a title alone gives 48.
  return 14 + title + (workaround ? 6 + *workaround : 0) + (has_update ? 24 : 0) + 14;
}

void patch_notes_page(Page& current_page, const EngineState& state) {
  side_page_heading("Patch notes", "What changed",
                    with_last_copy_note("Every build\u2019s notes, newest first", state.offline));
  list_area("notes", [&] { patch_notes_list(state); });
  if (page_action_bar(patch_notes_status(state.document->notes.size()), opaque(palette::kLightGrey), kBack).clicked) {
    current_page = Page::Play;
  }
}

void known_issues_page(Page& current_page, const EngineState& state, std::int64_t now) {
  side_page_heading("Known issues", "What we know about",
                    with_last_copy_note("Problems the team is aware of, and how to get around them", state.offline));
  list_area("issues", [&] { known_issues_list(state, now); });
  const BarClick click =
      page_action_bar(known_issues_status(state.document->issues.size()), opaque(palette::kLightGrey), kIssueButtons);
  // Index 0, REPORT A BUG, opens the bug report page; BACK TO PLAY returns to Play.
  if (click.clicked) current_page = click.index == 0 ? Page::ReportBug : Page::Play;
}

}  // namespace vantor::ui::pages
