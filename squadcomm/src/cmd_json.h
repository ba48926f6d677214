#pragma once

// The voice command's reader at a place in a parsed document, for the readers of the messages
// that carry a command; others read a text (`read_cmd`).

#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"
#include "squadcomm/cmd.h"

namespace squadcomm {

// Reads the command `value`, found at `pointer` of `doc`. A repeated "do" or field fails; a
// repeated member the variant doesn't know is skipped with its value. The error text names what
// failed and goes nowhere but tests and debug logs.
[[nodiscard]] std::expected<Cmd, std::string> deserialize_cmd(const vantor::json::Document& doc,
                                                              const vantor::json::Value& value,
                                                              std::string_view pointer);

}  // namespace squadcomm
