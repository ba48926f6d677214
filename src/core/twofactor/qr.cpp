/*
 * Turns the service's QR rows into a flat matrix and splits it into horizontal dark runs for
 * drawing. parse_qr_rows checks the whole array before returning anything, and qr_dark_runs reads
 * the result through QrMatrix::at.
 */
#include "core/twofactor/qr.h"

#include <string>

#include "base/json.h"

namespace vantor {

std::optional<QrMatrix> parse_qr_rows(const json::Value* rows) {
  if (rows == nullptr || !rows->is_array()) return std::nullopt;
  const std::size_t n = rows->size();
  // These bounds admit exactly 21, 25, … 177; 23 fails the modulus and 181 the upper bound.
  if (n < 21 || n > 177 || n % 4 != 1) return std::nullopt;
  QrMatrix matrix{.size = n, .dark = std::vector<bool>(n * n, false)};
  for (std::size_t r = 0; r < n; ++r) {
    const json::Value& row = (*rows)[r];
    if (!row.is_string()) return std::nullopt;
    const auto& text = row.get_ref<const std::string&>();
    if (text.size() != n) return std::nullopt;
    for (std::size_t c = 0; c < n; ++c) {
      if (text[c] != '0' && text[c] != '1') return std::nullopt;
      matrix.dark[r * n + c] = text[c] == '1';
    }
  }
  return matrix;
}

std::vector<QrRun> qr_dark_runs(const QrMatrix& matrix) {
  std::vector<QrRun> runs;
  for (std::size_t r = 0; r < matrix.size; ++r) {
    std::size_t c = 0;
    while (c < matrix.size) {
      if (!matrix.at(r, c)) {
        ++c;
        continue;
      }
      const std::size_t start = c;
      while (c < matrix.size && matrix.at(r, c)) ++c;
      runs.push_back({.row = r, .start = start, .length = c - start});
    }
  }
  return runs;
}

}  // namespace vantor
