#pragma once

// Small text builders of the main view: the repair list's rows, file counts, free space, the
// retry countdown, ordinals, byte amounts in one unit, and the two ways of making the big
// button.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/state.h"
#include "ui/model/main_view.h"

namespace vantor::ui {

// One row per repair-list entry, in the list's order.
[[nodiscard]] std::vector<FileLine> file_status_row(const vantor::FileRows& entries);
// The rows sorted failed, downloading, waiting, fixed (each group in list order); five or more
// become the first three and "and {} more".
[[nodiscard]] std::vector<FileLine> file_status_list(const vantor::FileRows& entries);

// "0 files", "1 file", "1,234 files".
[[nodiscard]] std::string file_count_text(std::uint64_t n);
// "{size} free on /mnt/games" (where the file system is mounted), "{size} free" when that
// place is unknown, or "free space unknown".
[[nodiscard]] std::string free_space_text(std::string_view place, bool known, std::uint64_t bytes);
// " in 2:05": appended to a sentence, so it starts with a space.
[[nodiscard]] std::string retry_in_text(std::uint64_t seconds);
// "1st", "2nd", "3rd", "4th", "11th", "21st".
[[nodiscard]] std::string ordinal_text(std::uint64_t n);

// "{done} of {total} {unit}", both numbers in the unit the total picks: KB under 1 MiB (no
// decimals), MB under 1 GiB (one decimal under 10 MiB), else GB with two decimals.
[[nodiscard]] std::string amount_text(std::uint64_t done, std::uint64_t total);
// "{:.0} KB/s" under 1 MiB/s, else "{:.1} MB/s".
[[nodiscard]] std::string speed_text(double bytes_per_second);
// The time left until `until` as "m:ss"; "0:00" once it has passed.
[[nodiscard]] std::string clock_text(std::uint64_t until, std::int64_t now);
// `text` with every "{clock}" replaced by `clock`.
[[nodiscard]] std::string replace_clock(std::string_view text, std::string_view clock);

[[nodiscard]] ViewButton primary_button(std::string label, Request action);
[[nodiscard]] ViewButton disabled_button(std::string label);

}  // namespace vantor::ui
