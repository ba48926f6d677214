/*
 * Fetches the signed file list and its signature with a download token, and builds the address of
 * each listed file. fetch_file_list_with_retry calls fetch_signed_file_list until it gets a list,
 * a final outcome or a cancel, and waits between retryable failures. Each pass of
 * fetch_signed_file_list asks the token source for a token and picks the two addresses. It GETs
 * the list, then the signature, through get_document and hands both to load_file_list. Failures
 * are split into retryable ones (transport, HTTP status, body read) and final ones (refused
 * address, sign-out, refused list).
 */
#include "core/install/fetch.h"

#include "base/json.h"
#include "base/log.h"
#include "core/install/file_url.h"
#include "core/install/install.h"

namespace vantor {
namespace {

// Passes of fetch_signed_file_list: a 401 on pass 1 or 2 asks for a new token, and a 401 on pass 3
// is returned as it is.
constexpr int kPasses = 3;

enum class Document { List, Signature };

// One GET of a document with the download token. `unauthorized` tells the caller a 401 came.
std::expected<std::string, FetchError> get_document(const InstallRequest& request, const std::string& url,
                                                    const std::string& token, std::size_t cap, bool& unauthorized) {
  auto answer = api_request(request.agent, "GET", url, token, {}, std::nullopt, {});
  if (answer) {
    // Any failure of the capped read is retryable, like a transport error.
    auto body = read_body_capped(*answer, cap);
    if (body) return std::move(*body);
    return std::unexpected(FetchError::retry(body.error().describe()));
  }
  const RequestError& e = answer.error();
  switch (e.kind) {
    // A refused address is final: the retry loop stops here.
    case RequestError::Kind::AddressRefused:
      return std::unexpected(FetchError::final(
          outcome::Refused{.text = "The file list's address was refused (" + e.text + "). Nothing was installed."}));
    case RequestError::Kind::Transport:
      return std::unexpected(FetchError::retry(e.describe()));
    case RequestError::Kind::Status:
      // The flag is shared by the list and signature calls, so a 401 on either one counts; any
      // other status is only retried.
      if (e.status == 401) unauthorized = true;
      return std::unexpected(FetchError::retry("The download server answered " + std::to_string(e.status)));
  }
  // Reached only for a kind outside the cases above; it falls back to a retryable error.
  return std::unexpected(FetchError::retry(e.describe()));
}

}  // namespace

// NoKey and BadSignature get fixed sentences; Unreadable and Refused fall through to the error's
// own text with ". Nothing was installed." added.
std::string file_list_refusal_sentence(const FileListError& error) {
  switch (error.kind) {
    case FileListError::Kind::NoKey:
      return "This launcher was built without its signing key, so it can't check the file list. Download the "
             "launcher again from the website.";
    case FileListError::Kind::BadSignature:
      return "The file list from the download server isn't signed by Brightmoor Studios. Nothing was installed. "
             "Try again later or send a bug report.";
    case FileListError::Kind::Unreadable:
    case FileListError::Kind::Refused:
      break;
  }
  return error.text() + ". Nothing was installed.";
}

std::expected<FetchedFileList, FetchError> fetch_signed_file_list(const InstallRequest& request) {
  for (int pass = 1;; ++pass) {
    // Asked again on every pass, which is how a 401 leads to a new token.
    auto token = request.token_source();
    if (!token) {
      const RenewalError& e = token.error();
      switch (e.kind) {
        case RenewalError::Kind::Retry:
          return std::unexpected(FetchError::retry(e.text));
        case RenewalError::Kind::SignedOut:
          return std::unexpected(FetchError::final(outcome::SignedOut{}));
        case RenewalError::Kind::Refused:
          return std::unexpected(FetchError::final(outcome::Refused{.text = e.text}));
      }
    }

    std::optional<std::string> list_url = request.manifest_url;
    std::string signature_url = request.signature_url;
    // The token's addresses replace the request's only when both are non-empty, so the list and
    // signature always come from the same source.
    if (!token->manifest_url.empty() && !token->signature_url.empty()) {
      list_url = token->manifest_url;
      signature_url = token->signature_url;
    }
    // A missing address is final, not retried.
    if (!list_url || list_url->empty() || signature_url.empty()) {
      return std::unexpected(FetchError::final(outcome::Refused{.text = "The API didn't say where the file list is."}));
    }

    bool unauthorized = false;
    auto list = get_document(request, *list_url, token->token, kFileListLimit, unauthorized);
    // The signature starts as an error and is fetched only when the list arrived.
    std::expected<std::string, FetchError> signature = std::unexpected(FetchError{});
    if (list) signature = get_document(request, signature_url, token->token, kSignatureLimit, unauthorized);
    if (!list || !signature) {
      // A refused token is asked for again, twice at most.
      if (unauthorized && pass < kPasses) continue;
      // The list's error is returned when the list failed; otherwise the signature's error is
      // returned.
      return std::unexpected(list ? signature.error() : list.error());
    }

    auto loaded = load_file_list(*list, *signature, request.trust, request.platform.os, request.expected_channel,
                                 request.platform.allow_loopback_http);
    // The log gets the raw error text; the player gets file_list_refusal_sentence, and the run
    // ends as Refused.
    if (!loaded) {
      log_error("manifest refused: " + loaded.error().text());
      return std::unexpected(FetchError::final(outcome::Refused{.text = file_list_refusal_sentence(loaded.error())}));
    }
    const Manifest& m = loaded->manifest;
    log_info("manifest " + m.channel + " " + m.version + ": " + std::to_string(m.files.size()) + " files, " +
             std::to_string(m.total_size) + " bytes, signature " + loaded->signature.text());
    // Both documents are kept byte for byte next to the parsed manifest and the token they came
    // with.
    return FetchedFileList{.manifest = std::move(loaded->manifest),
                           .token = std::move(*token),
                           .list_bytes = std::move(*list),
                           .signature_bytes = std::move(*signature)};
  }
}

std::expected<FetchedFileList, FetchError> fetch_file_list_with_retry(const InstallRequest& request) {
  std::uint64_t attempt = 0;
  for (;;) {
    // Cancel is checked before every fetch, not only while waiting.
    if (request.controls.cancel.load()) return std::unexpected(FetchError::final(outcome::Cancelled{}));
    auto fetched = fetch_signed_file_list(request);
    // Success and final errors go straight back; only retryable ones reach the wait.
    if (fetched || !fetched.error().retryable) return fetched;
    // The same attempt counter goes to every wait; a false answer ends the run as Cancelled.
    if (!wait_before_retry(request, fetched.error().text, attempt)) {
      return std::unexpected(FetchError::final(outcome::Cancelled{}));
    }
  }
}

std::string file_url(const Manifest& manifest, const ManifestFile& file) {
  // The entry's src is used when set; otherwise its path is used.
  return file_url(manifest.base_url, file.src ? *file.src : file.path);
}

}  // namespace vantor
