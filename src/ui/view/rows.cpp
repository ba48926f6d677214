/*
 * Turns engine repair-list entries and byte, time and count values into the short strings and rows
 * the main view shows. row_of maps each entry's variant state to a status text and a tone.
 * file_status_list orders rows by the sort_rank of that tone, and above four entries it builds
 * only three rows plus a trailing count row. The other helpers are independent formatters that
 * share the binary size constants and the fixed-decimal printer.
 */
#include "ui/view/rows.h"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "base/ascii.h"
#include "base/player_texts.h"

namespace vantor::ui {
namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = kKiB * 1024;
constexpr std::uint64_t kGiB = kMiB * 1024;

// snprintf cuts the text to fit the 64-byte buffer rather than writing past it. Rounding follows
// printf's %f.
std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// A lower rank sorts first: failed, then downloading, then waiting. Ok (fixed) and any other tone
// share rank 3, which is also the last rank file_status_list's loop visits.
int sort_rank(Tone tone) {
  switch (tone) {
    case Tone::Danger:
      return 0;
    case Tone::Accent:
      return 1;
    case Tone::Muted:
      return 2;
    default:
      return 3;
  }
}

// Must give the same tones row_of assigns. file_status_list ranks entries with it so that the
// long-list path never builds rows it will not show.
Tone row_tone(const RowState& state) {
  if (std::holds_alternative<row_state::Downloading>(state)) return Tone::Accent;
  if (std::holds_alternative<row_state::Fixed>(state)) return Tone::Ok;
  if (std::holds_alternative<row_state::Failed>(state)) return Tone::Danger;
  return Tone::Muted;
}

FileLine row_of(const vantor::FileRow& entry) {
  FileLine row{.name = entry.path, .size_text = size_text(entry.size)};
  std::visit(
      [&row](const auto& state) {
        using T = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<T, row_state::Downloading>) {
          row.status_text = "DOWNLOADING \xC2\xB7 " + std::to_string(state.percent) + "%";
          row.tone = Tone::Accent;
        } else if constexpr (std::is_same_v<T, row_state::Fixed>) {
          row.status_text = "FIXED";
          row.tone = Tone::Ok;
        } else if constexpr (std::is_same_v<T, row_state::Failed>) {
          row.status_text = "FAILED " + std::to_string(state.count) + "\xC3\x97";
          row.tone = Tone::Danger;
        } else {
          row.status_text = "WAITING";
          row.tone = Tone::Muted;
        }
      },
      entry.state);
  return row;
}

}  // namespace

std::vector<FileLine> file_status_row(const vantor::FileRows& entries) {
  std::vector<FileLine> rows;
  rows.reserve(entries.size());
  for (const auto& entry : entries) rows.push_back(row_of(entry));
  return rows;
}

std::vector<FileLine> file_status_list(const vantor::FileRows& entries) {
  // Four or fewer entries all fit. stable_sort keeps list order inside each tone group, so [fixed,
  // failed, waiting] becomes [failed, waiting, fixed].
  if (entries.size() <= 4) {
    std::vector<FileLine> rows = file_status_row(entries);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const FileLine& a, const FileLine& b) { return sort_rank(a.tone) < sort_rank(b.tone); });
    return rows;
  }
  // Only the three rows shown are made: the list may hold every file of a large build.
  constexpr std::size_t kShown = 3;
  std::vector<FileLine> rows;
  rows.reserve(kShown + 1);
  // Makes one pass over the whole list per rank, 0 to 3, stopping once three rows are held. With 1
  // failed and 5 downloading entries, the rows are the failed one and then the first two
  // downloading ones. Every entry has a rank from 0 to 3, so five or more entries always fill all
  // three rows.
  for (int rank = 0; rank <= 3 && rows.size() < kShown; ++rank) {
    for (const auto& entry : entries) {
      if (sort_rank(row_tone(entry.state)) != rank) continue;
      rows.push_back(row_of(entry));
      if (rows.size() == kShown) break;
    }
  }
  // entries.size() is at least 5 here, so the subtraction cannot wrap; 10 entries give "and 7
  // more".
  rows.push_back({.name = "and " + std::to_string(entries.size() - kShown) + " more", .tone = Tone::Muted});
  return rows;
}

std::string file_count_text(std::uint64_t n) {
  return grouped_number_text(n) + (n == 1 ? " file" : " files");
}

std::string free_space_text(std::string_view place, bool known, std::uint64_t bytes) {
  if (!known) return "free space unknown";
  std::string text = size_text(bytes) + " free";
  // An empty place drops the " on ..." part.
  if (!place.empty()) text += " on " + std::string(place);
  return text;
}

std::string retry_in_text(std::uint64_t seconds) {
  return " in " + minutes_seconds_text(seconds);
}

std::string ordinal_text(std::uint64_t n) {
  // Last two digits of 11 to 13 keep "th" whatever the last digit: 112 gives "112th", while 121
  // reaches the switch and gives "121st".
  const std::uint64_t last_two = n % 100;
  const char* suffix = "th";
  if (last_two < 11 || last_two > 13) {
    switch (n % 10) {
      case 1:
        suffix = "st";
        break;
      case 2:
        suffix = "nd";
        break;
      case 3:
        suffix = "rd";
        break;
      default:
        break;
    }
  }
  return std::to_string(n) + suffix;
}

// The total alone picks the unit and decimals, so both numbers share them. done 1.5 MiB of total 5
// MiB gives "1.5 of 5.0 MB"; done 3 MiB of total 20 MiB gives "3 of 20 MB". Totals under 1 MiB
// stay in whole KB.
std::string amount_text(std::uint64_t done, std::uint64_t total) {
  double divisor = static_cast<double>(kKiB);
  int decimals = 0;
  const char* unit = "KB";
  if (total >= kGiB) {
    divisor = static_cast<double>(kGiB);
    decimals = 2;
    unit = "GB";
  } else if (total >= kMiB) {
    divisor = static_cast<double>(kMiB);
    decimals = total < 10 * kMiB ? 1 : 0;
    unit = "MB";
  }
  return fixed(static_cast<double>(done) / divisor, decimals) + " of " +
         fixed(static_cast<double>(total) / divisor, decimals) + " " + unit;
}

std::string speed_text(double bytes_per_second) {
  // 512000 B/s is under 1 MiB/s and gives "500 KB/s"; 3 MiB/s gives "3.0 MB/s".
  if (bytes_per_second < static_cast<double>(kMiB)) return fixed(bytes_per_second / kKiB, 0) + " KB/s";
  return fixed(bytes_per_second / kMiB, 1) + " MB/s";
}

std::string clock_text(std::uint64_t until, std::int64_t now) {
  // A negative now counts as zero, so all of `until` remains. A deadline already passed yields 0
  // instead of wrapping the unsigned subtraction. until 1000 with now 875 leaves 125 seconds.
  const std::uint64_t left =
      now < 0 ? until : (until > static_cast<std::uint64_t>(now) ? until - static_cast<std::uint64_t>(now) : 0);
  return minutes_seconds_text(left);
}

std::string replace_clock(std::string_view text, std::string_view clock) {
  return replace_all(text, "{clock}", clock);
}

ViewButton primary_button(std::string label, Request action) {
  return {.label = std::move(label), .look = ViewButton::kPrimary, .action = std::move(action)};
}

// A disabled button carries no action, so it can request nothing.
ViewButton disabled_button(std::string label) {
  return {.label = std::move(label), .look = ViewButton::kDisabled, .action = std::nullopt};
}

}  // namespace vantor::ui
