// A voice view gone wrong, for the link check's own test: it declares a voice operation by hand
// instead of including its header (which the layering check would refuse), and calls it. The
// voice views link the voice data alone, so this must not link.
#include <memory>

namespace vantor {
class Engine;
}  // namespace vantor

namespace vantor::voice {
void set_loopback(const std::shared_ptr<Engine>& engine, bool on);
}  // namespace vantor::voice

namespace vantor::ui::voice {

void planted_hear_myself(const std::shared_ptr<Engine>& engine) {
  vantor::voice::set_loopback(engine, true);
}

}  // namespace vantor::ui::voice
