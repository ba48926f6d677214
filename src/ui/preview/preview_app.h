#pragma once

// The preview: the launcher window on sample data for any screen, without an engine, a tray,
// music, or any file of the launcher's home.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ui/app/app.h"
#include "ui/model/page.h"
#include "ui/shell/shell.h"

namespace vantor::ui {

struct PreviewOptions {
  std::uint8_t state = 13;  // the screen of a preview state name; ready when none
  std::optional<std::string> variant;
  std::optional<std::filesystem::path> screenshot;
  Page start_page = Page::Play;
  bool minimized = false;
};

// The application creator of the preview (fonts and style already set by the caller). An
// unknown variant is reported on standard error with the list of names, and the preview goes
// on without it.
[[nodiscard]] std::unique_ptr<LauncherApp> create_preview_app(CreationContext& context, PreviewOptions options);

}  // namespace vantor::ui
