#pragma once

// REPORT A BUG: a short title and a free text, sent with the ends of the logs by the engine's
// bug-report job. The title and text are the page's form; the job's notice in the state decides
// the status line and the button.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/engine/engine_state.h"
#include "ui/kit/palette.h"
#include "ui/model/request.h"
#include "ui/pages/page_states.h"

namespace vantor::ui::pages {

struct PageInput;

inline constexpr int kBugTitleLimit = 120;
inline constexpr int kBugTextLimit = 4000;

// A title of at least 3 characters and a text that isn't empty, both without the white space
// at their ends.
[[nodiscard]] bool report_texts_ready(std::string_view title, std::string_view text);

struct BugReportModel {
  bool editable = false;  // reports are open and none is being sent
  bool can_send = false;
  std::string status;
  Rgb status_colour;
  std::string_view button;  // SEND REPORT, SENDING… or REPORT SENT
  std::string counter;      // "12 of 4,000 characters · Ctrl+Enter sends"
  std::string side_note;    // the "What is sent" box
};

[[nodiscard]] BugReportModel build_bug_report(const EngineState& state, std::string_view title, std::string_view text);

// Draws the page and keeps what is typed (not in the preview); asks for the report when the
// button or Ctrl+Enter does, and for the notice to go when a sent or failed report is edited.
[[nodiscard]] Requests report_bug_page(BugReportForm& form, const EngineState& state, const PageInput& input);

}  // namespace vantor::ui::pages
