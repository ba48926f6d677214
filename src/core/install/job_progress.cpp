/*
 * Keeps progress rows in 256-row blocks that copies share until one side writes. A copy takes the
 * block pointers and marks every block in both lists as not owned; the next write to a block
 * copies it first. find builds a path index lazily, and push_back extends it while it is complete.
 */
#include "core/install/job_progress.h"

#include <algorithm>
#include <utility>

namespace vantor {

FileRows::FileRows(std::vector<FileRow> rows) {
  for (auto& row : rows) push_back(std::move(row));
}

FileRows::FileRows(const FileRows& other)
    : blocks_(other.blocks_), owned_(other.blocks_.size(), false), size_(other.size_), indexed_(other.size_ == 0) {
  std::fill(other.owned_.begin(), other.owned_.end(), false);
}

FileRows& FileRows::operator=(const FileRows& other) {
  // The copy is built first and then moved in, so both lists share blocks as the copy constructor
  // leaves them.
  if (this != &other) *this = FileRows(other);
  return *this;
}

std::optional<std::size_t> FileRows::find(std::string_view path) {
  if (!indexed_) {
    index_.clear();
    index_used_ = 0;
    for (std::size_t i = 0; i < size_; ++i) index_row(i);
    indexed_ = true;
  }
  if (index_.empty()) return std::nullopt;
  const std::uint32_t slot = index_[slot_of(path)];
  if (slot == 0) return std::nullopt;
  return slot - 1;
}

std::size_t FileRows::slot_of(std::string_view path) const {
  // Sizes are 16 doubled, so size - 1 masks a hash into range. Probing always ends because the
  // table is never more than half full.
  const std::size_t mask = index_.size() - 1;
  for (std::size_t at = std::hash<std::string_view>{}(path)&mask;; at = (at + 1) & mask) {
    const std::uint32_t slot = index_[at];
    if (slot == 0 || (*this)[slot - 1].path == path) return at;
  }
}

void FileRows::index_row(std::size_t i) {
  if ((index_used_ + 1) * 2 > index_.size()) {
    // Twice as many slots, the rows placed again.
    std::vector<std::uint32_t> old =
        std::exchange(index_, std::vector<std::uint32_t>(std::max<std::size_t>(16, index_.size() * 2)));
    for (const std::uint32_t slot : old) {
      if (slot != 0) index_[slot_of((*this)[slot - 1].path)] = slot;
    }
  }
  const std::size_t at = slot_of((*this)[i].path);
  // A duplicate path keeps its first row in the index.
  if (index_[at] != 0) return;
  index_[at] = static_cast<std::uint32_t>(i + 1);
  ++index_used_;
}

FileRow& FileRows::writable(std::size_t i) {
  const std::size_t block = i / kBlock;
  if (!owned_[block]) {
    blocks_[block] = std::make_shared<Block>(*blocks_[block]);
    owned_[block] = true;
  }
  return (*blocks_[block])[i % kBlock];
}

void FileRows::set_state(std::size_t i, RowState state) {
  writable(i).state = state;
}

void FileRows::push_back(FileRow row) {
  if (size_ % kBlock == 0) {
    blocks_.push_back(std::make_shared<Block>());
    blocks_.back()->reserve(kBlock);
    owned_.push_back(true);
  }
  const std::size_t block = size_ / kBlock;
  // The last block may be shared with a copy, so it is copied before the row is appended.
  if (!owned_[block]) {
    blocks_[block] = std::make_shared<Block>(*blocks_[block]);
    blocks_[block]->reserve(kBlock);
    owned_[block] = true;
  }
  blocks_[block]->push_back(std::move(row));
  ++size_;
  if (indexed_) index_row(size_ - 1);
}

void FileRows::clear() {
  blocks_.clear();
  owned_.clear();
  index_.clear();
  index_used_ = 0;
  size_ = 0;
  indexed_ = true;
}

bool operator==(const FileRows& a, const FileRows& b) {
  return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace vantor
