#pragma once

// The install-folder dialog as the window runs it: on its own thread, at the nearest existing
// folder, with the answer left in the slot that the next frame takes (core/install_folder.h
// holds the slot and the rule for the chosen folder).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/install/install_folder.h"
#include "platform/folder_picker.h"

namespace vantor::ui {

// What the window opened the dialog for: the `purpose` of its `PickedFolder`.
inline constexpr std::uint8_t kPointToFolder = 0;  // only point the launcher to the folder
inline constexpr std::uint8_t kMoveToFolder = 1;   // move the game there

// The first of `current` and its ancestors that exists and is a folder.
[[nodiscard]] std::optional<std::filesystem::path> nearest_existing_folder(const std::filesystem::path& current);

// The dialog, titled "Where should Vantor be installed?", opened at the nearest existing
// folder; none when it was cancelled. Blocks until the dialog closes.
[[nodiscard]] std::optional<std::filesystem::path> pick_install_folder(platform::FolderPicker& picker,
                                                                       const std::filesystem::path& current);

// The dialog thread's body: the install folder's `pick_install_folder_task` through `picker`,
// then `wake` when a folder was chosen, so that a frame takes it.
void pick_install_folder_task(platform::FolderPicker& picker, const std::filesystem::path& current,
                              PickedFolderSlot& slot, bool moves, const std::function<void()>& wake);

}  // namespace vantor::ui
