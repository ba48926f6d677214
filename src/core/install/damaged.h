#pragma once

// A file that an install run gave up on: it arrived (or was found) damaged on each of its
// downloads. The engine keeps the list for the damaged screen and the damaged-file report.

#include <cstdint>
#include <string>

namespace vantor {

// A file's length and checksums (lowercase hex; empty when unknown or not listed).
struct FileSums {
  std::uint64_t size = 0;
  std::string md5;
  std::string sha256;
  friend bool operator==(const FileSums&, const FileSums&) = default;
};

struct DamagedFile {
  std::string path;            // the listed path
  FileSums expected;           // as listed
  FileSums got;                // what the last download or check found; 0 and "" when missing or unreadable
  std::uint32_t attempts = 0;  // downloads of the file in the run that gave it up
  friend bool operator==(const DamagedFile&, const DamagedFile&) = default;
};

}  // namespace vantor
