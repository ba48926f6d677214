#pragma once

// A folder that can't be written, as a drive plugged back read-only is: a read-only mount of the
// folder over itself where the test may mount (as root), else the write permission of it and the
// folders in it taken away (which binds a player's account, not root). Writable again when the
// object goes, or on `release`.

#include <filesystem>

namespace vantor::test {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // False when the folder couldn't be made read-only here (root without the right to mount):
  // the test skips.
  [[nodiscard]] bool works() const { return how_ != How::None; }
  void release();

 private:
  enum class How { None, Mounted, Permissions };
  std::filesystem::path folder_;
  How how_ = How::None;
};

inline constexpr const char* kNoReadOnlyFolder = "a read-only folder takes the right to mount as root";

}  // namespace vantor::test
