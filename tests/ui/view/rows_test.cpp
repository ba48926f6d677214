/*
 * Checks the pure text helpers that turn download rows and numbers into display strings.
 * file_status_row maps each row state to a size, a status label and a tone. file_status_list also
 * sorts rows by state rank and cuts long lists to three rows plus a muted summary row. The small
 * helpers cover file counts, free space, retry clocks, ordinals, byte amounts, speeds and buttons.
 * Every test compares exact strings, so any change in wording, rounding or separators shows up
 * here.
 */
#include "ui/view/rows.h"

#include <gtest/gtest.h>

namespace vantor::ui {
namespace rows_test {

// Builds a row with a default size of 1024 bytes, which the expectations below show as "1 KB".
vantor::FileRow entry(std::string path, RowState state, std::uint64_t size = 1024) {
  return {.path = std::move(path), .state = state, .size = size};
}

TEST(FileRows, EachStatusHasItsTextAndTone) {
  const vantor::FileRows entries = std::vector<vantor::FileRow>{
      entry("a", row_state::Downloading{52}, 148'897'792),
      entry("b", row_state::Fixed{}),
      entry("c", row_state::Failed{3}),
      entry("d", row_state::Waiting{}),
  };
  // The 148'897'792 bytes are exactly 142 × 1'048'576, so the first row shows "142 MB". Each state
  // gets its own tone; Downloading carries its percent and Failed its attempt count.
  const std::vector<FileLine> rows = file_status_row(entries);
  const std::vector<FileLine> expected = {
      {"a", "142 MB", "DOWNLOADING · 52%", Tone::Accent},
      {"b", "1 KB", "FIXED", Tone::Ok},
      {"c", "1 KB", "FAILED 3×", Tone::Danger},
      {"d", "1 KB", "WAITING", Tone::Muted},
  };
  EXPECT_EQ(rows, expected);
}

// Rank order is Failed, Downloading, Waiting, Fixed. The second list checks that rows of equal
// rank keep their input order, so w1 stays ahead of w2 even with f between them.
TEST(FileRows, SortedFailedDownloadingWaitingFixedEachInListOrder) {
  const vantor::FileRows entries = std::vector<vantor::FileRow>{
      entry("fixed1", row_state::Fixed{}),
      entry("wait1", row_state::Waiting{}),
      entry("fail1", row_state::Failed{1}),
      entry("down1", row_state::Downloading{5}),
  };
  std::vector<std::string> names;
  for (const auto& row : file_status_list(entries)) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"fail1", "down1", "wait1", "fixed1"}));

  const vantor::FileRows same_rank = std::vector<vantor::FileRow>{
      entry("w1", row_state::Waiting{}), entry("f", row_state::Fixed{}), entry("w2", row_state::Waiting{})};
  names.clear();
  for (const auto& row : file_status_list(same_rank)) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"w1", "w2", "f"}));
}

TEST(FileRows, FourShowAllMoreAreCutToThreeAndAMoreRow) {
  const struct {
    std::size_t count;
    std::size_t rows;
    const char* last;
  } cases[] = {{4, 4, "f3"}, {5, 4, "and 2 more"}, {103, 4, "and 100 more"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<vantor::FileRow> entries;
    for (std::size_t i = 0; i < c.count; ++i) entries.push_back(entry("f" + std::to_string(i), row_state::Waiting{}));
    const auto rows = file_status_list(entries);
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows.back().name, c.last);
    // The summary row has no size or status text and uses the muted tone.
    if (c.count > 4) {
      EXPECT_EQ(rows.back().size_text, "");
      EXPECT_EQ(rows.back().status_text, "");
      EXPECT_EQ(rows.back().tone, Tone::Muted);
    }
  }
}

TEST(FileRows, ALongListShowsTheFirstThreeInSortOrder) {
  const vantor::FileRows entries = std::vector<vantor::FileRow>{
      entry("fixed1", row_state::Fixed{}),       entry("wait1", row_state::Waiting{}),
      entry("down1", row_state::Downloading{5}), entry("fail1", row_state::Failed{1}),
      entry("wait2", row_state::Waiting{}),      entry("fail2", row_state::Failed{2}),
  };
  std::vector<std::string> names;
  for (const auto& row : file_status_list(entries)) names.push_back(row.name);
  // After sorting, fail1, fail2 and down1 lead, while wait1, wait2 and fixed1 are folded into the
  // summary row.
  EXPECT_EQ(names, (std::vector<std::string>{"fail1", "fail2", "down1", "and 3 more"}));
}

