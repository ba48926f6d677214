#pragma once

// The record of a launcher update being put in place, "launcher-update.json" in the launcher's
// data folder. The launcher that downloaded the update writes it before the first file beside its
// program changes; the new launcher, once it has started from E.new, puts itself in place and
// forgets it; any other start finishes or undoes what it names. Only the launcher that holds the
// single-instance guard writes or acts on it, so no two launchers of one home ever touch E, E.new
// or E.old at once, and a file named E.new that no record names (another launcher home's, or the
// player's) is never touched.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace vantor {

struct UpdateRecord {
  enum class Phase {
    Placing,   // the new program is being put beside the old one, as E.new; E is the old one
    Starting,  // the new program was started from E.new: once it runs it takes E's name
  };
  Phase phase = Phase::Placing;
  std::filesystem::path program;  // E, the program file the player starts
  std::string version;            // the new launcher's version
  std::string sha256;             // the new program's bytes: 64 lowercase hex digits
  std::uint64_t size = 0;
  friend bool operator==(const UpdateRecord&, const UpdateRecord&) = default;
};

// Writes the record atomically and makes its name durable before returning.
[[nodiscard]] std::expected<void, std::error_code> save_update_record(const UpdateRecord& record,
                                                                      const std::filesystem::path& file);
// None when there is none; one that can't be read is logged and deleted (it is written whole or
// not at all, so only a stranger's or a damaged file can't be).
[[nodiscard]] std::optional<UpdateRecord> load_update_record(const std::filesystem::path& file);
// Deletes the record and makes that durable; failures are ignored.
void forget_update_record(const std::filesystem::path& file);

// The program file the player starts, for a launcher running from `running`: the recorded E
// while this is the new program started from E.new, `running` itself otherwise.
[[nodiscard]] std::filesystem::path program_started_as(const std::filesystem::path& running,
                                                       const std::filesystem::path& record_file);

}  // namespace vantor
