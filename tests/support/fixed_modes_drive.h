#pragma once

// A drive that keeps modes of its own, as Linux's exFAT and FAT drivers keep them: every file
// shows the mode its mount fixes (`file_mode`, from fmask or umask), every folder `folder_mode`
// (dmask), and a change to any other mode is refused with EPERM (the kernel's drivers) or taken
// and not kept (the FUSE exFAT driver). Played through the platform's own mode calls for the life
// of the object: the first change the launcher asks for shows the entry with the mount's mode,
// which everything that looks at it afterwards sees. Make it before any thread starts. With
// `mounted_at`, only what lies below that folder is on the drive; the rest (the launcher's home)
// keeps the modes it is given.

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace vantor::test {

class FixedModesDrive {
 public:
  enum class Refusal {
    Eperm,    // the kernel's drivers (without `quiet`)
    Ignored,  // the FUSE exFAT driver: the change "succeeds", the mode stays
  };

  FixedModesDrive(unsigned file_mode, unsigned folder_mode, Refusal refusal,
                  const std::filesystem::path& mounted_at = {})
      : change_([=](int fd, unsigned wanted) -> std::error_code {
          if (!mounted_at.empty() && !on_drive(fd, mounted_at)) return platform::change_mode(fd, wanted);
          struct stat st {};
          if (::fstat(fd, &st) != 0) return {errno, std::generic_category()};
          const unsigned fixed = S_ISDIR(st.st_mode) ? folder_mode : file_mode;
          if (auto shown = platform::change_mode(fd, fixed)) return shown;
          if (wanted == fixed || refusal == Refusal::Ignored) return {};
          return std::make_error_code(std::errc::operation_not_permitted);
        }) {}

 private:
  // Whether the entry `fd` holds lies below `folder`, as its link in /proc names it.
  static bool on_drive(int fd, const std::filesystem::path& folder) {
    std::error_code ec;
    const std::filesystem::path entry = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    const std::filesystem::path root = std::filesystem::weakly_canonical(folder, ec);
    const std::filesystem::path relative = entry.lexically_relative(root);
    return !ec && !relative.empty() && *relative.begin() != "..";
  }

  platform::ScopedModeChange change_;
};

}  // namespace vantor::test
