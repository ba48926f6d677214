#pragma once

// Fetching the signed file list from the download host with a download token, and the address
// of each listed file.

#include <cstdint>
#include <expected>
#include <string>

#include "core/files/manifest.h"
#include "core/install/request.h"

namespace vantor {

struct FetchedFileList {
  Manifest manifest;
  DownloadToken token;          // the token the documents came with; the workers start with it
  std::string list_bytes;       // exactly as received, for the kept copy
  std::string signature_bytes;  // exactly as received
};

// A failed fetch: worth another try later (`text` for the log and the countdown), or a final
// outcome of the run.
struct FetchError {
  bool retryable = false;
  std::string text;
  InstallOutcome outcome;

  [[nodiscard]] static FetchError retry(std::string text) { return {.retryable = true, .text = std::move(text)}; }
  [[nodiscard]] static FetchError final(InstallOutcome outcome) { return {.outcome = std::move(outcome)}; }
};

inline constexpr std::size_t kFileListLimit = 33'554'432;
inline constexpr std::size_t kSignatureLimit = 4'096;

// Up to three passes (a 401 asks for a fresh token); no waiting, no retries beyond that.
[[nodiscard]] std::expected<FetchedFileList, FetchError> fetch_signed_file_list(const InstallRequest& request);

// Waits and tries again for as long as the server stays away; ends with the list, a final
// outcome, or `Cancelled` (never a retryable error).
[[nodiscard]] std::expected<FetchedFileList, FetchError> fetch_file_list_with_retry(const InstallRequest& request);

// The player's sentence for a refused list.
[[nodiscard]] std::string file_list_refusal_sentence(const FileListError& error);

// The download address of a listed file: `base_url` and the entry's `src` (else its path),
// percent-encoded.
[[nodiscard]] std::string file_url(const Manifest& manifest, const ManifestFile& file);

}  // namespace vantor
