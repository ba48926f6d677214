#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vantor {

// Listed path -> full destination path inside the install folder, for the files of one list.
//
// The destinations of a list share one prefix (the install folder and a '/'), so an entry that
// has it keeps no text of its own: only a view of its listed path, which is the list's own text
// and must outlive the map. A destination of any other shape is kept whole. At a hundred
// thousand files a map of both texts would cost some twenty megabytes.
class DestinationMap {
 public:
  // The first entry for a path stays.
  void emplace(std::string_view path, std::string destination);

  [[nodiscard]] bool contains(std::string_view path) const { return paths_.contains(path); }
  [[nodiscard]] std::optional<std::string> find(std::string_view path) const;
  // Every path a run asks for is listed: one that isn't is a bug, which throws as `map::at` does.
  [[nodiscard]] std::string at(std::string_view path) const;
  // The listed paths, in byte order.
  [[nodiscard]] const std::set<std::string_view>& paths() const { return paths_; }
  [[nodiscard]] std::size_t size() const { return paths_.size(); }

 private:
  std::set<std::string_view> paths_;
  std::optional<std::string> prefix_;  // from the first entry
  std::map<std::string_view, std::string> whole_;
};

}  // namespace vantor