TEST(SmallTexts, CountsSpaceAndClocks) {
  EXPECT_EQ(file_count_text(0), "0 files");
  EXPECT_EQ(file_count_text(1), "1 file");
  EXPECT_EQ(file_count_text(1234), "1,234 files");

  // 2'254'857'830 bytes over 1'073'741'824 is about 2.10, shown with two decimals in GB.
  const std::uint64_t gb = 2'254'857'830;
  // The place is where the install folder's file system is mounted.
  EXPECT_EQ(free_space_text("/mnt/games", true, gb), "2.10 GB free on /mnt/games");
  EXPECT_EQ(free_space_text("/", true, gb), "2.10 GB free on /");
  // An empty mount place drops the " on ..." suffix. Without a known size the text does not name
  // the place at all.
  EXPECT_EQ(free_space_text("", true, gb), "2.10 GB free");
  EXPECT_EQ(free_space_text("/mnt/games", false, gb), "free space unknown");

  EXPECT_EQ(retry_in_text(125), " in 2:05");
  EXPECT_EQ(retry_in_text(0), " in 0:00");
  // The first argument is the end time and the second the current one: 1000 − 875 = 125 seconds
  // gives "2:05". A current time past the end clamps to "0:00".
  EXPECT_EQ(clock_text(1000, 875), "2:05");
  EXPECT_EQ(clock_text(1000, 1000), "0:00");
  EXPECT_EQ(clock_text(1000, 5000), "0:00");
  EXPECT_EQ(replace_clock("Wait {clock}, then {clock}.", "0:09"), "Wait 0:09, then 0:09.");
  // Every complete {clock} marker is replaced, while an unclosed marker is left as it is.
  EXPECT_EQ(replace_clock("{clock", "1:00"), "{clock");
}

TEST(SmallTexts, Ordinals) {
  // 11, 12, 13 and 111 take "th" whatever their last digit, while 101 follows its last digit and
  // takes "st".
  const std::pair<std::uint64_t, const char*> cases[] = {
      {1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},   {11, "11th"},   {12, "12th"},
      {13, "13th"}, {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {111, "111th"}, {101, "101st"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(ordinal_text(n), text) << n;
}

TEST(SmallTexts, AmountsPickOneUnitFromTheTotal) {
  const struct {
    std::uint64_t done;
    std::uint64_t total;
    const char* text;
  } cases[] = {
      {524'288, 1'048'575, "512 of 1024 KB"},
      {1'048'576, 5 * 1'048'576ULL, "1.0 of 5.0 MB"},
      {5 * 1'048'576ULL, 10 * 1'048'576ULL, "5 of 10 MB"},
      {536'870'912, 1'073'741'824, "0.50 of 1.00 GB"},
      {4'949'949'808, 7'967'164'334, "4.61 of 7.42 GB"},
      {0, 0, "0 of 0 KB"},
  };
  // The unit comes from the total and applies to both numbers. 1'048'575 bytes is just under 1 MB,
  // so both stay in KB, with 1023.99 rounding to 1024. In these cases MB shows one decimal for a
  // total of 5 and none for 10, and GB shows two, as 7'967'164'334 / 2^30 ≈ 7.42.
  for (const auto& c : cases) EXPECT_EQ(amount_text(c.done, c.total), c.text);
  EXPECT_EQ(speed_text(512 * 1024.0), "512 KB/s");
  // 40'475'033.6 bytes per second divided by 1'048'576 is about 38.6 MB/s.
  EXPECT_EQ(speed_text(40'475'033.6), "38.6 MB/s");
}

TEST(SmallTexts, ButtonsCarryTheirLook) {
  EXPECT_EQ(primary_button("PLAY", UiAction::Play), (ViewButton{"PLAY", ViewButton::kPrimary, UiAction::Play}));
  // A disabled button carries no action, so it has nothing to dispatch.
  EXPECT_EQ(disabled_button("CHECKING…"), (ViewButton{"CHECKING…", ViewButton::kDisabled, std::nullopt}));
}

}  // namespace rows_test
}  // namespace vantor::ui
