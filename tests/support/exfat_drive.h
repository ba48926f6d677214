#pragma once

// A real exFAT drive for the tests of what such a drive does differently: no file permissions of
// its own, and names that find their entry in any case.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantor::test {

// An image file on a loop device, mounted at `at` with the FUSE driver (Debian's exfat-fuse) for
// this user for the life of the object, then unmounted and detached. `mounted()` is false where
// that can't be done here (not root, no loop device, no driver).
class ScopedExfat {
 public:
  // `modes`: the mount's options for the modes it shows, such as "umask=022"; `bytes`: the drive's
  // size (the image is sparse).
  ScopedExfat(const std::filesystem::path& at, const std::string& modes, std::uintmax_t bytes = 64 * 1024 * 1024);
  ~ScopedExfat();
  ScopedExfat(const ScopedExfat&) = delete;
  ScopedExfat& operator=(const ScopedExfat&) = delete;
  [[nodiscard]] bool mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  std::string device_;
  bool mounted_ = false;
};

// Why a test skips its exFAT cases.
inline constexpr const char* kNoExfat =
    "no exFAT drive can be mounted here (it takes root, a loop device and exfat-fuse)";

}  // namespace vantor::test
