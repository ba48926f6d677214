/*
 * Maps each running job phase to the main screen that shows it.
 */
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
    // A job waiting to retry shows the server-error screen.
    case JobPhase::WaitingToRetry:
      return Screen::ErrorServer;
  }
  // A value outside the enumerators falls back to Preparing.
  return Screen::Preparing;
}

}  // namespace vantor
