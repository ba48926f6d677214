// Download throughput of the install run, against aria2c as the reference.
//
// A generated build (one big file and many files of 64 KiB) is served over HTTPS on 127.0.0.1
// by nginx. The launcher's install run fetches it with 3 download workers (list, downloads
// hashed on arrival, the second check from disk, the install state); aria2c fetches the same
// files with 3 connections, once plain and once checking each file's SHA-256. Then one big
// file alone (a single stream) against the one-pass MD5 + SHA-256 rate of this machine, and
// the real rate of a download under a 2 MiB/s speed limit.
//
// Goals: the install run at least as fast as aria2c with its checks; the single stream at
// least 0.8 of the one-pass hash rate; the limited rate within 5 % of the limit.
//
//   bench_download [big file MiB, default 1024] [small files, default 4000]

#include "core/install/download.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "core/service/http.h"
#include "support/local_host.h"

namespace {

using namespace vantor;
using namespace vantor::bench;
using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kSmallSize = 64 * 1024;
constexpr std::uint64_t kWorkers = 3;

// aria2c with the same connections as the launcher's workers; true when every file arrived.
double aria2c_seconds(const Nginx& nginx, const GeneratedBuild& build, const fs::path& out, bool checksums) {
  const fs::path input = out.parent_path() / "aria2c-input.txt";
  {
    std::ofstream list(input);
    for (const auto& f : build.files) {
      list << nginx.url("/build/" + f.path) << "\n  out=" << f.path << "\n";
      if (checksums) list << "  checksum=sha-256=" << f.digests.sha256 << "\n";
    }
  }
  const auto start = Steady::now();
  run_aria2c(nginx, input, out, kWorkers);
  const double seconds = seconds_since(start);
  std::error_code ec;
  fs::remove_all(out, ec);
  return seconds;
}

// The one-pass MD5 + SHA-256 rate of one core over data in memory, in bytes per second.
double one_pass_hash_rate() {
  std::vector<char> data(256 * kMiB);
  fill_bytes(data, 7);
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = Steady::now();
    FileHasher hasher;
    for (std::size_t at = 0; at < data.size(); at += kHashReadSize) {
      file_hasher_update(hasher, std::as_bytes(std::span(data.data() + at, std::min(kHashReadSize, data.size() - at))));
    }
    (void)file_hasher_finish(hasher);
    best = std::max(best, static_cast<double>(data.size()) / seconds_since(start));
  }
  return best;
}

// One file downloaded alone through the resumable download; bytes per second.
double single_stream_rate(const Nginx& nginx, const GeneratedFile& file, const fs::path& dest, SpeedLimiter& limiter) {
  const HttpAgent agent = build_http_agent(LoopbackHttp::Refused, 10s, 20s, IpFamily::Any);
  std::atomic<bool> cancel{false};
  std::atomic<bool> pause{false};
  const JobControl control{.limiter = limiter, .cancel = cancel, .pause = pause};
  const ManifestFile entry{
      .path = file.path, .md5 = file.digests.md5, .sha256 = file.digests.sha256, .size = file.size};
  const auto start = Steady::now();
  auto done = download_file_resumable(agent, nginx.url("/build/" + file.path), "bench-token", dest, entry, control,
                                      [](std::uint64_t) {});
  const double seconds = seconds_since(start);
  if (!done) throw std::runtime_error("the single download failed: " + done.error().text);
  std::error_code ec;
  fs::remove(dest, ec);
  return static_cast<double>(file.size) / seconds;
}

int run(int argc, char** argv) {
  const std::uint64_t big_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::uint64_t small_files = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 4000;

  ScratchDir scratch;
  std::printf("generating %llu MiB + %llu x 64 KiB in %s ...\n", static_cast<unsigned long long>(big_mib),
              static_cast<unsigned long long>(small_files), scratch.path().c_str());
  GeneratedBuild build{.root = scratch.path() / "www" / "build"};
  build.add("big.bin", big_mib * kMiB, 1);
  for (std::uint64_t i = 0; i < small_files; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "small/%02llu/s%05llu.bin", static_cast<unsigned long long>(i / 100),
                  static_cast<unsigned long long>(i));
    build.add(name, kSmallSize, i + 2);
  }
  GeneratedBuild limited{.root = scratch.path() / "www" / "build"};
  limited.add("limited.bin", 24 * kMiB, 99);

  Nginx nginx(scratch.path() / "nginx", scratch.path() / "www");
  build.write_list(nginx.url("/build/"));
  ::setenv("SSL_CERT_FILE", nginx.certificate().c_str(), 1);
  const double total_mib = mib(build.total_bytes);

  SpeedLimiter unlimited(0);
  const WriteCounts written_before = write_counts();
  const auto start = Steady::now();
  const InstallOutcome outcome =
      install_build(nginx.url("/build/list.json"), scratch.path() / "launcher", kWorkers, unlimited);
  const double launcher_s = seconds_since(start);
  const std::uint64_t written = write_counts().written - written_before.written;
  if (!std::holds_alternative<outcome::Ready>(outcome)) {
    throw std::runtime_error("the install run ended: " + outcome_text(outcome));
  }
  std::error_code ec;
  fs::remove_all(scratch.path() / "launcher", ec);

  const double plain_s = aria2c_seconds(nginx, build, scratch.path() / "aria2c", false);
  const double checked_s = aria2c_seconds(nginx, build, scratch.path() / "aria2c", true);

  std::printf("\nbuild: %.0f MiB in %zu files, %llu connections, HTTPS on loopback (nginx)\n", total_mib,
              build.files.size(), static_cast<unsigned long long>(kWorkers));
  std::printf("  launcher install run        %7.2f s  %8.1f MiB/s\n", launcher_s, total_mib / launcher_s);
  std::printf("  aria2c                      %7.2f s  %8.1f MiB/s\n", plain_s, total_mib / plain_s);
  std::printf("  aria2c + SHA-256 per file   %7.2f s  %8.1f MiB/s\n", checked_s, total_mib / checked_s);
  std::printf("  launcher / aria2c           %7.2f\n", plain_s / launcher_s);
  std::printf("  launcher / aria2c checked   %7.2f   (goal >= 1.00)\n", checked_s / launcher_s);
  std::printf("  launcher wrote              %7.1f MiB (goal <= %.1f MiB: 1.2 x the build + 10 MiB)\n", mib(written),
              1.2 * total_mib + 10.0);

  const double hash_rate = one_pass_hash_rate();
  const double stream_rate = single_stream_rate(nginx, build.files.front(), scratch.path() / "single.bin", unlimited);
  std::printf("\nsingle stream of %.0f MiB\n", mib(build.files.front().size));
  std::printf("  download (hashed on arrival) %8.1f MiB/s\n", stream_rate / kMiB);
  std::printf("  one-pass MD5 + SHA-256       %8.1f MiB/s (one core, in memory)\n", hash_rate / kMiB);
  std::printf("  stream / one-pass            %8.2f   (goal >= 0.80)\n", stream_rate / hash_rate);

  SpeedLimiter two_mib(2 * kMiB);
  const double limited_rate = single_stream_rate(nginx, limited.files.front(), scratch.path() / "limited.bin", two_mib);
  std::printf("\nspeed limit 2 MiB/s, %.0f MiB file\n", mib(limited.files.front().size));
  std::printf("  measured                     %8.3f MiB/s  (%+.1f %% of the limit)\n", limited_rate / kMiB,
              (limited_rate / (2.0 * kMiB) - 1.0) * 100.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return vantor::bench::run_main("bench_download", argc, argv, run);
}
