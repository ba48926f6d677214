/*
 * Checks download progress bookkeeping: per-file byte reports turned into job totals, percentages,
 * sampled and smoothed speed with time left, and the reset a pause causes. It also covers rows
 * listed for a repair pass and the FileRows list, whose copies share unchanged blocks.
 * Guarded<JobProgress> is read and written through lock(), and one ByteCounts is kept across all
 * reports of a job.
 */
#include "core/install/progress.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vantor {
namespace progress_test {

using namespace std::chrono_literals;
using Instant = Clock::Instant;

TEST(DownloadProgress, PerFileTotalsBecomeIncrementsAndARestartTakesItsBytesBack) {
  Guarded<JobProgress> job;
  ByteCounts counts;
  const Instant t0{};
  const std::string path = "maps/a.pak";
  struct Step {
    std::uint64_t reported;
    std::uint64_t done_after;
  } steps[] = {{500, 1'500}, {1'000, 2'000}, {0, 1'000}, {300, 1'300}};
  job.lock()->done_bytes = 1'000;  // another file's bytes
  for (const auto& s : steps) {
    SCOPED_TRACE(s.reported);
    report_file_progress(counts, path, 10'000, job, s.reported, t0);
    EXPECT_EQ(job.lock()->done_bytes, s.done_after);
  }
}

TEST(DownloadProgress, PercentSaturatesAndAnEmptyFileIsComplete) {
  EXPECT_EQ(percent_of(0, 0), 100);
  EXPECT_EQ(percent_of(50, 200), 25);
  EXPECT_EQ(percent_of(300, 200), 100);
  // UINT64_MAX × 100 saturates to UINT64_MAX, which divided by UINT64_MAX gives 1, not 100.
  EXPECT_EQ(percent_of(UINT64_MAX, UINT64_MAX), 1) << "the product saturates before the division";

  JobProgress job;
  job.current = "a";
  job.files.push_back(FileRow{.path = "a", .state = row_state::Waiting{}, .size = 400});
  // 100 of the file's 400 bytes is 25 percent, shown both as the job's current percent and in the
  // row of the current file.
  apply_file_progress(job, "a", 400, 100, 0, Instant{});
  EXPECT_EQ(job.current_percent, 25);
  EXPECT_EQ(job.files[0].state, RowState(row_state::Downloading{.percent = 25}));
}

TEST(DownloadProgress, SpeedIsSampledAtLeastAFewTenthsApartAndSmoothed) {
  JobProgress job;
  job.total_bytes = 100 * 1'048'576ull;
  const Instant t0{};
  apply_file_progress(job, "a", job.total_bytes, 0, 0, t0);
  EXPECT_EQ(job.sample_at, t0);
  EXPECT_EQ(job.speed, 0);

  apply_file_progress(job, "a", job.total_bytes, 1'000, 0, t0 + 300ms);
  EXPECT_EQ(job.speed, 0) << "0.3 s is too soon for a sample";
  EXPECT_EQ(job.sample_at, t0);

  apply_file_progress(job, "a", job.total_bytes, 4'194'304, 1'000, t0 + 1s);
  EXPECT_DOUBLE_EQ(job.speed, 4'194'304.0);
  ASSERT_TRUE(job.time_left.has_value());
  EXPECT_EQ(*job.time_left, 24u);  // 96 MiB left at 4 MiB/s

  apply_file_progress(job, "a", job.total_bytes, 6'291'456, 4'194'304, t0 + 2s);
  // The new sample is 2 MiB over 1 s, and 0.7 × 4,194,304 + 0.3 × 2,097,152 = 3,565,158.4, so the
  // speed leans on the earlier rate.
  EXPECT_DOUBLE_EQ(job.speed, 3'565'158.4);

  JobProgress slow;
  slow.total_bytes = 1'000;
  apply_file_progress(slow, "a", 1'000, 0, 0, t0);
  apply_file_progress(slow, "a", 1'000, 1, 0, t0 + 1s);
  EXPECT_DOUBLE_EQ(slow.speed, 1.0);
  EXPECT_FALSE(slow.time_left.has_value()) << "no time left at 1 byte per second or less";
}

TEST(DownloadProgress, AfterAPauseTheFirstReportStartsANewSample) {
  Guarded<JobProgress> job;
  ByteCounts counts;
  const Instant t0{};
  job.lock()->total_bytes = 10'000'000;
  report_file_progress(counts, "a", 10'000'000, job, 0, t0);
  report_file_progress(counts, "a", 1'000'000, job, 1'000'000, t0 + 1s);
  EXPECT_GT(job.lock()->speed, 0);

  show_paused(job);
  EXPECT_EQ(job.lock()->phase, JobPhase::Paused);
  // The 59 s spent paused are not taken as a sample: this report starts a new one, clearing speed
  // and time left.
  report_file_progress(counts, "a", 10'000'000, job, 1'000'100, t0 + 60s);
  auto p = job.lock();
  EXPECT_EQ(p->speed, 0);
  EXPECT_FALSE(p->time_left.has_value());
  EXPECT_EQ(p->sample_at, t0 + 60s);
}

TEST(DownloadProgress, ARepairPassListsItsFilesAsWaiting) {
  Guarded<JobProgress> job;
  const std::vector<ManifestFile> files{{.path = "a", .size = 10}, {.path = "b", .size = 20}};
  const std::vector<const ManifestFile*> queued{&files[0], &files[1]};
  // Without repair the queued files get no rows; with it each gets a Waiting row with its size,
  // and the totals count all 30 bytes of both files.
  start_progress(job, 30, /*repair=*/false, queued);
  EXPECT_TRUE(job.lock()->files.empty());
  start_progress(job, 30, /*repair=*/true, queued);
  auto p = job.lock();
  EXPECT_EQ(p->total_bytes, 30u);
  EXPECT_EQ(p->bytes_to_fetch, 30u);
  EXPECT_EQ(p->files_to_fetch, 2u);
  ASSERT_EQ(p->files.size(), 2u);
  EXPECT_EQ(p->files[1], (FileRow{.path = "b", .state = row_state::Waiting{}, .size = 20}));
}

}  // namespace progress_test
}  // namespace vantor

namespace vantor {
namespace progress_test {

// The window copies the progress every frame: a copy shares the rows and never sees a later
// change, and the list written to keeps finding its rows by path.
TEST(FileRowsList, ACopySharesTheRowsAndKeepsWhatItSaw) {
  constexpr std::size_t kRows = 1'000;  // several blocks
  FileRows rows;
  for (std::size_t i = 0; i < kRows; ++i) {
    rows.push_back(FileRow{.path = "f" + std::to_string(i), .state = row_state::Waiting{}, .size = i});
  }
  // A second row for path f7, appended last, checks that find returns the first row of a path.
  rows.push_back(FileRow{.path = "f7", .state = row_state::Fixed{}});  // a later row of the same path

  const FileRows frame = rows;
  EXPECT_EQ(&frame[3], &rows[3]) << "the copy shares the rows";
  EXPECT_EQ(frame, rows);

  const auto at = rows.find("f999");
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(*at, 999u);
  // Changing a row through rows gives rows its own copy of that row's block, so frame keeps the
  // old state, while untouched blocks such as the one holding row 300 stay shared.
  rows.set_state(*at, row_state::Downloading{.percent = 40});
  rows.set_state(*rows.find("f7"), row_state::Failed{.count = 2});
  rows.push_back(FileRow{.path = "late"});

  EXPECT_EQ(frame.size(), kRows + 1);
  EXPECT_EQ(frame[999].state, RowState(row_state::Waiting{}));
  EXPECT_EQ(frame[7].state, RowState(row_state::Waiting{}));
  EXPECT_EQ(rows[999].state, RowState(row_state::Downloading{.percent = 40}));
  EXPECT_EQ(rows[7].state, RowState(row_state::Failed{.count = 2}));
  EXPECT_EQ(rows[kRows].state, RowState(row_state::Fixed{})) << "the first row of a path is the one found";
  EXPECT_EQ(&frame[300], &rows[300]) << "blocks nobody changed stay shared";
  // The appended row sits after the 1,000 rows and the second f7 row, at index 1,001.
  EXPECT_EQ(rows.find("late"), kRows + 1);
  EXPECT_FALSE(rows.find("f1000").has_value());

  // A copy finds rows too, and its changes stay its own.
  FileRows again = frame;
  again.set_state(*again.find("f3"), row_state::Fixed{});
  EXPECT_EQ(frame[3].state, RowState(row_state::Waiting{}));
  EXPECT_EQ(rows[3].state, RowState(row_state::Waiting{}));

  // Clearing rows empties what find searches too, while frame still holds all 1,001 rows it saw.
  rows.clear();
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(rows.find("f3").has_value());
  EXPECT_EQ(frame.size(), kRows + 1);
}

}  // namespace progress_test
}  // namespace vantor
