#pragma once

// The relay link thread's entry, started by `open_link`.

#include <atomic>
#include <cstdint>
#include <memory>

#include "client_core.h"

namespace squadcomm {

// Runs the link of `server` until it ends, then sets `done` and counts itself out of the
// client's link threads.
void link_thread_entry(const Client& client, std::int64_t server, Channel<LinkMsg>::Receiver messages,
                       Channel<AudioPacket>::Receiver audio, const std::shared_ptr<std::atomic<bool>>& done);

}  // namespace squadcomm
