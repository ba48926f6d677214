/*
 * Turns the argument list into the window's start choices and builds the --help text. CommandLine
 * keeps the arguments as given, and each has or value call searches them from the front on its
 * own. read_start_options reads four options through those calls, and a --page name goes through
 * start_page_from_name's fixed table. help_text lays the options out for printing.
 */
#include "main/start_options.h"

#include <algorithm>

#include "base/build_config.h"

namespace vantor {

std::uint8_t start_page_from_name(std::string_view name) {
  using ui::Page;
  // Several names may lead to one page. "notes" and "patch_notes" both give PatchNotes, so a page
  // can have a short and a long name.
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
    // The match is exact and case-sensitive, so "Play" or " play" falls through to kNoPage.
    if (text == name) return static_cast<std::uint8_t>(page);
  }
  return ui::kNoPage;
}

bool CommandLine::has(std::string_view option) const {
  // The program path at the front is searched as well, so it counts if it happens to equal the
  // option.
  return std::find(args_.begin(), args_.end(), option) != args_.end();
}

std::optional<std::string> CommandLine::value(std::string_view option) const {
  const auto it = std::find(args_.begin(), args_.end(), option);
  // Checking std::next before dereferencing keeps a trailing option such as {"prog", "--page"}
  // from reading past the end. That case gives nullopt.
  if (it == args_.end() || std::next(it) == args_.end()) return std::nullopt;
  return *std::next(it);
}

StartOptions read_start_options(const CommandLine& command_line) {
  StartOptions options;
  options.minimized = command_line.has("--minimized");
  if (auto path = command_line.value("--screenshot")) options.screenshot = std::filesystem::path(*path);
  // An unknown page name leaves kNoPage, the same as giving no --page, and the window then opens
  // on Play.
  if (auto page = command_line.value("--page")) options.page = start_page_from_name(*page);
  options.variant = command_line.value("--variant");
  return options;
}

std::string help_text() {
  // Options in a column of 21 after two spaces; continuation lines indented by 23.
  const std::string cont(23, ' ');
  std::string text = "Vantor launcher " + std::string(build::kVersion) + "\n\n";
  text += "  --minimized          start minimised (used by \"open with the system\")\n";
  text += "  --state <name>       draw one of the design's states with sample data\n";
  text +=
      "  --page <name>        with --state: tournaments, team_voice, patch_notes, known_issues, report_a_bug, "
      "settings\n";
  text +=
      "  --variant <name>     with --state: a twist on its sample data: ban, ban_machine, ban_denied (sign_in); "
      "eac_asking, eac_declined,\n";
  text += cont + "eac_failed, eac_damaged, uninstall, _asking, _stopped, _done, deletion, folder_moved, _notice,\n";
  text += cont + "_long (ready); moving, moving_cut_short (preparing); move_waiting, _question, _refused\n";
  text += cont + "(error_damaged); move_given_up (update); move_stopped_long (ready; SETTINGS shows it);\n";
  text += cont + "game_folder_missing, _different, _above, install_check (install); repair_check, _some,\n";
  text +=
      cont +
      "update_check, rollback (update); two-factor sign-in: two_factor_app, _email, _held, _wrong, _wait, _backup,\n";
  text +=
      cont + "_signed_out (sign_in); two_factor_entry, _off, _on, _choose, _qr, _mail, _codes, _turn_off (ready);\n";
  text += cont + "the Tournaments page: tournaments, _recent, _stale; tournament_live, _final, _16, _32, _signup,\n";
  text += cont + "_confirm, _roster, _checkin, _withdraw, _why (ready; with sign_in: as a visitor);\n";
  text += cont + "TEAM VOICE (--page team_voice): voice_channel, _members, _relay, _settings (ready)\n";
  text += "  --screenshot <file>  with --state: save the window as a PNG and exit\n";
  text += "  --version\n";
  // The variable and the dev-build options are only described here. Nothing in this file reads
  // them.
  text +=
      "\nVANTOR_API overrides the API address (https only). Dev builds also have --mock-server and --autopilot "
      "<dir>.\n";
  return text;
}

}  // namespace vantor
