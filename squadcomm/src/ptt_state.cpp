/*
 * Holds the push-to-talk settings that several threads share: the chosen key, a one-shot key
 * capture and the current backend status, each behind its own mutex. A capture runs in three
 * calls. arm_key_capture clears the old result and sets the atomic armed flag. offer_captured_key
 * is called with each key name seen, and only the first known key after arming is kept.
 * take_captured_key collects that name once. ptt_backend_debug gives a readable text for each
 * backend variant.
 */
#include "squadcomm/ptt_state.h"

#include <utility>

namespace squadcomm {
namespace {

const char* yes_no(bool value) {
  return value ? "true" : "false";
}

}  // namespace

// Each variant gets its name. X11 shows both flags through yes_no, and Portal, PortalRefused and
// None put their text in quotes as it is, without escaping.
std::string ptt_backend_debug(const PttBackend& backend) {
  using namespace ptt_backend;
  struct Text {
    std::string operator()(const Starting&) const { return "Starting"; }
    std::string operator()(const Windows&) const { return "Windows"; }
    std::string operator()(const Evdev&) const { return "Evdev"; }
    std::string operator()(const X11& x) const {
      return std::string("X11 { wayland: ") + yes_no(x.wayland) + ", mouse: " + yes_no(x.mouse) + " }";
    }
    std::string operator()(const Portal& p) const { return "Portal { trigger: \"" + p.trigger + "\" }"; }
    std::string operator()(const PortalAsking&) const { return "PortalAsking"; }
    std::string operator()(const PortalRefused& p) const { return "PortalRefused(\"" + p.text + "\")"; }
    std::string operator()(const None& n) const { return "None(\"" + n.text + "\")"; }
  };
  return std::visit(Text{}, backend);
}

void PttState::set_ptt_key(std::string_view name) {
  const PttKey* key = find_ptt_key(name);
  // Choosing the escape key clears the binding. No key is stored, so ptt_key() then returns null.
  if (key == &ptt_escape_key()) {
    key = nullptr;
  }
  std::lock_guard lock(key_mutex_);
  key_ = key;
}

const PttKey* PttState::ptt_key() const {
  std::lock_guard lock(key_mutex_);
  return key_;
}

bool PttState::arm_key_capture() {
  {
    std::lock_guard lock(capture_mutex_);
    captured_.reset();
  }
  // Returns whether a capture was already armed. The old name is cleared first, so a later take
  // never returns a key from an earlier capture.
  return capture_armed_.exchange(true);
}

void PttState::offer_captured_key(std::string_view name) {
  const PttKey* key = find_ptt_key(name);
  // An unknown name leaves the capture armed because the null check runs first. The exchange
  // disarms it, so when offers race, only one of them writes captured_.
  if (key == nullptr || !capture_armed_.exchange(false)) {
    return;
  }
  std::lock_guard lock(capture_mutex_);
  captured_ = std::string(key->name);
}

std::optional<std::string> PttState::take_captured_key() {
  std::lock_guard lock(capture_mutex_);
  // Hands the name over only once: the slot is emptied, so a second take returns nothing.
  return std::exchange(captured_, std::nullopt);
}

PttBackend PttState::ptt_status() const {
  std::lock_guard lock(status_mutex_);
  // Returns a copy made under the lock, so the caller never reads the variant while set_ptt_status
  // is replacing it.
  return status_;
}

void PttState::set_ptt_status(PttBackend status) {
  std::lock_guard lock(status_mutex_);
  status_ = std::move(status);
}

}  // namespace squadcomm
