#pragma once

// The player's sentences of a settled move: what the settle did, why it waits, and what it left.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/install/move_record.h"
#include "core/install/move_table.h"
#include "platform/files.h"

namespace vantor {

// The files a folder the move cleared still holds that aren't the game's (the player's saves,
// screenshots, notes): the move leaves them where they are, and the sentence names them.
struct OtherFiles {
  std::size_t count = 0;
  std::vector<std::string> named;  // the first few, by their path in the folder
  friend bool operator==(const OtherFiles&, const OtherFiles&) = default;
};

// What a sentence says, as the settle found and left the folders.
struct SettleSpeech {
  SettleWords words = SettleWords::Undone;
  MoveRecord::Phase phase = MoveRecord::Phase::Moving;
  std::filesystem::path from;  // as the record names them
  std::filesystem::path to;
  FolderClass old_class = FolderClass::Proven;
  FolderClass new_class = FolderClass::Proven;
  platform::FolderRefusal old_refusal;  // Refused: why
  platform::FolderRefusal new_refusal;
  // Different, Link: what stands at the folder's name lies on the drive the move used for that
  // folder, so that drive is connected and only the folder itself is missing.
  bool old_on_its_drive = false;
  bool new_on_its_drive = false;
  // Files of the game missing in the folder that holds it (waiting for the new folder: in the old).
  std::size_t missing = 0;
  // Files at the game's names in each folder that the move can't vouch for: left alone.
  std::size_t old_alone = 0;
  std::size_t new_alone = 0;
  // What the old folder still holds that isn't the game's, once the move cleared it.
  OtherFiles old_others;
  // Where something of the move is left that should have gone, and what.
  std::optional<MoveSide> left_in;
  std::size_t left_failed = 0;  // couldn't be deleted or put back
  std::error_code left_error;
  std::size_t left_kept = 0;  // old files kept for want of a whole copy in the new folder
};

[[nodiscard]] std::string settle_text(const SettleSpeech& speech);

}  // namespace vantor
