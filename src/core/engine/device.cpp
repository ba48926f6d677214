#include "core/engine/device.h"

#include "core/engine/calls.h"
#include "core/engine/engine.h"
#include "core/engine/session.h"

namespace vantor {

void register_device(const std::shared_ptr<Engine>& engine) {
  auto token = access_token(*engine, Renew::when_due);
  if (!token) return;
  for (IpFamily family : {IpFamily::kV4, IpFamily::kV6}) {
    engine->tasks->start([engine, family, copy = *token] { address_check_thread(copy, engine, family); });
  }
}

}  // namespace vantor
