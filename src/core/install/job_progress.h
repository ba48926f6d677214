#pragma once

// What the install and verify runs fill while they work and the window shows: the job's phase,
// its progress and the rows of the files of the first download pass.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantor {

// What the running install or verify job does now.
enum class JobPhase : std::uint8_t {
  Preparing = 0,
  Downloading = 1,
  Paused = 2,
  Verifying = 3,
  Repairing = 4,
  WaitingToRetry = 5,
};

namespace row_state {
struct Waiting {
  bool operator==(const Waiting&) const = default;
};
struct Downloading {
  std::uint8_t percent = 0;
  bool operator==(const Downloading&) const = default;
};
struct Fixed {
  bool operator==(const Fixed&) const = default;
};
struct Failed {
  std::uint32_t count = 0;
  bool operator==(const Failed&) const = default;
};
}  // namespace row_state
using RowState = std::variant<row_state::Waiting, row_state::Downloading, row_state::Fixed, row_state::Failed>;

// One file of the first download pass, as the progress list shows it.
struct FileRow {
  std::string path;
  RowState state;
  std::uint64_t size = 0;
  bool operator==(const FileRow&) const = default;
};

// The rows of the progress list. A copy shares the rows with the list it was copied from, in
// blocks: the window's copy of the progress each frame costs one pointer per block, and a change
// to a row afterwards copies only that row's block. A row is found by its path through an index
// kept by the list that is written to (a copy builds its own on its first lookup); the index holds
// row numbers only, not a second copy of every path.
//
// Copying marks the source's blocks as shared, so a list is copied under the same lock as it is
// written (as `Guarded<JobProgress>` does).
class FileRows {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = FileRow;
    using difference_type = std::ptrdiff_t;
    using pointer = const FileRow*;
    using reference = const FileRow&;

    const_iterator() = default;
    reference operator*() const { return (*rows_)[at_]; }
    pointer operator->() const { return &(*rows_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }

   private:
    friend class FileRows;
    const_iterator(const FileRows* rows, std::size_t at) : rows_(rows), at_(at) {}
    const FileRows* rows_ = nullptr;
    std::size_t at_ = 0;
  };

  FileRows() = default;
  FileRows(std::vector<FileRow> rows);  // NOLINT(google-explicit-constructor): a list of rows is rows
  FileRows(const FileRows& other);
  FileRows& operator=(const FileRows& other);
  FileRows(FileRows&&) noexcept = default;
  FileRows& operator=(FileRows&&) noexcept = default;
  ~FileRows() = default;

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] const FileRow& operator[](std::size_t i) const { return (*blocks_[i / kBlock])[i % kBlock]; }
  [[nodiscard]] const_iterator begin() const { return {this, 0}; }
  [[nodiscard]] const_iterator end() const { return {this, size_}; }

  // The index of the first row of `path`.
  [[nodiscard]] std::optional<std::size_t> find(std::string_view path);
  void set_state(std::size_t i, RowState state);
  void push_back(FileRow row);
  void clear();

  friend bool operator==(const FileRows& a, const FileRows& b);

 private:
  static constexpr std::size_t kBlock = 256;
  using Block = std::vector<FileRow>;

  FileRow& writable(std::size_t i);
  // The slot of `path` in `index_`: the one holding its first row, or the empty one where it goes.
  [[nodiscard]] std::size_t slot_of(std::string_view path) const;
  // Adds row `i` unless its path has a row already.
  void index_row(std::size_t i);

  std::vector<std::shared_ptr<Block>> blocks_;
  // Blocks that no copy shares, which may be changed in place; a copy clears the source's.
  mutable std::vector<bool> owned_;
  std::size_t size_ = 0;
  // Open addressing by the path's hash: each slot holds a row number + 1, or 0 when empty; never
  // more than half full. A lookup compares the paths of the rows it meets.
  std::vector<std::uint32_t> index_;
  std::size_t index_used_ = 0;
  bool indexed_ = true;  // index_ holds every row
};

// Progress of the running install or verify job; every field starts at zero, empty or absent.
struct JobProgress {
  std::optional<std::uint64_t> time_left;  // seconds, while the measured speed is above 1 byte/s
  std::optional<std::uint64_t> retry_in;   // seconds until the next try, while waiting to retry
  std::string version;                     // build being fetched, once the file list is read
  std::string current;                     // the current file line
  FileRows files;
  std::string retry_error;  // the failure shown while waiting to retry
  std::optional<std::chrono::steady_clock::time_point> sample_at;
  std::uint64_t sample_bytes = 0;
  std::uint64_t listed_files = 0;
  std::uint64_t files_done = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t done_bytes = 0;
  double speed = 0;  // bytes per second, smoothed
  std::uint64_t files_scanned = 0;
  std::uint64_t files_to_scan = 0;
  std::uint64_t bytes_scanned = 0;
  std::uint64_t bytes_to_scan = 0;
  std::uint64_t files_to_fetch = 0;
  std::uint64_t bytes_to_fetch = 0;
  std::uint32_t attempt = 0;
  JobPhase phase = JobPhase::Preparing;
  std::uint8_t current_percent = 0;
  bool operator==(const JobProgress&) const = default;
};

}  // namespace vantor
