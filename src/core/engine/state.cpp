#include "core/engine/state.h"

namespace vantor {

Screen screen_for_phase(JobPhase phase) {
  switch (phase) {
    case JobPhase::preparing:
      return Screen::preparing;
    case JobPhase::downloading:
      return Screen::downloading;
    case JobPhase::paused:
      return Screen::paused;
    case JobPhase::verifying:
      return Screen::verifying;
    case JobPhase::repairing:
      return Screen::repairing;
    case JobPhase::waiting_to_retry:
      return Screen::error_server;
  }
  return Screen::preparing;
}

}  // namespace vantor
