#include "core/files/piece_hasher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vantor {
namespace {

constexpr std::size_t kPiece = 4'096;

// Piece i is `sizes[i % sizes.size()]` bytes of a pattern that differs per piece, so a piece
// hashed twice, skipped or out of order changes the digests.
std::vector<std::string> pieces_of(std::size_t count, const std::vector<std::size_t>& sizes) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string piece(sizes[i % sizes.size()], '\0');
    for (std::size_t j = 0; j < piece.size(); ++j) piece[j] = static_cast<char>((i * 131 + j * 7) % 251);
    out.push_back(std::move(piece));
  }
  return out;
}

FileDigests one_pass(const std::vector<std::string>& pieces) {
  std::string all;
  for (const auto& p : pieces) all += p;
  FileHasher hasher;
  file_hasher_update(hasher, std::as_bytes(std::span(all.data(), all.size())));
  return file_hasher_finish(hasher);
}

TEST(PieceHasher, GivesTheDigestsOfThePiecesInOrder) {
  struct Case {
    const char* name;
    PieceHasher::Mode mode;
    std::size_t pieces;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {"inline", PieceHasher::Mode::Inline, 20, {kPiece, 1, 3'000}},
      {"split_one_piece", PieceHasher::Mode::Split, 1, {kPiece}},
      {"split_ring_wraps_many_times", PieceHasher::Mode::Split, 200, {kPiece, 1, 3'000, 0, 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> pieces = pieces_of(c.pieces, c.sizes);
    FileHasher hasher;
    {
      PieceHasher hashing(hasher, kPiece, c.mode);
      for (const std::string& piece : pieces) {
        const std::span<char> buffer = hashing.buffer();
        ASSERT_EQ(buffer.size(), kPiece);
        std::memcpy(buffer.data(), piece.data(), piece.size());
        hashing.submit(piece.size());
      }
      hashing.drain();
    }
    EXPECT_EQ(file_hasher_finish(hasher), one_pass(pieces));
  }
}

TEST(PieceHasher, EndsWithPiecesStillWaiting) {
  // A file that stops (cancel, a lost connection) drops what wasn't hashed yet and never hangs.
  FileHasher hasher;
  PieceHasher hashing(hasher, kPiece, PieceHasher::Mode::Split);
  for (int i = 0; i < 50; ++i) {
    std::memset(hashing.buffer().data(), i, kPiece);
    hashing.submit(kPiece);
  }
}

}  // namespace
}  // namespace vantor
