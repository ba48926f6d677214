#pragma once

// Unicode through ICU: the full lower-case mapping, grapheme clusters and word boundaries,
// counting characters rather than bytes, and the tidying of invisible direction controls.
// UTF-8 decoding and the White_Space set are in utf8.h. Any thread may call them.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantor {

// The full Unicode lower-case mapping (language-neutral), so that "İ" becomes "i̇" and "ẞ"
// becomes "ß". Invalid UTF-8 sequences become U+FFFD first.
[[nodiscard]] std::string unicode_lower(std::string_view text);

// Grapheme clusters, the characters as a reader sees them (a letter with its accents, a flag,
// an emoji sequence joined by zero-width joiners), by ICU's rules over UTF-8. Offsets are byte
// offsets; one inside a code point counts from that code point's start.
//
// The end of the cluster that starts at or holds `at` (the text's size at its end).
[[nodiscard]] std::size_t next_cluster(std::string_view text, std::size_t at);
// The start of the cluster before `at` (0 at the start).
[[nodiscard]] std::size_t previous_cluster(std::string_view text, std::size_t at);
// `at` when a cluster starts there, else the start of the cluster that holds it.
[[nodiscard]] std::size_t cluster_floor(std::string_view text, std::size_t at);

// Word boundaries by ICU's word rules (a run of spaces and each punctuation mark are words
// of their own): the first after `at` (the size when none), the last before it (0 when none).
[[nodiscard]] std::size_t next_word_boundary(std::string_view text, std::size_t at);
[[nodiscard]] std::size_t previous_word_boundary(std::string_view text, std::size_t at);

// The first `count` characters (code points) of valid UTF-8 `text`, shortened to the start of
// the cluster that would cross the count: a cut never leaves half a flag or a letter without
// its accent.
[[nodiscard]] std::string_view first_chars(std::string_view text, std::size_t count);

// The invisible direction controls (the marks LRM, RLM and ALM, the embeddings, overrides and
// isolates and their closing PDF and PDI).
[[nodiscard]] bool is_direction_control(char32_t c);
// Valid UTF-8 `text` without the direction controls that only crowd it or reach beyond it: a
// closer with nothing open, an opener never closed (a line break closes all; left open, it
// would turn what is drawn after the text), nesting deeper than any real text needs, a pair
// around nothing but controls, and the middle of a run of marks. So a text of thousands of
// controls before its letters keeps its letters within a length cap.
[[nodiscard]] std::string tidy_direction_controls(std::string_view text);

}  // namespace vantor
