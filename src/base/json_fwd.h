#pragma once

// Names the strict reader's value types without the whole JSON library, for headers that only
// pass values along. Code that reads or builds values includes "base/json.h".

#include <nlohmann/json_fwd.hpp>

namespace vantor::json {

using Value = nlohmann::json;
// An object that keeps its keys in the order they were set, for files people read.
using OrderedValue = nlohmann::ordered_json;

}  // namespace vantor::json
