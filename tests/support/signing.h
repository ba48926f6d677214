#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vantor::test {

// An Ed25519 private key for signing file lists and downloads in tests.
class TestSigner {
 public:
  // A fresh key made now.
  static TestSigner generate();
  // Key n (1 or 2) of the build's test keys, whose public halves are the built-in trusted keys
  // (only with VANTOR_TEST_KEYS).
  static TestSigner built_in(int n);
  // The key in the PEM file at `path` (another build's test key, to sign for that build's launcher).
  static TestSigner from_file(const std::filesystem::path& path);

  [[nodiscard]] std::array<std::uint8_t, 32> public_key() const;
  // The 64-byte signature over `message`.
  [[nodiscard]] std::string sign(std::string_view message) const;
  // The signature document: the Base64 text of the signature, padded.
  [[nodiscard]] std::string sign_base64(std::string_view message) const;

 private:
  struct Key;
  explicit TestSigner(std::shared_ptr<Key> key) : key_(std::move(key)) {}
  std::shared_ptr<Key> key_;
};

// Standard Base64 with padding.
[[nodiscard]] std::string base64(std::string_view bytes);

}  // namespace vantor::test
