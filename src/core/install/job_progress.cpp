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
  if (this != &other) *this = FileRows(other);
  return *this;
}

std::optional<std::size_t> FileRows::find(std::string_view path) {
  if (!indexed_) {
    index_.clear();
    for (std::size_t i = 0; i < size_; ++i) index_.try_emplace((*this)[i].path, i);
    indexed_ = true;
  }
  const auto it = index_.find(path);
  if (it == index_.end()) return std::nullopt;
  return it->second;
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
  if (!owned_[block]) {
    blocks_[block] = std::make_shared<Block>(*blocks_[block]);
    blocks_[block]->reserve(kBlock);
    owned_[block] = true;
  }
  if (indexed_) index_.try_emplace(row.path, size_);
  blocks_[block]->push_back(std::move(row));
  ++size_;
}

void FileRows::clear() {
  blocks_.clear();
  owned_.clear();
  index_.clear();
  size_ = 0;
  indexed_ = true;
}

bool operator==(const FileRows& a, const FileRows& b) {
  return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace vantor
