// The voice jobs for channels and the messages of text channels.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/unicode.h"
#include "base/utf8.h"
#include "squadcomm/client.h"
#include "squadcomm/records.h"
#include "squadcomm/voice_api.h"
#include "voice/error_texts.h"
#include "voice/job_frame.h"
#include "voice/jobs.h"
#include "voice/messages.h"

namespace vantor::voice {

using squadcomm::ThreadView;
using squadcomm::VoiceMessage;

namespace {

// Longer messages are cut to this many characters with first_chars, not refused.
constexpr std::size_t kMaxMessageChars = 500;

// A copy of the channel's thread as it stands, or a new empty one.
ThreadView thread_copy(const VoiceState& s, std::int64_t channel) {
  const auto it = s.threads.find(channel);
  // A missing entry or a null pointer both give an empty thread.
  return it != s.threads.end() && it->second ? *it->second : ThreadView{};
}

void put_thread(VoiceState& s, std::int64_t channel, ThreadView thread) {
  // Replaces the pointer rather than editing in place; snapshots already holding the old thread
  // keep it unchanged.
  s.threads[channel] = std::make_shared<const ThreadView>(std::move(thread));
}

squadcomm::ChannelKind kind_of(bool text) {
  return text ? squadcomm::ChannelKind::Text : squadcomm::ChannelKind::Voice;
}

}  // namespace

void merge_messages(ThreadView& thread, std::span<const VoiceMessage> incoming, MoreMessages more) {
  std::vector<VoiceMessage>& held = thread.messages;
  // Each id maps to its held index, so an incoming message with a held id replaces that message in
  // place.
  std::unordered_map<std::int64_t, std::size_t> at;  // id -> the first held message with it
  at.reserve(held.size() + incoming.size());
  for (std::size_t i = 0; i < held.size(); ++i) at.emplace(held[i].id, i);
  for (const VoiceMessage& message : incoming) {
    // A new id is mapped to held.size(), which is exactly where push_back puts it. A second copy
    // of the same id in one batch therefore overwrites the first.
    const auto [it, added] = at.emplace(message.id, held.size());
    if (added) {
      held.push_back(message);
    } else {
      held[it->second] = message;
    }
  }
  // Ordered by ascending id; stable, so replaced messages keep their place among equal ids.
  std::ranges::stable_sort(held, {}, &VoiceMessage::id);
  if (held.size() > kMaxThreadMessages) {
    // Keeps the kMaxThreadMessages highest ids; the oldest ones at the front are dropped.
    held.erase(held.begin(), held.end() - static_cast<std::ptrdiff_t>(kMaxThreadMessages));
  }
  // Keep leaves the thread's more flag alone; Exist sets it and any other value clears it.
  if (more != MoreMessages::Keep) thread.more = more == MoreMessages::Exist;
}

// ---- Channels -------------------------------------------------------------------------------

void create_channel_job(const std::shared_ptr<Engine>& engine, std::int64_t server, const std::string& name,
                        bool text) {
  VoiceJob job(engine);
  const std::optional<std::string> normalized = squadcomm::normalize_channel_name(name, kind_of(text));
  // Names the normalizer rejects get an error notice without any service call.
  if (!normalized) {
    job.note("Give the channel a name.", true);
    return;
  }
  // The success notice shows the normalized name, not what was typed.
  const auto added = change_on_service(job, "Channel " + *normalized + " added", [&](const squadcomm::Api& api) {
    return squadcomm::add_channel(api, server, *normalized, kind_of(text));
  });
  if (added) reload_voice_server(engine, server);
}

void rename_channel_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t channel, bool text,
                        const std::string& name) {
  VoiceJob job(engine);
  const std::optional<std::string> normalized = squadcomm::normalize_channel_name(name, kind_of(text));
  if (!normalized) {
    job.note("Give the channel a name.", true);
    return;
  }
  const auto renamed = change_on_service(job, "Channel renamed", [&](const squadcomm::Api& api) {
    return squadcomm::rename_channel(api, channel, *normalized);
  });
  if (renamed) reload_voice_server(engine, server);
}

