#pragma once

// The system's folder-picker dialog.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vantor::platform {

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Shows the dialog with `title`, opened at `start` when given, and blocks until the player
  // closes it: the chosen folder, or none when the dialog was cancelled or couldn't be shown.
  [[nodiscard]] virtual std::optional<std::filesystem::path> pick_folder(
      const std::string& title, const std::optional<std::filesystem::path>& start) = 0;
};

// The desktop's own dialog (on Linux GTK's native chooser on the GTK thread, which goes
// through the desktop's file-chooser portal where there is one). The error says why no dialog
// can be shown here (e.g. GTK can't open the display).
[[nodiscard]] std::expected<std::shared_ptr<FolderPicker>, std::string> system_folder_picker();

}  // namespace vantor::platform
