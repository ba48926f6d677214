#pragma once

// What the text channel view shows of one channel's messages: the link that loads older ones,
// the line of an empty thread, and each message with its header (author and local time, once
// per run of one author's messages), its body and the links it offers under the pointer. Pure;
// the drawing only places what it gives.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "squadcomm/ipc_view.h"
#include "ui/voice/members_model.h"
#include "ui/voice/page_state.h"

namespace vantor::ui::voice {

// The local offset from UTC at a moment (`local_utc_offset`, or a fixed one in tests).
using UtcOffsetFn = std::function<std::int64_t(std::int64_t)>;

// "09:05" on the 24-hour clock at `at` + `offset`; empty when `at` is 0 or before.
[[nodiscard]] std::string message_time_text(std::int64_t at, std::int64_t offset);

struct MessageHeader {
  std::string author;
  bool own = false;  // the player's own name: in the accent, without the member menu
  std::string time;  // empty: no time shown
  bool operator==(const MessageHeader&) const = default;
};

struct MessageItem {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::optional<MessageHeader> header;  // the first of a run of one author's messages
  std::string body;                     // "Message deleted" for a deleted one
  bool deleted = false;
  bool can_delete = false;          // shown while hovered
  std::optional<ArmedLink> report;  // shown while hovered
  bool operator==(const MessageItem&) const = default;
};

struct ThreadModel {
  std::optional<std::string> older;  // "LOAD OLDER MESSAGES" or "LOADING…" while older ones exist
  bool older_loading = false;        // a click asks for nothing
  std::optional<std::string> empty_line;
  std::vector<MessageItem> messages;
  bool operator==(const ThreadModel&) const = default;
};

[[nodiscard]] ThreadModel build_thread_view(const squadcomm::ThreadView& thread, std::int64_t me, bool may_manage,
                                            const std::optional<PendingConfirm>& confirm, const UtcOffsetFn& offset);

}  // namespace vantor::ui::voice
