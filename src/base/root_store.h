#pragma once

// The launcher's trust anchors for every TLS connection it makes: the service and the download
// host (the HTTPS agent) and the voice relays. One builder, so the two never disagree.
//
// The store holds the roots built in at build time (the build machine's public root bundle),
// then the system store as OpenSSL's default locations name it: the bundle file (each
// certificate that parses) and the hashed folder (looked up when a chain needs it). Nothing of
// the launcher's own settings can add a root; a test that needs its own authority builds a store
// from its PEM in code with `root_store_from_pem`.

#include <openssl/types.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace vantor {

struct RootStoreFree {
  void operator()(X509_STORE* store) const;
};
using RootStorePtr = std::unique_ptr<X509_STORE, RootStoreFree>;

struct RootStore {
  RootStorePtr store;
  std::size_t built_in = 0;     // certificates of the built-in bundle that parsed
  std::size_t from_system = 0;  // certificates added from the system bundle file
};

// A new store with the built-in roots and the system store, read now.
[[nodiscard]] RootStore build_root_store();

// A store holding only the certificates of `pem` that parse (for tests: their own authority).
[[nodiscard]] RootStorePtr root_store_from_pem(std::string_view pem);

}  // namespace vantor
