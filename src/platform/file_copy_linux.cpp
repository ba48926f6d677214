#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/last_error.h"
#include "platform/unique_fd.h"

namespace vantor::platform {
namespace {

// The most one piece copies: small enough that a raised stop is seen within a few milliseconds
// on the slowest disk, large enough that the calls cost nothing beside the bytes.
constexpr std::size_t kCopyPiece = 1 << 20;
// A piece through the buffer, which lives on the stack: what the system's own copy tools read at
// once.
constexpr std::size_t kBufferPiece = 128 << 10;

std::atomic<const CopyTrial*> copy_trial{nullptr};

// How the pieces of one copy go, counted and stopped alike whichever way carries them.
class Pieces {
 public:
  Pieces(const std::atomic<bool>& stop, const CopyTrial* trial) : stop_(stop), trial_(trial) {}

  [[nodiscard]] bool stopped() const { return stop_.load(); }
  [[nodiscard]] std::uint64_t copied() const { return copied_; }
  // The kernel's own copying refused, as a test asks: 0 when it may copy.
  [[nodiscard]] int kernel_refusal() const { return trial_ != nullptr ? trial_->kernel_refusal : 0; }
  // The kernel's ways end early here, as a test asks.
  [[nodiscard]] bool kernel_ends_now() const {
    return trial_ != nullptr && trial_->kernel_ends_at != 0 && copied_ >= trial_->kernel_ends_at;
  }
  void add(std::size_t bytes) {
    copied_ += bytes;
    if (trial_ != nullptr && trial_->after_piece) trial_->after_piece(copied_);
  }

