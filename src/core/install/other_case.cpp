#include "core/install/other_case.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/unicode.h"
#include "platform/disk.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

bool only_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A name or path in the one case the file list's rule of one name per path compares them in; plain
// ASCII, nearly every path, without the Unicode library.
std::string folded(std::string_view text) {
  return only_ascii(text) ? ascii_lower(text) : unicode_lower(text);
}

bool same_but_for_case(std::string_view a, std::string_view b) {
  if (only_ascii(a) && only_ascii(b)) return equals_ascii_nocase(a, b);
  return unicode_lower(a) == unicode_lower(b);
}

// The end of each place of `path` in turn (each folder on its way, then the path itself), and
// whether it is the whole path.
template <class Visit>
void for_each_place(std::string_view path, Visit visit) {
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    visit(slash, false);
  }
  visit(path.size(), true);
}

}  // namespace

std::string name_in_folder(const fs::path& folder, const std::string& name) {
  std::optional<std::string> other_case;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string listed = it->path().filename().string();
    if (listed == name) return name;
    if (same_but_for_case(listed, name)) {
      if (other_case) return name;  // two: the drive tells case apart after all
      other_case = std::move(listed);
    }
  }
  return ec ? name : other_case.value_or(name);
}

bool one_entry(const fs::path& install_dir, const std::string& older, const std::string& listed) {
  if (!platform::look_at(install_dir / fs::path(older)) || !platform::look_at(install_dir / fs::path(listed))) {
    return false;
  }
  // Part by part: a part written alike in both is one name; one written otherwise is one entry only
  // where its folder lists both under one name. Both paths have as many parts, as they differ in
  // case alone.
  fs::path folder = install_dir;
  const fs::path a(older);
  const fs::path b(listed);
  for (auto part_a = a.begin(), part_b = b.begin(); part_a != a.end() && part_b != b.end(); ++part_a, ++part_b) {
    if (*part_a != *part_b && name_in_folder(folder, part_a->string()) != name_in_folder(folder, part_b->string())) {
      return false;
    }
    folder /= *part_a;
  }
  return true;
}

OtherCaseIndex::OtherCaseIndex(const DestinationMap& listed, std::span<const std::string_view> older) {
  // An older path or a folder on its way, by its folded text: folding keeps every '/' and makes
  // none, so the folded text's n-th part is the n-th part folded. Two folders named alike in other
  // case only meet where a file of one stands in the other, so an older folder is asked after only
  // by a whole listed path, and a listed folder only by a whole older path.
  struct Place {
    std::string_view path;  // the older path
    std::size_t end;        // of the place in it
  };
  std::map<std::string, std::vector<Place>, std::less<>> files;
  std::map<std::string, std::vector<Place>, std::less<>> folders;
  for (const std::string_view path : older) {
    const std::string text = folded(path);
    std::size_t folded_slash = 0;
    for_each_place(path, [&](std::size_t end, bool whole) {
      const std::size_t folded_end = whole ? text.size() : text.find('/', folded_slash);
      (whole ? files : folders)[text.substr(0, folded_end)].push_back(Place{.path = path, .end = end});
      folded_slash = folded_end + 1;
    });
  }
  if (files.empty()) return;

  const auto meet = [&](const std::vector<Place>& places, std::string_view listed_path, std::string_view listed_place,
                        bool same_file) {
    for (const Place& place : places) {
      const std::string_view older_place = place.path.substr(0, place.end);
      if (older_place == listed_place) continue;
      const auto [at, added] = by_older_.try_emplace(
          std::string(place.path),
          OtherCase{.older = std::string(older_place), .listed = std::string(listed_place), .same_file = same_file});
      if (added && same_file) older_of_listed_.emplace(std::string(listed_path), at->first);
    }
  };
  for (const std::string_view path : listed.paths()) {
    const std::string text = folded(path);
    std::size_t folded_slash = 0;
    for_each_place(path, [&](std::size_t end, bool whole) {
      const std::size_t folded_end = whole ? text.size() : text.find('/', folded_slash);
      folded_slash = folded_end + 1;
      const std::string_view key = std::string_view(text).substr(0, folded_end);
      const std::string_view listed_place = path.substr(0, end);
      if (const auto file = files.find(key); file != files.end()) meet(file->second, path, listed_place, whole);
      if (!whole) return;
      if (const auto folder = folders.find(key); folder != folders.end()) meet(folder->second, path, path, false);
    });
  }
}

const OtherCase* OtherCaseIndex::of_older(std::string_view older) const {
  const auto it = by_older_.find(older);
  return it == by_older_.end() ? nullptr : &it->second;
}

const OtherCase* OtherCaseIndex::of_listed_file(std::string_view listed) const {
  const auto it = older_of_listed_.find(listed);
  return it == older_of_listed_.end() ? nullptr : of_older(it->second);
}

}  // namespace vantor