void delete_channel_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t channel) {
  VoiceJob job(engine);
  const auto deleted = change_on_service(
      job, "Channel deleted", [&](const squadcomm::Api& api) { return squadcomm::delete_channel(api, channel); });
  if (!deleted) return;
  // Only now that the service has deleted it does the player leave it.
  if (const squadcomm::Client client = job.client()) {
    // The client leaves only when its current voice session is exactly this server and channel.
    if (squadcomm::client_snapshot(client).voice == squadcomm::VoiceSession{server, channel}) {
      squadcomm::leave_voice(client);
    }
  }
  // The channel's thread is dropped before the server reload.
  job.write([&](VoiceState& s) { s.threads.erase(channel); });
  reload_voice_server(engine, server);
}

// ---- Messages -------------------------------------------------------------------------------

void send_text_message_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t channel,
                           const std::string& text) {
  // Trimmed and made valid UTF-8 first; a message empty after that is not sent.
  const std::string valid = to_valid_utf8(trim_unicode_space(text));
  if (valid.empty()) return;
  // A view into valid, which outlives the send below.
  const std::string_view kept = first_chars(valid, kMaxMessageChars);
  VoiceJob job(engine);
  // Sent without the busy frame: success shows no notice, and only a failure sets an error notice.
  auto sent = squadcomm::send_message(job.api(), channel, kept);
  if (!sent) {
    job.note(voice_error_text(sent.error()), true);
    return;
  }
  // The link is told of the new message id before the sender's own thread is updated.
  job.tell_link(server, squadcomm::relay_out::Text{.channel = channel, .id = sent->id});
  job.write([&](VoiceState& s) {
    ThreadView thread = thread_copy(s, channel);
    // Merging the one sent message leaves the thread's more flag as it was.
    merge_messages(thread, std::span(&*sent, 1), MoreMessages::Keep);
    put_thread(s, channel, std::move(thread));
  });
}

void delete_message_job(const std::shared_ptr<Engine>& engine, std::int64_t channel, std::int64_t message) {
  VoiceJob job(engine);
  const auto deleted = change_on_service(
      job, "Message deleted", [&](const squadcomm::Api& api) { return squadcomm::delete_message(api, message); });
  if (!deleted) return;
  job.write([&](VoiceState& s) {
    ThreadView thread = thread_copy(s, channel);
    // Removed from the held thread only after the service confirms the delete.
    std::erase_if(thread.messages, [&](const VoiceMessage& m) { return m.id == message; });
    put_thread(s, channel, std::move(thread));
  });
}

void report_job(const std::shared_ptr<Engine>& engine, std::int64_t message, std::string note) {
  VoiceJob job(engine);
  (void)change_on_service(job, "Reported. Staff will look at it.",
                          [&](const squadcomm::Api& api) { return squadcomm::report_message(api, message, note); });
}

void load_messages_job(const std::shared_ptr<Engine>& engine, std::int64_t channel, bool older) {
  VoiceJob job(engine);
  std::optional<std::int64_t> before;
  // Only a request for older messages marks the thread as loading and pages from its oldest held
  // id.
  if (older) {
    before = job.read([&](const VoiceState& s) -> std::optional<std::int64_t> {
      const auto it = s.threads.find(channel);
      // With no held messages there is no older bound, so the newest page loads.
      if (it == s.threads.end() || !it->second || it->second->messages.empty()) return std::nullopt;
      return it->second->messages.front().id;
    });
    job.write([&](VoiceState& s) {
      ThreadView thread = thread_copy(s, channel);
      thread.loading = true;
      put_thread(s, channel, std::move(thread));
    });
  }
  auto page = squadcomm::list_messages(job.api(), channel, before);
  const std::string failure = page ? std::string() : voice_error_text(page.error());
  // The page joins the thread as it stands now, whatever other jobs did to it meanwhile.
  job.write([&](VoiceState& s) {
    ThreadView thread = thread_copy(s, channel);
    if (page) {
      // The more flag comes from the page only for older pages or a thread that was empty. A
      // newest-page refresh of a thread that already has messages keeps its flag.
      const MoreMessages more = older || thread.messages.empty() ? more_messages(page->more) : MoreMessages::Keep;
      merge_messages(thread, page->messages, more);
    }
    // A successful load clears any earlier error, since failure is then empty.
    thread.error = failure;
    thread.loading = false;
    put_thread(s, channel, std::move(thread));
  });
}

}  // namespace vantor::voice
