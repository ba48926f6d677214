#pragma once

// A worker's answer for the window: the worker puts it whole, the window's next frame takes it
// whole, and an answer not yet taken is replaced by a later one. Shared, so that a worker that
// outlives the window still has somewhere to put its answer.

#include <memory>
#include <optional>
#include <utility>

#include "base/guarded.h"

namespace vantor {

template <class T>
using Mailbox = std::shared_ptr<Guarded<std::optional<T>>>;

template <class T>
[[nodiscard]] Mailbox<T> make_mailbox() {
  return std::make_shared<Guarded<std::optional<T>>>();
}

template <class T>
void put(Guarded<std::optional<T>>& box, T answer) {
  *box.lock() = std::move(answer);
}

// The answer in the box, which is left empty; none when no answer came.
template <class T>
[[nodiscard]] std::optional<T> take(Guarded<std::optional<T>>& box) {
  return box.with([](std::optional<T>& answer) { return std::exchange(answer, std::nullopt); });
}

}  // namespace vantor
