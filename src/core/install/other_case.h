#pragma once

// Names that differ in case alone. A file list names each path once whatever its case, but an older
// build may have named a file, or a folder on its way, in other case: `Readme.txt` where the new
// build has `readme.txt`, `Data/world.pak` where it has `data/world.pak`. On a drive that tells
// case apart these are two entries; on one that ignores case (exFAT, FAT) both names reach one
// entry, which a run must treat as the new build's and never remove as the older build's file.
// Within the install module only.

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/install/destination_map.h"

namespace vantor {

// The name that the entry at `name` in `folder`, which is there, has in that folder's list: on a
// drive that ignores case, a name finds an entry written in another case ("README.TXT" for
// "readme.txt"), which keeps its own. Where the folder lists no entry of that name itself but one
// that differs from it in case alone, the drive ignores case and that one is the entry's; two such
// names and the drive tells case apart after all, so the name is its own.
[[nodiscard]] std::string name_in_folder(const std::filesystem::path& folder, const std::string& name);

// Whether `older` and `listed`, two relative paths below `install_dir` that differ in case alone,
// reach one entry there: both are there, and their folders list every part of each under one name.
// A drive that tells case apart lists each under its own. The folders' lists are asked rather than
// the entries' numbers: a FUSE driver numbers each spelling of a name apart, and for a moment after
// a change may still show an entry under the spelling that reached it before.
[[nodiscard]] bool one_entry(const std::filesystem::path& install_dir, const std::string& older,
                             const std::string& listed);

// Where a path of an older build that the list doesn't name meets a listed one in other case: the
// older path itself, or a folder on its way, and the listed path, or a folder on its way, that
// differ in case alone, at least one of them a whole path.
struct OtherCase {
  std::string older;   // the older build's path, or a folder on its way
  std::string listed;  // the listed path, or a folder on its way
  // The older path names the listed file itself: on a drive that ignores case it is the new
  // build's file. Otherwise one is a file where the other needs a folder.
  bool same_file = false;
};

// The older build's paths (the records', those of its kept list) that meet a listed path in other
// case, by older path. One pass over the listed paths, and none without older paths. It keeps no
// view of what it is given.
class OtherCaseIndex {
 public:
  // `older`: paths of an older build that the list doesn't name.
  OtherCaseIndex(const DestinationMap& listed, std::span<const std::string_view> older);

  [[nodiscard]] const OtherCase* of_older(std::string_view older) const;
  // The older path that names the listed file `listed` in other case.
  [[nodiscard]] const OtherCase* of_listed_file(std::string_view listed) const;

 private:
  std::map<std::string, OtherCase, std::less<>> by_older_;
  std::map<std::string, std::string, std::less<>> older_of_listed_;
};

}  // namespace vantor
