#pragma once

// What the service and the voice relays say, as the launcher's texts may carry it. Their words
// (an error code, a relay's reason, a socket's close reason) are outside text: a broken or
// hostile server may echo what it was sent, a token or a ticket, where a code belongs. So such
// words reach a log line, and the texts that become one, only when they are words the launcher
// knows: the codes the service and the relays are known to answer, and the launcher's own codes
// for failures without an answer. Nothing else passes, whatever it looks like.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantor {

// The words as they came when they are known (or empty), else "[redacted]". Every word of the
// service or a relay that goes into a line of the log passes through here first.
[[nodiscard]] std::string server_words_for_log(std::string_view words);

// The length of the longest known words that `text` begins with, followed by its end, a space,
// a line feed, ';', ',', ')' or '"'; 0 when there are none.
[[nodiscard]] std::size_t known_server_words_at(std::string_view text);

}  // namespace vantor
