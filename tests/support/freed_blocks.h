#pragma once

// Watches the memory this thread gives back through `operator delete` (every std::string,
// vector and JSON value) for texts that must not stay behind in freed memory: a password or a
// code that a growing buffer left in the block it outgrew, say. The program's `operator new` and
// `operator delete` are replaced by plain malloc and free for this; a sanitizer build keeps its
// own allocator, and there `available()` is false. A block looked at is cleared once it is
// counted, so that memory made into a new block doesn't show the text again; a text freed before
// the watch began may still show in the spare room of a block made from that memory.
//
//   test::FreedBlockWatch watch({"hunter22"});
//   ...
//   EXPECT_EQ(watch.blocks_holding("hunter22"), 0);

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::test {

class FreedBlockWatch {
 public:
  // Watches from now until it is destroyed; one watch at a time on a thread. The texts are
  // views, so that no temporary copy of one is let go once the watch has begun.
  explicit FreedBlockWatch(std::initializer_list<std::string_view> texts);
  ~FreedBlockWatch();
  FreedBlockWatch(const FreedBlockWatch&) = delete;
  FreedBlockWatch& operator=(const FreedBlockWatch&) = delete;

  // How many of the blocks freed so far held `text` (one of the watched texts).
  [[nodiscard]] std::size_t blocks_holding(std::string_view text) const;

  [[nodiscard]] static bool available();

  struct Seen {
    std::vector<std::string> texts;
    std::vector<std::size_t> blocks;  // for each text
  };

 private:
  Seen seen_;
  Seen* outer_ = nullptr;
};

}  // namespace vantor::test
