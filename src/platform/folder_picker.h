#pragma once

// The system's folder-picker dialog.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/native_window.h"

namespace vantor::platform {

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Shows the dialog with `title`, opened at `start` when given, and blocks until the player
  // closes it: the chosen folder, or none when the dialog was cancelled or couldn't be shown.
  // While a dialog of this picker is open, a second call brings that one forward and answers
  // none at once; the open one's answer comes back through its own call.
  [[nodiscard]] virtual std::optional<std::filesystem::path> pick_folder(
      const std::string& title, const std::optional<std::filesystem::path>& start) = 0;
};

// The desktop's own dialog, transient for and modal to `parent` (on Linux: on the GTK thread,
// through the desktop's file-chooser portal where GTK would use it, else GTK's own chooser). The
// error says why no dialog can be shown here (e.g. GTK can't open the display).
[[nodiscard]] std::expected<std::shared_ptr<FolderPicker>, std::string> system_folder_picker(NativeWindow parent);

}  // namespace vantor::platform
