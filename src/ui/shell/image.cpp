/*
 * Decodes image bytes into RGBA pixels and encodes RGBA pixels to a file whose format follows from
 * its extension, both through stb_image. Failures come back as a message in the unexpected value
 * rather than as a throw.
 */
#include <stb_image.h>
#include <stb_image_write.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/ascii.h"
#include "ui/shell/shell.h"

namespace vantor::ui {

std::expected<DecodedImage, std::string> decode_image(std::span<const unsigned char> bytes) {
  int width = 0;
  int height = 0;
  int channels = 0;
  // The last argument asks for four channels whatever the source has, so every pixel comes back as
  // 4 bytes.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
  if (pixels == nullptr) {
    const char* reason = stbi_failure_reason();
    return std::unexpected(std::string("the image doesn't decode: ") + (reason ? reason : "unknown format"));
  }
  // The pixels are copied into the result so that stb's buffer can be freed at once; a 2×3 image
  // copies 24 bytes.
  DecodedImage image{width, height, {pixels, pixels + static_cast<std::size_t>(width) * height * 4}};
  stbi_image_free(pixels);
  return image;
}

std::expected<void, std::string> write_image(const std::string& path, int width, int height,
                                             std::span<const std::uint8_t> rgba) {
  // The buffer must hold exactly width × height × 4 bytes; for 2×3 that is 24.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4) {
    return std::unexpected(std::string("the picture is empty"));
  }
  // Lowercased, so ".PNG" and ".png" choose the same encoder.
  const std::string extension = ascii_lower(std::filesystem::path(path).extension().string());
  std::vector<std::uint8_t> encoded;
  // A lambda without captures converts to the plain function pointer that stb's writers take; each
  // chunk stb produces is appended to `encoded`.
  auto sink = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
  };
  int ok = 0;
  if (extension == ".png") {
    // The row stride is 4 bytes per pixel.
    ok = stbi_write_png_to_func(sink, &encoded, width, height, 4, rgba.data(), width * 4);
  } else if (extension == ".bmp") {
    ok = stbi_write_bmp_to_func(sink, &encoded, width, height, 4, rgba.data());
  } else if (extension == ".tga") {
    ok = stbi_write_tga_to_func(sink, &encoded, width, height, 4, rgba.data());
  } else if (extension == ".jpg" || extension == ".jpeg") {
    // The JPEG quality is 92 on stb's 1–100 scale.
    ok = stbi_write_jpg_to_func(sink, &encoded, width, height, 4, rgba.data(), 92);
  } else {
    return std::unexpected("the image format of \"" + extension + "\" is not supported (use .png)");
  }
  if (ok == 0) {
    return std::unexpected(std::string("the picture couldn't be encoded"));
  }
  // The file is opened only after encoding has worked, so an unsupported format or a failed encode
  // leaves no file behind.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return std::unexpected(path + ": " + std::generic_category().message(errno));
  }
  const bool written = std::fwrite(encoded.data(), 1, encoded.size(), file) == encoded.size();
  // errno is saved before fclose can overwrite it, so a failed write reports the write's own error
  // and otherwise the close's.
  const int write_errno = errno;
  if (std::fclose(file) != 0 || !written) {
    return std::unexpected(path + ": " + std::generic_category().message(written ? errno : write_errno));
  }
  return {};
}

}  // namespace vantor::ui
