#pragma once

#include <filesystem>
#include <string>

namespace vantor::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes. Every test that writes files works inside one.
class TempDir {
 public:
  TempDir();
  // The same under `base`.
  explicit TempDir(const std::filesystem::path& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating its folders.
void write_file(const std::filesystem::path& path, const std::string& content);
// The whole file, or an empty text when it can't be read.
std::string read_file(const std::filesystem::path& path);

// The permission bits of what is at `path` (a link's own, never its target's); a failure when
// nothing is there.
unsigned mode_of(const std::filesystem::path& path);
// The permission bits of what `path` leads to, through any links; a failure when nothing is there.
unsigned target_mode_of(const std::filesystem::path& path);

}  // namespace vantor::test
