/*
 * Writes small files into a temporary folder and opens them through MappedFile with a size cap,
 * checking the mapped bytes, that a move leaves the source with no bytes, and the errors for
 * empty, over-cap, missing and folder paths.
 */
#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace vantor::platform {
namespace mapped_file_test {

TEST(MappedFile, MapsTheBytesAndRefusesEmptyLargeAndMissingFiles) {
  test::TempDir dir;
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir.path() / name, std::ios::binary) << text;
    return dir.path() / name;
  };
  const std::string text = "glyf and cmap, read in small parts";
  {
    auto mapped = MappedFile::open(write("face.ttf", text), 1024);
    ASSERT_TRUE(mapped.has_value());
    MappedFile moved = std::move(*mapped);
    EXPECT_EQ(std::string(moved.bytes().begin(), moved.bytes().end()), text);
    EXPECT_TRUE(mapped->bytes().empty());
  }
  EXPECT_EQ(MappedFile::open(write("empty.ttf", ""), 1024).error(), std::make_error_code(std::errc::invalid_argument));
  // The 34-byte text against a cap of 8 gives file_too_large, while the same text under 1024 maps.
  EXPECT_EQ(MappedFile::open(write("large.ttf", text), 8).error(), std::make_error_code(std::errc::file_too_large));
  EXPECT_FALSE(MappedFile::open(dir.path() / "missing.ttf", 1024).has_value());
  EXPECT_FALSE(MappedFile::open(dir.path(), 1024).has_value());
}

}  // namespace mapped_file_test
}  // namespace vantor::platform
