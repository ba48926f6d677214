#include "core/engine/device.h"

#include "core/engine/calls.h"
#include "core/engine/engine.h"
#include "core/engine/session.h"

namespace vantor {

void register_device(const std::shared_ptr<Engine>& engine) {
  auto token = access_token(*engine, Renew::WhenDue);
  if (!token) return;
  for (IpFamily family : {IpFamily::V4, IpFamily::V6}) {
    engine->tasks->start([engine, family, copy = *token] { address_check_thread(copy, engine, family); });
  }
}

}  // namespace vantor
