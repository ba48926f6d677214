/*
 * Holds an OpenSSL Ed25519 private key behind a shared pointer, so copies of a TestSigner share
 * one key that Key's destructor frees once. Keys are generated, read from the build's test key
 * folder, or read from any PEM file; signing is one-shot over the whole message.
 */
#include "support/signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <stdexcept>

namespace vantor::test {

struct TestSigner::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

TestSigner TestSigner::generate() {
  auto key = std::make_shared<Key>();
  key->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key->pkey == nullptr) throw std::runtime_error("can't make an Ed25519 key");
  return TestSigner(std::move(key));
}

TestSigner TestSigner::built_in(int n) {
  // built_in(1) reads VANTOR_TEST_KEY_DIR/key1.pem; n is not checked, so an unknown number throws
  // from from_file.
  return from_file(std::filesystem::path(VANTOR_TEST_KEY_DIR) / ("key" + std::to_string(n) + ".pem"));
}

TestSigner TestSigner::from_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("no test key at " + path.string());
  auto key = std::make_shared<Key>();
  key->pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  // The file is closed before the null check, so an unreadable PEM still closes it before
  // throwing.
  std::fclose(f);
  if (key->pkey == nullptr) throw std::runtime_error("unreadable test key " + path.string());
  return TestSigner(std::move(key));
}

std::array<std::uint8_t, 32> TestSigner::public_key() const {
  std::array<std::uint8_t, 32> out{};
  std::size_t len = out.size();
  if (EVP_PKEY_get_raw_public_key(key_->pkey, out.data(), &len) != 1 || len != out.size()) {
    throw std::runtime_error("can't read the public key");
  }
  return out;
}

std::string TestSigner::sign(std::string_view message) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::string sig(64, '\0');
  std::size_t len = sig.size();
  // Ed25519 takes no digest, hence the null digest and one EVP_DigestSign call instead of update
  // and final.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    throw std::runtime_error("can't sign");
  }
  sig.resize(len);
  return sig;
}

std::string TestSigner::sign_base64(std::string_view message) const {
  return base64(sign(message));
}

std::string base64(std::string_view bytes) {
  // Four characters per started group of three bytes, plus one for the terminating NUL
  // EVP_EncodeBlock writes: 5 bytes give 4*((5+2)/3)+1 = 9, and the resize to the returned 8 drops
  // the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace vantor::test
