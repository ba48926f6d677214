#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "squadcomm/settings.h"

namespace squadcomm {

// Writes one JSON object in either layout: members separated by ",", each on its own indented
// line in the pretty layout; an empty object is "{}". `key` starts a member whose value the
// caller appends; `str`, `boolean` and `i64` write a whole member.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out, JsonLayout layout = JsonLayout::Compact, int level = 0)
      : out_(out), layout_(layout), level_(level) {
    out_ += '{';
  }

  void key(std::string_view name) {
    if (!first_) {
      out_ += ',';
    }
    first_ = false;
    if (layout_ == JsonLayout::Pretty) {
      out_ += '\n';
      out_.append(2 * (static_cast<std::size_t>(level_) + 1), ' ');
    }
    vantor::json::append_string(out_, name);
    out_ += layout_ == JsonLayout::Pretty ? ": " : ":";
  }

  void str(std::string_view name, std::string_view value) {
    key(name);
    vantor::json::append_string(out_, value);
  }
  void boolean(std::string_view name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
  }
  void i64(std::string_view name, std::int64_t value) {
    key(name);
    out_ += std::to_string(value);
  }

  void close() {
    if (!first_ && layout_ == JsonLayout::Pretty) {
      out_ += '\n';
      out_.append(2 * static_cast<std::size_t>(level_), ' ');
    }
    out_ += '}';
  }

 private:
  std::string& out_;
  const JsonLayout layout_;
  const int level_;
  bool first_ = true;
};

}  // namespace squadcomm
