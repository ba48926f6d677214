#include "core/files/piece_hasher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vantor {
namespace piece_hasher_test {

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

// The MD5 a hasher gives when MD5 was fed only `hashed` while `fed` bytes were fed in all: its
// ending carries the length of everything fed.
std::string md5_ending_after(std::string_view hashed, std::uint64_t fed) {
  std::string blocks(hashed);
  blocks += '\x80';
  while (blocks.size() % 64 != 56) blocks += '\0';
  for (int i = 0; i < 8; ++i) blocks += static_cast<char>((fed * 8) >> (8 * i));
  Md5State state;
  md5_compress(state, std::as_bytes(std::span(blocks.data(), blocks.size())));
  std::string out;
  for (const std::uint32_t word : {state.a, state.b, state.c, state.d}) {
    for (int i = 0; i < 4; ++i) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", (word >> (8 * i)) & 0xff);
      out += digits;
    }
  }
  return out;
}

TEST(PieceHasher, EndsWithPiecesStillWaiting) {
  // A file that stops (cancel, a lost connection) drops what MD5 hadn't reached yet: the object
  // ends without waiting for it, SHA-256 has every piece handed over and MD5 a run of whole
  // pieces from the first, in order.
  const std::vector<std::string> pieces = pieces_of(50, {kPiece, 1'000});
  FileHasher hasher;
  {
    PieceHasher hashing(hasher, kPiece, PieceHasher::Mode::Split);
    for (const std::string& piece : pieces) {
      std::memcpy(hashing.buffer().data(), piece.data(), piece.size());
      hashing.submit(piece.size());
    }
  }
  const FileDigests got = file_hasher_finish(hasher);
  const FileDigests all = one_pass(pieces);
  EXPECT_EQ(got.sha256, all.sha256);
  EXPECT_EQ(got.size, all.size);
  std::string prefix;
  bool md5_of_a_prefix = md5_ending_after(prefix, all.size) == got.md5;
  for (std::size_t n = 0; n < pieces.size() && !md5_of_a_prefix; ++n) {
    prefix += pieces[n];
    md5_of_a_prefix = md5_ending_after(prefix, all.size) == got.md5;
  }
  EXPECT_TRUE(md5_of_a_prefix) << "MD5 took a piece twice, out of order or in part";
}

}  // namespace piece_hasher_test
}  // namespace vantor
