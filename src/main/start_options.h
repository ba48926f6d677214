#pragma once

// The command line and the choices it hands to the window.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/launcher/instance.h"
#include "ui/model/page.h"
#include "ui/preview/preview_state.h"

namespace vantor {

struct StartOptions {
  std::optional<std::filesystem::path> screenshot;  // --screenshot
  std::optional<std::string> variant;               // --variant
  FocusFlag focus_requested;                        // the single-instance flag; null in the preview
  // Set when the system asked the launcher to end (SIGTERM, SIGINT, SIGHUP); null in the preview.
  FocusFlag close_requested;
  bool minimized = false;              // --minimized
  std::uint8_t page = ui::kNoPage;     // --page, through start_page_from_name
  std::uint8_t state = ui::kNoScreen;  // the preview's screen; kNoScreen in a normal run
};

// "play" -> 0, "notes"/"patch_notes" -> 1, ... compared exactly; ui::kNoPage for anything else.
[[nodiscard]] std::uint8_t start_page_from_name(std::string_view name);

// The arguments as given, the program path first. Each option is looked up on its own: the
// first argument equal to it counts, and an option's value is the argument right after it,
// whatever that is. An option with no argument after it counts as not given. Unknown
// arguments are ignored.
class CommandLine {
 public:
  explicit CommandLine(std::vector<std::string> args) : args_(std::move(args)) {}

  [[nodiscard]] bool has(std::string_view option) const;
  [[nodiscard]] std::optional<std::string> value(std::string_view option) const;

 private:
  std::vector<std::string> args_;
};

// --minimized, --screenshot, --page and --variant; no state and no focus flag yet.
[[nodiscard]] StartOptions read_start_options(const CommandLine& command_line);

// "Vantor launcher 1.0.15" and the options, as --help prints them.
[[nodiscard]] std::string help_text();

}  // namespace vantor
