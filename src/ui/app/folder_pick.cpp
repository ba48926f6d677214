/*
 * Opens the install-folder picker at the nearest folder that exists on disk, and runs it as the
 * dialog thread's body, calling `wake` only when a folder was chosen.
 */
#include "ui/app/folder_pick.h"

#include <system_error>

namespace vantor::ui {

std::optional<std::filesystem::path> nearest_existing_folder(const std::filesystem::path& current) {
  // Walks up through the parents until one is a folder; an empty path ends the walk, and errors
  // from the check count as "not a folder".
  for (std::filesystem::path at = current; !at.empty(); at = at.parent_path()) {
    std::error_code error;
    if (std::filesystem::is_directory(at, error)) return at;
    // A root's parent is itself, so without this break the loop would never end at a missing drive
    // or root.
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> pick_install_folder(platform::FolderPicker& picker,
                                                         const std::filesystem::path& current) {
  return picker.pick_folder("Where should Vantor be installed?", nearest_existing_folder(current));
}

void pick_install_folder_task(platform::FolderPicker& picker, const std::filesystem::path& current,
                              Guarded<std::optional<PickedFolder>>& answer, FolderPurpose purpose,
                              const std::function<void()>& wake) {
  const bool chosen = vantor::pick_install_folder_task(
      current, answer, purpose, [&](const std::filesystem::path& start) { return pick_install_folder(picker, start); });
  if (chosen && wake) wake();
}

}  // namespace vantor::ui
