#pragma once

// The one rule by which fetched and sent messages enter a text channel's thread.

#include <cstddef>
#include <cstdint>
#include <span>

#include "squadcomm/ipc_view.h"
#include "squadcomm/records.h"

namespace vantor::voice {

// A thread holds at most this many messages: the newest ones.
inline constexpr std::size_t kMaxThreadMessages = 500;

// What a merge does with the thread's "older messages exist" flag.
enum class MoreMessages : std::uint8_t { Keep, Exist, None };

[[nodiscard]] constexpr MoreMessages more_messages(bool more) {
  return more ? MoreMessages::Exist : MoreMessages::None;
}

// Each incoming message replaces the held one with its id where that stands, or joins the
// thread; then the thread is ordered by id (a stable sort) and keeps its newest 500.
void merge_messages(squadcomm::ThreadView& thread, std::span<const squadcomm::VoiceMessage> incoming,
                    MoreMessages more);

}  // namespace vantor::voice
