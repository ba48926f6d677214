/*
 * Hands the install-folder choice from a dialog thread to the frame. pick_install_folder_task
 * opens the picker at the nearest folder that still exists, turns the choice into an install
 * folder, puts it in the slot and then calls wake. The frame takes the answer from the slot, and
 * the slot's mutex is the only state the two threads share.
 */
#include "ui/folder_pick.h"

#include <system_error>
#include <utility>

#include "core/unicode.h"

namespace vantor::ui {

void PickedFolderSlot::put(PickedFolder answer) {
  std::lock_guard lock(mutex_);
  // If a second answer arrives before the frame takes the first, it replaces the first.
  answer_ = std::move(answer);
}

std::optional<PickedFolder> PickedFolderSlot::take() {
  std::lock_guard lock(mutex_);
  // The exchange leaves the slot empty, so each answer is taken only once.
  return std::exchange(answer_, std::nullopt);
}

std::optional<std::filesystem::path> nearest_existing_folder(const std::filesystem::path& current) {
  for (std::filesystem::path at = current; !at.empty(); at = at.parent_path()) {
    std::error_code error;
    // The error_code overload makes a path that can't be checked count as no folder instead of
    // throwing.
    if (std::filesystem::is_directory(at, error)) return at;
    // At a root the parent is the path itself, so without this the walk would never end; a
    // relative path instead ends when it runs empty.
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> pick_install_folder(platform::FolderPicker& picker,
                                                         const std::filesystem::path& current) {
  return picker.pick_folder("Where should Vantor be installed?", nearest_existing_folder(current));
}

std::filesystem::path install_folder_for(const std::filesystem::path& chosen) {
  std::filesystem::path name = chosen.filename();
  if (name.empty()) name = chosen.parent_path().filename();  // "/games/" names "games"
  if (unicode_lower(name.string()).find("vantor") != std::string::npos) return chosen;
  std::error_code error;
  std::filesystem::directory_iterator listing(chosen, error);
  // For a /games that holds other files the answer is /games/Vantor; for an empty /games it is
  // /games itself.
  if (error || listing == std::filesystem::directory_iterator()) return chosen;
  return chosen / "Vantor";
}

void pick_install_folder_task(platform::FolderPicker& picker, const std::filesystem::path& current,
                              PickedFolderSlot& slot, bool moves, const std::function<void()>& wake) {
  auto chosen = pick_install_folder(picker, current);
  if (!chosen) return;
  slot.put({install_folder_for(*chosen), moves});
  if (wake) wake();
}

}  // namespace vantor::ui
