#include "core/engine/launcher_update.h"

#include "core/engine/engine.h"

namespace vantor {

bool update_launcher(const std::shared_ptr<Engine>& /*engine*/) {
  return false;
}

}  // namespace vantor
