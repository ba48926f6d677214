#pragma once

// The voice settings' reader at a place in a parsed document, shared by the file's reader and
// the voice command's; others read a text (`read_settings_text`).

#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"
#include "squadcomm/settings.h"

namespace squadcomm {

// Where a record to read comes from: the command's reader also takes an empty object in place
// of null in an enumeration's one-key object form.
enum class SettingsSource : std::uint8_t { File, Command };

// Reads a record from `value`, the value at `pointer` of `doc` (the whole document for the
// file, the command's "settings" member for a voice command): an object, or an array of the
// members' values in member order (at most seventeen; missing ones take their defaults).
// Unknown keys are skipped; a known key
// repeated in the record or in a person fails; a user id repeated in "people" keeps the later
// entry. Missing keys take their defaults, except that `profile` and `noise_suppression` are
// then absent. The record is not sanitized.
[[nodiscard]] std::expected<Settings, std::string> read_settings(const vantor::json::Document& doc,
                                                                 const vantor::json::Value& value,
                                                                 std::string_view pointer, SettingsSource source);

}  // namespace squadcomm
