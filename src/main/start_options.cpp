#include "main/start_options.h"

#include <algorithm>

#include "base/build_config.h"
#include "ui/preview/sample.h"

namespace vantor {

std::uint8_t start_page_from_name(std::string_view name) {
  using ui::Page;
  static constexpr std::pair<std::string_view, Page> kNames[] = {
      {"play", Page::Play},
      {"notes", Page::PatchNotes},
      {"patch_notes", Page::PatchNotes},
      {"issues", Page::KnownIssues},
      {"known_issues", Page::KnownIssues},
      {"bug", Page::ReportBug},
      {"report_a_bug", Page::ReportBug},
      {"settings", Page::Settings},
      {"tournaments", Page::Tournaments},
      {"voice", Page::TeamVoice},
      {"team_voice", Page::TeamVoice},
  };
  for (const auto& [text, page] : kNames) {
    if (text == name) return static_cast<std::uint8_t>(page);
  }
  return ui::kNoPage;
}

bool CommandLine::has(std::string_view option) const {
  return std::find(args_.begin(), args_.end(), option) != args_.end();
}

std::optional<std::string> CommandLine::value(std::string_view option) const {
  const auto it = std::find(args_.begin(), args_.end(), option);
  if (it == args_.end() || std::next(it) == args_.end()) return std::nullopt;
  return *std::next(it);
}

StartOptions read_start_options(const CommandLine& command_line) {
  StartOptions options;
  options.minimized = command_line.has("--minimized");
  if (auto path = command_line.value("--screenshot")) options.screenshot = std::filesystem::path(*path);
  if (auto page = command_line.value("--page")) options.page = start_page_from_name(*page);
  options.variant = command_line.value("--variant");
  return options;
}

namespace {

constexpr std::size_t kHelpWidth = 120;
constexpr std::size_t kContinuation = 23;  // the description column

// `pieces` after `first` (the option's column and the start of its description), wrapped at
// spaces between pieces into lines of at most kHelpWidth, each line after the first indented to
// the description column.
std::string wrapped_help(std::string first, const std::vector<std::string>& pieces) {
  std::string text;
  std::string line = std::move(first);
  bool line_has_piece = false;
  for (const std::string& piece : pieces) {
    if (line_has_piece && line.size() + 1 + piece.size() > kHelpWidth) {
      text += line + "\n";
      line = std::string(kContinuation, ' ');
      line_has_piece = false;
    }
    if (line_has_piece || !line.ends_with(' ')) line += ' ';
    line += piece;
    line_has_piece = true;
  }
  return text + line + "\n";
}

// How a preview variant is written in the list: whole, or, where it goes on from the last name
// written whole in its group or from a part of that before a '_', by what it adds ("uninstall,
// _asking"; "tournament_live, _final").
std::string short_variant_name(std::string_view name, std::string_view head) {
  for (std::string_view stem = head; !stem.empty();) {
    if (name.size() > stem.size() + 1 && name.starts_with(stem) && name[stem.size()] == '_' && name != head) {
      return std::string(name.substr(stem.size()));
    }
    const std::size_t cut = stem.rfind('_');
    stem = cut == std::string_view::npos ? std::string_view() : stem.substr(0, cut);
  }
  return std::string(name);
}

// The preview's variants in its own order, in groups of those meant for one state (and page):
// "uninstall, _asking, _stopped, _done (ready);", so that no variant the preview knows is left
// out of the help.
std::vector<std::string> variant_pieces() {
  const auto& variants = ui::kPreviewVariants;
  const auto one_group = [&](std::size_t a, std::size_t b) {
    return variants[a].state == variants[b].state && variants[a].page == variants[b].page;
  };
  std::vector<std::string> pieces;
  pieces.reserve(variants.size());
  std::string_view head;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const ui::PreviewVariant& variant = variants[i];
    std::string piece =
        i == 0 || !one_group(i - 1, i) ? std::string(variant.name) : short_variant_name(variant.name, head);
    if (piece == variant.name) head = variant.name;
    if (i + 1 < variants.size() && one_group(i, i + 1)) {
      piece += ",";
    } else {
      piece += " (" + std::string(variant.state);
      if (!variant.page.empty()) piece += ", --page " + std::string(variant.page);
      piece += i + 1 == variants.size() ? ")" : ");";
    }
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::vector<std::string> state_pieces() {
  std::vector<std::string> pieces;
  pieces.reserve(ui::kPreviewStates.size());
  for (const ui::PreviewState& state : ui::kPreviewStates) pieces.push_back(std::string(state.name) + ",");
  pieces.back().pop_back();
  return pieces;
}

}  // namespace

std::string help_text() {
  // Options in a column of 21 after two spaces; continuation lines indented by 23.
  std::string text = "Vantor launcher " + std::string(build::kVersion) + "\n\n";
  text += "  --minimized          start minimised (used by \"open with the system\")\n";
  text += wrapped_help("  --state <name>       draw one of the design's states with sample data:", state_pieces());
  text +=
      "  --page <name>        with --state: tournaments, team_voice, patch_notes, known_issues, report_a_bug, "
      "settings\n";
  text += wrapped_help("  --variant <name>     with --state: a twist on its sample data, for the state named after it:",
                       variant_pieces());
  text += "  --screenshot <file>  with --state: save the window as a PNG and exit\n";
  text += "  --version\n";
  text +=
      "\nVANTOR_API overrides the API address (https only). Dev builds also have --mock-server and --autopilot "
      "<dir>.\n";
  return text;
}

}  // namespace vantor
