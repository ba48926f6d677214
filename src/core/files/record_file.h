#pragma once

// A small record of the launcher's own (a JSON file it wrote), read whole and decoded strictly.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "base/json.h"
#include "platform/disk.h"

namespace vantor {

// The record at `file` (at most `max_bytes`), decoded by `decode`, or why it can't be had: an empty
// text when there is none, else what to say after the record's name ("can't be read (…)", "is
// unreadable (…)").
template <class T>
[[nodiscard]] std::expected<T, std::string> read_record_file(
    const std::filesystem::path& file, std::uint64_t max_bytes,
    const std::function<std::expected<T, std::string>(const json::Value&)>& decode) {
  auto bytes = platform::read_whole_file(file, max_bytes);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::unexpected(std::string());
    return std::unexpected("can't be read (" + bytes.error().message() + ")");
  }
  auto record = json::read<T>(*bytes, decode);
  if (!record) return std::unexpected("is unreadable (" + record.error() + ")");
  return std::move(*record);
}

}  // namespace vantor
