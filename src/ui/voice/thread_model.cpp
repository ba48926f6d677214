/*
 * Turns one channel's fetched messages into the text channel view's model. Consecutive messages by
 * one author form a run, and only the first of a run gets a header with author and local clock
 * time. Each message that isn't deleted also gets the hover links it may offer. build_thread_view
 * asks the UtcOffsetFn for each header's offset and hands it to message_time_text.
 */
#include "ui/voice/thread_model.h"

#include <cstdio>

namespace vantor::ui::voice {

std::string message_time_text(std::int64_t at, std::int64_t offset) {
  if (at <= 0) {
    return {};
  }
  // Taken apart by day first, so that a time from the service near the 64-bit limit can't
  // overflow when the offset is added.
  constexpr std::int64_t kDay = 86400;
  // Each part is reduced modulo a day before adding, and the final `+ kDay` and `% kDay` keep the
  // result in 0..86399 even for negative offsets, since C++ `%` keeps the dividend's sign.
  // Example: at = 90000 and offset = -7200 give 3600 - 7200 = -3600, then -3600 + 86400 = 82800,
  // which prints "23:00".
  const std::int64_t day_second = (((at % kDay) + (offset % kDay)) % kDay + kDay) % kDay;
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(day_second / 3600),
                static_cast<int>((day_second % 3600) / 60));
  return text;
}

ThreadModel build_thread_view(const squadcomm::ThreadView& thread, std::int64_t me, bool may_manage,
                              const std::optional<PendingConfirm>& confirm, const UtcOffsetFn& offset) {
  ThreadModel model;
  if (thread.more) {
    model.older = thread.loading ? "LOADING…" : "LOAD OLDER MESSAGES";
    model.older_loading = thread.loading;
  }
  if (thread.messages.empty()) {
    if (thread.loading) {
      model.empty_line = "Loading…";
    } else if (!thread.error.empty()) {
      model.empty_line = thread.error;
    } else {
      model.empty_line = "No messages yet. Say something.";
    }
    return model;
  }
  // Starting at 0, the first message opens a run whenever its user_id is nonzero.
  std::int64_t previous_author = 0;
  for (const squadcomm::VoiceMessage& message : thread.messages) {
    MessageItem item{.id = message.id, .user_id = message.user_id, .deleted = message.deleted};
    if (message.user_id != previous_author) {
      // The offset function is called only for a real time and a non-empty function. Otherwise the
      // offset is 0, and message_time_text returns empty for `at <= 0` anyway.
      const std::int64_t at_offset = message.at > 0 && offset ? offset(message.at) : 0;
      item.header = MessageHeader{
          .author = message.name, .own = message.user_id == me, .time = message_time_text(message.at, at_offset)};
      previous_author = message.user_id;
    }
    item.body = message.deleted ? std::string("Message deleted") : message.text;
    if (!message.deleted) {
      item.can_delete = message.mine || may_manage;
      if (!message.mine) {
        // The REPORT link is armed only when the page's pending confirm is a report of this very
        // message, so arming one message leaves the others plain.
        const bool armed = confirm == PendingConfirm{confirm::ReportMessage{message.id}};
        item.report = ArmedLink{armed ? "SURE? REPORT" : "REPORT", armed};
      }
    }
    model.messages.push_back(std::move(item));
  }
  return model;
}

}  // namespace vantor::ui::voice
