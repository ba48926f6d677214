#pragma once

// The install-folder dialog as the window runs it: on its own thread, at the nearest existing
// folder, with the answer left in the mailbox that the next frame takes (core/install_folder.h
// holds the rule for the chosen folder).

#include <filesystem>
#include <functional>
#include <optional>

#include "core/install/install_folder.h"
#include "platform/folder_picker.h"

namespace vantor::ui {

// The first of `current` and its ancestors that exists and is a folder.
[[nodiscard]] std::optional<std::filesystem::path> nearest_existing_folder(const std::filesystem::path& current);

// The dialog, titled "Where should Vantor be installed?", opened at the nearest existing
// folder; none when it was cancelled. Blocks until the dialog closes.
[[nodiscard]] std::optional<std::filesystem::path> pick_install_folder(platform::FolderPicker& picker,
                                                                       const std::filesystem::path& current);

// The dialog thread's body: the install folder's `pick_install_folder_task` through `picker`,
// then `wake` when a folder was chosen, so that a frame takes it.
void pick_install_folder_task(platform::FolderPicker& picker, const std::filesystem::path& current,
                              Guarded<std::optional<PickedFolder>>& answer, FolderPurpose purpose,
                              const std::function<void()>& wake);

}  // namespace vantor::ui
