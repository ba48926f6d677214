#pragma once

// PATCH NOTES and KNOWN ISSUES: two read-only pages drawn from the launcher document of the
// frame's state copy, so that new notes and issues need no launcher update and the last copy
// stays readable while the service doesn't answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/engine_state.h"
#include "ui/kit/palette.h"
#include "ui/model/page.h"

namespace vantor::ui::pages {

// Ends the list pages' subtitles while the window shows the cached document.
inline constexpr std::string_view kLastCopyNote = " \u00b7 the server isn\u2019t answering, so this is the last copy";

// A known issue's status as its badge shows it: the known statuses in their colours, any other
// text upper-cased with '_' read as a space, in grey.
struct StatusBadge {
  std::string label;
  Rgb colour;
};
[[nodiscard]] StatusBadge issue_badge(std::string_view status);

// "BUILD 1.4.2", followed by " · " and the upper-cased date when the note has one.
[[nodiscard]] std::string patch_note_header(const PatchNote& note);
// The installed build's note: the versions match exactly.
[[nodiscard]] bool is_installed_note(const PatchNote& note, const EngineState& state);
// "UPDATED 3 H AGO"; none without an update time.
[[nodiscard]] std::optional<std::string> issue_update_text(const KnownIssue& issue, std::int64_t now);

// The foot bars' status lines.
[[nodiscard]] std::string patch_notes_status(std::size_t notes);
[[nodiscard]] std::string known_issues_status(std::size_t issues);

// A card's height for its title, workaround and update-line heights (0 for what is missing).
[[nodiscard]] float issue_card_height(float title, std::optional<float> workaround, bool has_update);

// Draw the pages; their foot bars' buttons change `current_page`.
void patch_notes_page(Page& current_page, const EngineState& state);
void known_issues_page(Page& current_page, const EngineState& state, std::int64_t now);

}  // namespace vantor::ui::pages
