#pragma once

#include <functional>
#include <string>

namespace squadcomm {

// Where the voice package's threads write their log lines: `warn` selects WARN over INFO. The
// launcher hands one in; the lines carry no secrets.
using LogSink = std::function<void(bool warn, const std::string& line)>;

}  // namespace squadcomm
