/*
 * Starts team voice on first need and keeps one handle per engine voice part: the handle pairs the
 * voice client with the push-to-talk key reader. The other functions reach the running handle
 * without starting it. They copy the shared voice state and the client's state into a per-frame
 * snapshot, and pass a captured push-to-talk key into the settings. Settings are saved through the
 * part's numbered saver on a worker of the task runner. Settings are read from disk before the
 * start lock is taken, and a missing file gives defaults.
 */
#include "voice/handle.h"

#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "base/atomic_write.h"
#include "base/log.h"
#include "core/engine/engine.h"
#include "platform/disk.h"
#include "squadcomm/client.h"
#include "voice/client_callbacks.h"
#include "voice/executor.h"
#include "voice/ptt_reader.h"
#include "voice/transport.h"
#include "voice/voice_part.h"

namespace vantor::voice {

namespace {

// Far more than any record of the voice settings holds; a larger file is no settings file.
constexpr std::uint64_t kMaxSettingsBytes = 1024 * 1024;

squadcomm::Settings read_voice_settings(const std::filesystem::path& file) {
  // The read is capped at kMaxSettingsBytes, so an oversized file counts as unreadable and falls
  // to the defaults below.
  const auto text = platform::read_whole_file(file, kMaxSettingsBytes);
  // Missing or unreadable: the defaults, without a word (a first start has no file).
  if (!text) return squadcomm::settings_from_json("");
  return squadcomm::settings_from_json(*text);
}

std::shared_ptr<VoiceHandle> start_handle(const std::shared_ptr<Engine>& engine, const VoiceDevices& devices,
                                          squadcomm::Settings settings) {
  squadcomm::VoiceOptions options;
  options.settings = std::move(settings);
  // Copied out now because options, and its settings with it, are moved into start_voice two steps
  // later.
  const std::string ptt_key = options.settings.ptt_key;
  options.token_provider = relay_token_provider(make_voice_api(engine));
  options.notifier = voice_notifier(*engine);
  options.log = voice_log_sink();
  options.plain_loopback = squadcomm::PlainLoopback::Refused;
  // Only a device set that supplies an audio factory overrides the options' default backend.
  if (devices.audio) options.audio_backend = devices.audio();
  auto handle = std::make_shared<VoiceHandle>();
  handle->client = squadcomm::start_voice(std::move(options));
  // The key reader runs for the life of the process and sets the client's flag: it keeps the
  // client alive through that callback.
  handle->ptt = start_ptt_reader(
      ptt_key, PttTarget{.held = [client = handle->client](bool held) { squadcomm::set_ptt_held(client, held); }},
      voice_log_sink(), devices.keys);
  voice_log_sink(false, "team voice: started");
  return handle;
}

}  // namespace

std::shared_ptr<VoiceHandle> voice_client(const std::shared_ptr<Engine>& engine) {
  const std::shared_ptr<VoicePart> part = voice_part(*engine);
  // Fast path: once a client runs, callers get it without touching the disk or the lock.
  if (std::shared_ptr<VoiceHandle> running = part->handle.read()) return running;
  // Read before the lock: no disk under a lock. Two first callers at once both read it.
  squadcomm::Settings settings = read_voice_settings(voice_settings_file(engine->env.dirs));
  // Held while the client starts, so that two callers never start two clients.
  auto slot = part->handle.lock();
  // Checked again under the lock: if two first callers both miss above, the first to lock starts
  // the client. The second finds the slot filled and returns that handle, and its own settings
  // read is dropped.
  if (!*slot) *slot = start_handle(engine, part->devices, std::move(settings));
  return *slot;
}

std::shared_ptr<VoiceHandle> running_voice(Engine& engine) {
  return voice_part(engine)->handle.read();
}

std::filesystem::path voice_settings_file(const LauncherDirs& dirs) {
  return dirs.voice_settings_file();
}

void write_voice_settings_file(const std::filesystem::path& file, const squadcomm::Settings& settings) {
  const std::string text = squadcomm::settings_to_json(settings, squadcomm::JsonLayout::Pretty);
  // Written atomically, so a failed write leaves the previous file and only logs a warning.
  if (auto written = write_file_atomically(file, text); !written) {
    log_warn("couldn't save the team voice settings: " + written.error().message());
  }
}

std::uint64_t next_voice_settings_number(Engine& engine) {
  return voice_part(engine)->settings_saver.next_number();
}

void save_voice_settings(Engine& engine, std::uint64_t number, squadcomm::Settings settings) {
  // The task holds the part's shared pointer and its own settings copy, so the save does not
  // depend on the caller's objects. It is mutable so the copy can be moved into the saver.
  engine.tasks->start([part = voice_part(engine), number, copy = std::move(settings)]() mutable {
    // The saver gets the number with the copy, which is how a save numbered earlier is kept from
    // landing after a later one.
    part->settings_saver.save(number, std::move(copy));
  });
}

void save_voice_settings(Engine& engine, const squadcomm::Settings& settings) {
  // Takes the next number at the moment of the call, so saves from this path are ordered by when
  // they were asked for.
  save_voice_settings(engine, next_voice_settings_number(engine), settings);
}

VoiceSnapshot voice_snapshot(Engine& engine) {
  const std::shared_ptr<VoicePart> part = voice_part(engine);
  // The handle is read before the state lock, so the two locks are never held together here.
  const std::shared_ptr<VoiceHandle> handle = part->handle.read();
  VoiceSnapshot snap = empty_voice_snapshot();
  part->state.with([&](const VoiceState& s) {
    snap.open = s.open;
    snap.note = s.note;
    snap.note_error = s.note_error;
    snap.invites = s.invites;
    snap.details = s.details;
    snap.threads = s.threads;
    snap.relays = s.relays;
    snap.pings = s.pings;
    snap.servers = s.servers;
    snap.servers_failed = s.servers_failed;
    snap.pinging = s.pinging;
    snap.busy = s.busy;
    snap.loading = s.servers_loading;
  });
  // Without a running client the snapshot keeps ready false and the empty defaults for client,
  // settings, devices and push to talk.
  if (!handle) return snap;
  snap.ready = true;
  snap.client = squadcomm::client_snapshot(handle->client);
  snap.settings = squadcomm::settings_snapshot(handle->client);
  std::tie(snap.inputs, snap.outputs) = squadcomm::device_lists(handle->client);
  // The key reader may be absent, and then push-to-talk status and capture stay at the empty
  // snapshot's values.
  if (handle->ptt) {
    snap.ptt_status = handle->ptt->ptt_status();
    snap.capturing = handle->ptt->capture_armed();
  }
  return snap;
}

std::optional<std::string> poll_voice_client(const std::shared_ptr<Engine>& engine) {
  if (!engine) return std::nullopt;
  const std::shared_ptr<VoiceHandle> handle = running_voice(*engine);
  if (!handle || !handle->ptt) return std::nullopt;
  std::optional<std::string> key = handle->ptt->take_captured_key();
  // Nothing captured, or the escape key, comes back unchanged and leaves the settings untouched.
  // The caller can then treat escape as a cancel.
  if (!key || *key == squadcomm::ptt_escape_key().name) return key;
  // Any other captured name becomes the push-to-talk key in the voice settings.
  change_voice_settings(engine, [&](squadcomm::Settings& s) { s.ptt_key = *key; });
  return key;
}

std::shared_ptr<Engine> key_capture_armed(const std::shared_ptr<Engine>& engine) {
  if (!engine) return nullptr;
  const std::shared_ptr<VoiceHandle> handle = running_voice(*engine);
  // The engine pointer doubles as the answer: non-null only while a running client's key reader
  // has capture armed.
  if (handle && handle->ptt && handle->ptt->capture_armed()) return engine;
  return nullptr;
}

void set_window_ptt_held(Engine& engine, bool held) {
  const std::shared_ptr<VoiceHandle> handle = running_voice(engine);
  if (!handle) return;
  squadcomm::set_window_ptt_held(handle->client, held);
}

void set_key_capture(const std::shared_ptr<Engine>& engine, bool on) {
  if (!engine) return;
  // Unlike the other entry points, this one starts team voice if needed, so arming capture works
  // before any voice view has opened.
  const std::shared_ptr<VoiceHandle> handle = voice_client(engine);
  if (!handle->ptt) return;
  if (on) {
    (void)handle->ptt->arm_key_capture();
  } else {
    handle->ptt->set_capture_armed(false);
  }
}

}  // namespace vantor::voice
