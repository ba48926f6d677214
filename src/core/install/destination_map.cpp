/*
 * Stores each listed path once, dropping the destination text when it is the shared prefix plus
 * the path, and rebuilds it on lookup.
 */
#include "core/install/destination_map.h"

#include <stdexcept>
#include <utility>

namespace vantor {

void DestinationMap::emplace(std::string_view path, std::string destination) {
  if (!paths_.insert(path).second) return;
  // Example: path "a/b.txt" and destination "/g/a/b.txt" give prefix "/g/"; the '/' check rejects
  // "/ga/b.txt".
  const bool ends_in_path = destination.size() > path.size() && destination.ends_with(path) &&
                            destination[destination.size() - path.size() - 1] == '/';
  if (ends_in_path) {
    const std::string_view prefix = std::string_view(destination).substr(0, destination.size() - path.size());
    if (!prefix_) prefix_ = std::string(prefix);
    // A prefix other than the first entry's keeps the whole destination in whole_.
    if (*prefix_ == prefix) return;
  }
  whole_.emplace(path, std::move(destination));
}

std::optional<std::string> DestinationMap::find(std::string_view path) const {
  if (!paths_.contains(path)) return std::nullopt;
  if (const auto it = whole_.find(path); it != whole_.end()) return it->second;
  // Only an entry that had the prefix is kept without its text, so the prefix is there.
  return *prefix_ + std::string(path);
}

std::string DestinationMap::at(std::string_view path) const {
  auto found = find(path);
  if (!found) throw std::out_of_range("a path the list doesn't hold");
  return std::move(*found);
}

}  // namespace vantor
