#pragma once

// What every voice job shares: its hold on the voice data, its one transport, the running voice
// client (never started here) and the frame of a job that changes something on the service.

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "base/clock.h"
#include "core/engine/engine.h"
#include "squadcomm/client.h"
#include "squadcomm/voice_api.h"
#include "voice/error_texts.h"
#include "voice/voice_part.h"
#include "voice/voice_state.h"

namespace vantor::voice {

// One job's view of the voice data. The data belongs to the account whose data it was when the
// job began: once the pump has handed it to another account (a sign-out or a switch), whatever
// the job learns afterwards is dropped rather than shown to the new account.
class VoiceJob {
 public:
  explicit VoiceJob(const std::shared_ptr<Engine>& engine);

  [[nodiscard]] const std::shared_ptr<Engine>& engine() const { return engine_; }
  [[nodiscard]] Clock::Instant now() const { return engine_->clock.now(); }

  // Runs `f` on the voice data under its lock and gives back what it returns.
  template <class F>
  decltype(auto) read(F&& f) const {
    return part_->state.with([&](const VoiceState& s) { return std::forward<F>(f)(s); });
  }

  // Runs `f` on the voice data under its lock while the data is still the job's account's, then
  // asks for a frame. An `f` that returns bool asks for the frame only when it returns true.
  // True when `f` ran (and, for a bool `f`, returned true).
  template <class F>
  bool write(F&& f) {
    const bool changed = part_->state.with([&](VoiceState& s) {
      if (s.owner_account != owner_) return false;
      if constexpr (std::same_as<std::invoke_result_t<F, VoiceState&>, bool>) {
        return std::forward<F>(f)(s);
      } else {
        std::forward<F>(f)(s);
        return true;
      }
    });
    if (changed) engine_->wake();
    return changed;
  }

  // The notice line.
  void note(std::string text, bool error);

  // The job's transport, made at its first call.
  [[nodiscard]] const squadcomm::Api& api();

  // The running voice client, or none when team voice hasn't started.
  [[nodiscard]] squadcomm::Client client() const;

  // Sends `message` on the link of `server` when a voice client runs.
  void tell_link(std::int64_t server, const squadcomm::RelayOut& message) const;

 private:
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<VoicePart> part_;
  std::int64_t owner_ = 0;
  squadcomm::Api api_;
};

// The frame of a job that changes something: `busy` while the call runs, then the success notice
// or the error's text as an error notice. Returns the call's result; follow-up steps run on
// success only (and not once the voice data has gone to another account).
template <class Call>
auto change_on_service(VoiceJob& job, std::string success, Call&& call) {
  job.write([](VoiceState& s) { s.busy = true; });
  auto result = std::forward<Call>(call)(job.api());
  std::string note = std::move(success);
  if (!result) {
    note = voice_error_text(result.error());
  }
  const bool stored = job.write([&](VoiceState& s) {
    s.busy = false;
    s.note = std::move(note);
    s.note_error = !result;
  });
  if (result && !stored) {
    // The voice data went to another account meanwhile: the follow-ups are nobody's business now.
    return decltype(result)(std::unexpect, squadcomm::VoiceApiError{.text = "moved_on", .status = 0});
  }
  return result;
}

}  // namespace vantor::voice
