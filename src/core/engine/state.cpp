#include "core/engine/state.h"

namespace vantor {

Screen screen_for_phase(JobPhase phase) {
  switch (phase) {
    case JobPhase::Preparing:
      return Screen::Preparing;
    case JobPhase::Downloading:
      return Screen::Downloading;
    case JobPhase::Paused:
      return Screen::Paused;
    case JobPhase::Verifying:
      return Screen::Verifying;
    case JobPhase::Repairing:
      return Screen::Repairing;
    case JobPhase::WaitingToRetry:
      return Screen::ErrorServer;
  }
  return Screen::Preparing;
}

std::string move_waits_text(const std::filesystem::path& folder) {
  return "The game's files are in " + folder.string() +
         ", which the launcher can't use now. Connect the drive that holds it, or put the game's folder back at "
         "that name, and start the launcher again.";
}

}  // namespace vantor
