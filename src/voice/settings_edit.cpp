/*
 * Applies an edit to the voice client's settings and saves the resulting copy, with each save
 * numbered under the client's settings lock so that saves keep the order of the changes. When the
 * push-to-talk key differs from the one read before the change, the running key reader gets the
 * new key. The per-person helpers edit a `Settings` value in place: each one goes through
 * `set_person_setting`, which fills any unchanged field from the current entry and hands the
 * result to `store_person`.
 */
#include "voice/settings_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "core/engine/engine.h"
#include "voice/executor.h"
#include "voice/handle.h"
#include "voice/voice_part.h"
#include "voice/voice_state.h"

namespace vantor::voice {

namespace {

// The highest per-person volume kept; `store_person` caps at it, and the slider's step count comes
// from it (200 / 5 = 40 steps).
constexpr std::uint16_t kMaxPersonVolume = 200;

using squadcomm::Person;
using squadcomm::Settings;

// An entry equal to a default `Person` after the cap is erased rather than stored, so `people`
// holds only entries that differ from the defaults. Its keys are the uid as decimal text.
void store_person(Settings& settings, std::int64_t uid, Person person) {
  person.volume = std::min(person.volume, kMaxPersonVolume);
  const std::string key = std::to_string(uid);
  if (person == Person{}) {
    settings.people.erase(key);
  } else {
    settings.people[key] = person;
  }
}

}  // namespace

void change_voice_settings_then(const std::shared_ptr<Engine>& engine, const SettingsEdit& edit,
                                const AfterApply& after_apply) {
  if (!engine) return;  // the preview window: nothing to change
  const std::shared_ptr<VoicePart> part = voice_part(*engine);
  const squadcomm::Client client = voice_client(engine)->client;
  // Read before the change so that a changed key can be told apart from the copy that is saved.
  const std::string ptt_key_before = squadcomm::settings_snapshot(client).ptt_key;
  std::uint64_t number = 0;
  // Numbered under the client's settings lock, so that the saves follow the order of the changes.
  Settings copy =
      squadcomm::change_settings(client, edit, [&](const Settings&) { number = part->settings_saver.next_number(); });
  // The caller's step sees the copy before the key reader learns of it and before it is saved.
  if (after_apply) after_apply(client, copy);
  if (copy.ptt_key != ptt_key_before) {
    // Without a running handle, or with no push-to-talk state because its reader couldn't start,
    // the new key is only saved.
    if (const std::shared_ptr<VoiceHandle> handle = running_voice(*engine); handle && handle->ptt) {
      handle->ptt->set_ptt_key(copy.ptt_key);
    }
  }
  // The number taken under the lock goes with the copy, so the saver can tell which change came
  // last.
  save_voice_settings(*engine, number, std::move(copy));
}

void change_voice_settings(const std::shared_ptr<Engine>& engine, const SettingsEdit& edit) {
  change_voice_settings_then(engine, edit, nullptr);
}

// An absent `volume` or `muted` keeps the value `person_setting` gives for this uid.
void set_person_setting(Settings& settings, std::int64_t uid, std::optional<std::uint16_t> volume,
                        std::optional<bool> muted) {
  const Person current = squadcomm::person_setting(settings, uid);
  store_person(settings, uid,
               Person{.volume = volume.value_or(current.volume), .muted = muted.value_or(current.muted)});
}

void set_person_volume_setting(Settings& settings, std::int64_t uid, std::uint16_t volume) {
  set_person_setting(settings, uid, volume, std::nullopt);
}

void set_person_muted_setting(Settings& settings, std::int64_t uid, bool muted) {
  set_person_setting(settings, uid, std::nullopt, muted);
}

// NaN is skipped because rounding and clamping it would give no usable step count.
void set_person_slider_setting(Settings& settings, std::int64_t uid, float slider) {
  if (std::isnan(slider)) return;
  // Steps of 5 %, rounded half away from zero; nothing below 0 or above the stored maximum.
  constexpr float kMaxSteps = kMaxPersonVolume / 5.0f;
  // For example, 47 gives 9.4, which rounds to 9 steps (45); 52.5 gives 10.5, which rounds to 11
  // (55); -3 gives -1, which clamps to 0; 250 gives 50, which clamps to 40 (200).
  const float steps = std::clamp(std::round(slider / 5.0f), 0.0f, kMaxSteps);
  set_person_volume_setting(settings, uid, static_cast<std::uint16_t>(5 * static_cast<int>(steps)));
}

void toggle_person_muted_setting(Settings& settings, std::int64_t uid) {
  // The toggle flips the value `person_setting` gives, so a person with no entry starts from the
  // default.
  set_person_muted_setting(settings, uid, !squadcomm::person_setting(settings, uid).muted);
}

}  // namespace vantor::voice