 private:
  const std::atomic<bool>& stop_;
  const CopyTrial* trial_;
  std::uint64_t copied_ = 0;
};

std::error_code canceled() {
  return std::make_error_code(std::errc::operation_canceled);
}

// The kernel's two ways of copying between files: one call for the whole copy, which a file
// system may make on the drive itself (a network share copies on its server), and one through
// the page cache, which any two file systems take.
enum class KernelWay { CopyRange, SendFile };

// Whether an error of a kernel copy says only that it doesn't copy between these files (too old
// a kernel, file systems of two kinds, a driver without the call), so that another way may.
bool kernel_refused(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP;
}

// Copies from the files' offsets on, in the kernel, piece by piece. True when the copy is whole;
// false when the kernel refuses this way (what it copied stays: the offsets say where the next
// way goes on).
std::expected<bool, std::error_code> copy_in_kernel(KernelWay way, int from, int to, std::uint64_t size,
                                                    Pieces& pieces) {
  for (;;) {
    // Whole at its length: a call more would only read the end of the file (an original that
    // grew meanwhile shows in its length afterwards).
    if (pieces.copied() >= size) return true;
    if (pieces.stopped()) return std::unexpected(canceled());
    ssize_t n = -1;
    if (const int refusal = pieces.kernel_refusal()) {
      errno = refusal;
    } else if (pieces.kernel_ends_now()) {
      n = 0;
    } else if (way == KernelWay::CopyRange) {
      n = ::copy_file_range(from, nullptr, to, nullptr, kCopyPiece, 0);
    } else {
      n = ::sendfile(to, from, nullptr, kCopyPiece);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (kernel_refused(errno)) return false;
      return std::unexpected(last_error());
    }
    // Some file systems copy nothing this way and say so only by an end before the length the
    // file has: the next way reads what is there.
    if (n == 0) return pieces.copied() >= size;
    pieces.add(static_cast<std::size_t>(n));
  }
}

std::expected<void, std::error_code> write_all(int fd, const std::byte* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// Copies from the files' offsets on through a buffer of this call's own: where the kernel copies
// nothing itself. Kept out of the copy's frame, which takes no buffer on the kernel's ways.
[[gnu::noinline]] std::expected<void, std::error_code> copy_through_buffer(int from, int to, Pieces& pieces) {
  std::array<std::byte, kBufferPiece> buffer;  // NOLINT(cppcoreguidelines-pro-type-member-init): read into first
  for (;;) {
    if (pieces.stopped()) return std::unexpected(canceled());
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) return {};
    if (auto written = write_all(to, buffer.data(), static_cast<std::size_t>(n)); !written) return written;
    pieces.add(static_cast<std::size_t>(n));
  }
}

// The two file systems (by device) between which the kernel refused its one-call copy last, on
// this thread: across file systems of two kinds it refuses every file alike (EXDEV), and the
// next copy between them goes by the page cache at once instead of asking again.
struct RefusedPair {
  dev_t from = 0;
  dev_t to = 0;
  bool known = false;
};
thread_local RefusedPair refused_copy_range;

// Copies `size` bytes from the files' offsets on, whichever way carries them: the kernel's, then
// through a buffer where the kernel refuses or ends early.
std::expected<void, std::error_code> copy_all(int from, int to, std::uint64_t size, dev_t from_device, dev_t to_device,
                                              Pieces& pieces) {
  const bool refused_before = refused_copy_range.known && refused_copy_range.from == from_device &&
                              refused_copy_range.to == to_device && pieces.kernel_refusal() == 0;
  for (const KernelWay way : {KernelWay::CopyRange, KernelWay::SendFile}) {
    if (way == KernelWay::CopyRange && refused_before) continue;
    auto whole = copy_in_kernel(way, from, to, size, pieces);
    if (!whole) return std::unexpected(whole.error());
    if (*whole) return {};
    // A refusal before the first byte is the pair's (a test's refusal is no drive's).
    if (way == KernelWay::CopyRange && pieces.copied() == 0 && pieces.kernel_refusal() == 0 &&
        !pieces.kernel_ends_now()) {
      refused_copy_range = {.from = from_device, .to = to_device, .known = true};
    }
  }
  return copy_through_buffer(from, to, pieces);
}

}  // namespace

ScopedCopyTrial::ScopedCopyTrial(CopyTrial trial) : trial_(std::move(trial)), previous_(copy_trial.exchange(&trial_)) {}

ScopedCopyTrial::~ScopedCopyTrial() {
  copy_trial.store(previous_);
}

std::expected<EntryInfo, std::error_code> copy_file_stoppable(const std::filesystem::path& from,
                                                              const std::filesystem::path& to,
                                                              const std::atomic<bool>& stop) {
  const UniqueFd source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!source.valid()) {
    if (errno == ELOOP) return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    return std::unexpected(last_error());
  }
  struct stat st {};
  if (::fstat(source.get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  const mode_t mode = st.st_mode & 0755;
  const UniqueFd copy(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!copy.valid()) return std::unexpected(last_error());
  struct stat made {};
  if (::fstat(copy.get(), &made) != 0) return std::unexpected(last_error());
  // The umask may have taken bits away; a drive that keeps modes of its own serves as it shows
  // the copy unless that leaves it open to other users.
  if (auto access = files_internal::give_access_as_stated(copy.get(), mode, made); !access) {
    return std::unexpected(access.error());
  }

  Pieces pieces(stop, copy_trial.load());
  const auto size = static_cast<std::uint64_t>(st.st_size);
  auto copied = copy_all(source.get(), copy.get(), size, st.st_dev, made.st_dev, pieces);
  if (!copied) return std::unexpected(copied.error());
  // A copy of another length, or of an original written meanwhile, isn't the original's copy.
  struct stat after {};
  if (::fstat(source.get(), &after) != 0) return std::unexpected(last_error());
  if (pieces.copied() != size || static_cast<std::uint64_t>(after.st_size) != size ||
      after.st_mtim.tv_sec != st.st_mtim.tv_sec || after.st_mtim.tv_nsec != st.st_mtim.tv_nsec) {
    return std::unexpected(std::make_error_code(std::errc::io_error));
  }
  // Both times: a drive that takes a modification time only beside an access time (exFAT through
  // FUSE) would stamp the present one on the copy instead.
  const std::array<timespec, 2> times = {st.st_atim, st.st_mtim};
  if (::futimens(copy.get(), times.data()) != 0) return std::unexpected(last_error());
  // The copy as its drive keeps it (a time as finely as the drive keeps one).
  if (::fstat(copy.get(), &made) != 0) return std::unexpected(last_error());
  return files_internal::entry_info(made);
}

std::expected<void, std::error_code> sync_file_system(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(last_error());
  if (::syncfs(fd.get()) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace vantor::platform
