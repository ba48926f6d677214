// File verification throughput: the one-pass MD5 + SHA-256 hasher on page-cached files with 1, 2,
// 4 and 8 workers, beside OpenSSL's own MD5 and SHA-256 on one core of the same machine.
//
// A pass that feeds both checksums can at best run at 1 / (1/md5 + 1/sha256) per core (the
// "one-pass limit"); the goal is at least 0.9 of that limit times min(workers, processors).
//
//   bench_verify [megabytes per file, default 64]

#include "core/files/verify.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vantor;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of `rounds` runs of `run` over `bytes` bytes, in GB/s (10^9 bytes per second).
template <class F>
double best_rate(std::uint64_t bytes, int rounds, F run) {
  double best = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    run();
    best = std::max(best, static_cast<double>(bytes) / seconds_since(start) / 1e9);
  }
  return best;
}

double openssl_rate(const char* name, const std::string& data) {
  const EVP_MD* md = EVP_get_digestbyname(name);
  return best_rate(data.size(), 5, [&] {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, md, nullptr);
    for (std::size_t at = 0; at < data.size(); at += kHashReadSize) {
      EVP_DigestUpdate(ctx, data.data() + at, std::min(kHashReadSize, data.size() - at));
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, out, &len);
    EVP_MD_CTX_free(ctx);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t file_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
  const std::size_t file_bytes = static_cast<std::size_t>(file_mib) << 20;

  std::string data(file_bytes, '\0');
  std::mt19937_64 gen(42);
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    const std::uint64_t v = gen();
    std::memcpy(data.data() + i, &v, 8);
  }

  const double md5 = openssl_rate("MD5", data);
  const double sha = openssl_rate("SHA256", data);
  const double limit = 1.0 / (1.0 / md5 + 1.0 / sha);
  const double ours_md5_only = best_rate(data.size(), 5, [&] {
    Md5State state;
    md5_compress(state, std::as_bytes(std::span(data.data(), data.size() - data.size() % 64)));
  });
  const double ours = best_rate(data.size(), 5, [&] {
    FileHasher h;
    for (std::size_t at = 0; at < data.size(); at += kHashReadSize) {
      file_hasher_update(h, std::as_bytes(std::span(data.data() + at, std::min(kHashReadSize, data.size() - at))));
    }
    (void)file_hasher_finish(h);
  });

  std::printf("one core, in memory (GB/s)\n");
  std::printf("  OpenSSL MD5             %6.3f\n", md5);
  std::printf("  OpenSSL SHA-256         %6.3f\n", sha);
  std::printf("  one-pass limit          %6.3f   = 1 / (1/md5 + 1/sha256)\n", limit);
  std::printf("  md5_compress            %6.3f   %.2f of OpenSSL MD5\n", ours_md5_only, ours_md5_only / md5);
  std::printf("  FileHasher (both)       %6.3f   %.2f of the limit\n", ours, ours / limit);

  // Page-cached files: written once, read once to warm the cache, then verified.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t file_count = 8;
  const auto dir = std::filesystem::temp_directory_path() / ("vantor-bench-verify-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  FileHasher reference;
  file_hasher_update(reference, std::as_bytes(std::span(data.data(), data.size())));
  const FileDigests digests = file_hasher_finish(reference);
  std::vector<ManifestFile> entries;
  std::vector<VerifyItem> items;
  entries.reserve(file_count);
  for (std::size_t i = 0; i < file_count; ++i) {
    const auto path = dir / ("file" + std::to_string(i));
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    entries.push_back(
        {.path = path.filename().string(), .md5 = digests.md5, .sha256 = digests.sha256, .size = data.size()});
    items.push_back({path, &entries.back()});
  }
  data.clear();
  data.shrink_to_fit();
  std::atomic<bool> stop{false};
  (void)verify_files(items, {}, stop, {}, 4);

  std::printf("\nverify_files, %zu page-cached files of %llu MiB, %u processors (GB/s)\n", file_count,
              static_cast<unsigned long long>(file_mib), cores);
  bool all_met = true;
  for (std::size_t workers : {1, 2, 4, 8}) {
    std::atomic<int> intact{0};
    const double rate = best_rate(file_count * file_bytes, 3, [&] {
      (void)verify_files(
          items, {}, stop,
          [&](const ManifestFile&, const FileCheck& c) { intact += c.verdict == FileCheck::Verdict::Intact; }, workers);
    });
    const double goal = 0.9 * limit * static_cast<double>(std::min<std::size_t>(workers, cores));
    const bool met = rate >= goal && intact == static_cast<int>(3 * file_count);
    all_met = all_met && met;
    const double used = static_cast<double>(std::min<std::size_t>(workers, cores));
    std::printf("  %zu worker%s  %6.3f   %.2f of limit x min(workers, processors)   goal %.3f  %s\n", workers,
                workers == 1 ? " " : "s", rate, rate / (limit * used), goal, met ? "met" : "MISSED");
  }
  std::filesystem::remove_all(dir);
  return all_met ? 0 : 1;
}
