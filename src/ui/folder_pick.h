#pragma once

// The install-folder dialog's hand-off: the dialog runs on its own thread and leaves the
// player's answer in a slot that the next frame takes.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/folder_picker.h"

namespace vantor::ui {

struct PickedFolder {
  std::filesystem::path path;
  bool moves = false;  // move the game there, rather than only pointing the launcher to it
  bool operator==(const PickedFolder&) const = default;
};

// Written whole by the dialog thread, taken whole by the frame.
class PickedFolderSlot {
 public:
  void put(PickedFolder answer);
  [[nodiscard]] std::optional<PickedFolder> take();

 private:
  std::mutex mutex_;
  std::optional<PickedFolder> answer_;  // guarded by mutex_
};

// The first of `current` and its ancestors that exists and is a folder.
[[nodiscard]] std::optional<std::filesystem::path> nearest_existing_folder(const std::filesystem::path& current);

// The dialog, titled "Where should Vantor be installed?", opened at the nearest existing
// folder; none when it was cancelled. Blocks until the dialog closes.
[[nodiscard]] std::optional<std::filesystem::path> pick_install_folder(platform::FolderPicker& picker,
                                                                       const std::filesystem::path& current);

// The install folder for a chosen folder: its "Vantor" subfolder unless the folder's name
// already holds "vantor" (any case), or the folder is empty or can't be listed.
[[nodiscard]] std::filesystem::path install_folder_for(const std::filesystem::path& chosen);

// The dialog thread's body: asks, and leaves the answer in `slot` (a cancel leaves it alone);
// then calls `wake` so that a frame takes it.
void pick_install_folder_task(platform::FolderPicker& picker, const std::filesystem::path& current,
                              PickedFolderSlot& slot, bool moves, const std::function<void()>& wake);

}  // namespace vantor::ui
