#pragma once

// The QR code of two-factor setup as the service sends it: rows of '0' (light) and '1' (dark).
// The settings page draws it from runs of dark modules.

#include <cstddef>
#include <optional>
#include <vector>

#include "base/json_fwd.h"

namespace vantor {

struct QrMatrix {
  std::size_t size = 0;    // N: 21..177, N % 4 == 1 (QR versions 1 to 40)
  std::vector<bool> dark;  // N × N, row by row from the top, each row from the left

  [[nodiscard]] bool at(std::size_t row, std::size_t column) const { return dark[row * size + column]; }
  friend bool operator==(const QrMatrix&, const QrMatrix&) = default;
};

// One horizontal run of dark modules.
struct QrRun {
  std::size_t row = 0;
  std::size_t start = 0;
  std::size_t length = 0;
  friend bool operator==(const QrRun&, const QrRun&) = default;
};

// An array of N texts of exactly N bytes '0' or '1'; anything else gives none (no partial result).
[[nodiscard]] std::optional<QrMatrix> parse_qr_rows(const json::Value* rows);
// The maximal dark runs, row by row from the top, left to right within a row.
[[nodiscard]] std::vector<QrRun> qr_dark_runs(const QrMatrix& matrix);

}  // namespace vantor
