/*
 * Builds the player's messages for an install folder move from an error code's own message, and
 * tests a listing for entries.
 */
#include "core/install/folder_texts.h"

namespace vantor {

std::string folder_not_created_text(const std::error_code& err) {
  return "That folder can't be created (" + io_error_text(err) + ").";
}

std::string io_error_text(const std::error_code& err) {
  return err.message();
}

std::string copy_failed_text(std::string_view path, const std::error_code& err) {
  return std::string(path) + " couldn't be copied (" + io_error_text(err) + "). The game is still in the old folder.";
}

std::string move_unrecorded_text(const std::error_code& err) {
  return "The move couldn't be recorded (" + io_error_text(err) + "). The game is still in the old folder.";
}

bool folder_has_entry(const std::filesystem::directory_iterator& listing) {
  // Only the end iterator equals a default-constructed one, so any entry not yet read makes this
  // true.
  return listing != std::filesystem::directory_iterator();
}

}  // namespace vantor
