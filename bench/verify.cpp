// File verification throughput: the one-pass MD5 + SHA-256 hasher on page-cached files with 1, 2,
// 4 and 8 workers, beside OpenSSL's own MD5 and SHA-256 on one core of the same machine.
//
// A pass that feeds both checksums can at best run at 1 / (1/md5 + 1/sha256) per core (the
// "one-pass limit"); the goal is at least 0.9 of that limit times min(workers, processors).
//
// With "small", a check of many small page-cached files as the launcher's check goes (the folder
// held, each listed path resolved inside it, then the launcher's workers), each pass in a process
// of its own: one started as the launcher starts (its allocator settings first), one without those
// settings, in turn. Printed for each: the wall seconds of the resolution; wall and CPU seconds,
// system seconds and page faults of the check; and the resident memory the pass left behind once
// its list was dropped and the free memory given back. Goal: the launcher's settings cost no more
// than 10 % of the time (resolution and check).
//
//   bench_verify [megabytes per file, default 64]
//   bench_verify small [files, default 100000] [bytes per file, default 1024] [rounds, default 5]

#include "core/files/verify.h"

#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/files/signed.h"
#include "core/install/platform_record.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "support/machine.h"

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

// The small-file check: where the files are and what they hold.
struct SmallFiles {
  std::filesystem::path dir;
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};

std::filesystem::path small_file_path(const SmallFiles& files, std::uint64_t i) {
  char name[64];
  std::snprintf(name, sizeof name, "data/%03llu/f%06llu.bin", static_cast<unsigned long long>(i / 500),
                static_cast<unsigned long long>(i));
  return files.dir / name;
}

// Every small file holds the same bytes: what a check costs doesn't depend on them.
std::string small_file_content(std::uint64_t bytes) {
  std::string content(bytes, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return content;
}

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// One pass over the small files, in this process, as the launcher's check goes: the install folder
// held, every listed path resolved inside it on one thread, then the launcher's workers with
// callbacks like its check's (the progress and each file's line under one lock). Prints one line:
// wall seconds of the resolution, then of the check with its user and system seconds and minor
// page faults, the resident KiB at the start and after the pass once its list is dropped and the
// free memory given back, and the intact files.
int small_files_pass(const SmallFiles& files, bool launcher_settings) {
  // As the launcher does, before any other thread runs.
  if (launcher_settings) platform::give_back_freed_memory_promptly();
  const std::uint64_t start_kib = platform::resident_memory_bytes().value_or(0) / 1024;
  std::uint64_t intact = 0;
  {
    const auto held = platform::hold_private_folder(files.dir);
    if (!held) return 1;
    FileHasher hasher;
    const std::string content = small_file_content(files.bytes);
    file_hasher_update(hasher, std::as_bytes(std::span(content.data(), content.size())));
    const FileDigests digests = file_hasher_finish(hasher);
    std::vector<ManifestFile> entries;
    std::vector<VerifyItem> items;
    entries.reserve(files.count);
    items.reserve(files.count);
    for (std::uint64_t i = 0; i < files.count; ++i) {
      const std::filesystem::path path = small_file_path(files, i);
      entries.push_back({.path = path.lexically_relative(files.dir).generic_string(),
                         .md5 = digests.md5,
                         .sha256 = digests.sha256,
                         .size = files.bytes});
    }
    const auto resolving = Clock::now();
    for (const ManifestFile& entry : entries) {
      auto full = check_inside_install_folder(held->path(), entry.path);
      if (!full) return 1;
      items.push_back({full->string(), &entry});
    }
    std::printf("%.4f ", seconds_since(resolving));
    std::mutex job;
    std::uint64_t scanned_bytes = 0;
    std::string current;
    const ProgressFn progress = [&](std::uint64_t bytes) {
      std::lock_guard lock(job);
      scanned_bytes += bytes;
    };
    const ReportFn report = [&](const ManifestFile& file, const FileCheck& check) {
      const bool ok = check.verdict == FileCheck::Verdict::Intact;
      std::lock_guard lock(job);
      intact += ok ? 1 : 0;
      current = file.path + " \u00B7 " + (ok ? "OK" : "DAMAGED");
    };
    const std::atomic<bool> stop{false};
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto started = Clock::now();
    (void)verify_files(items, progress, stop, report, verify_workers_for(platform::processor_count()));
    const double wall = seconds_since(started);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    std::printf("%.4f %.4f %.4f %ld", wall, seconds_of(after.ru_utime) - seconds_of(before.ru_utime),
                seconds_of(after.ru_stime) - seconds_of(before.ru_stime), after.ru_minflt - before.ru_minflt);
  }
  platform::release_free_memory();
  const std::uint64_t rest_kib = platform::resident_memory_bytes().value_or(0) / 1024;
  std::printf(" %llu %llu %llu\n", static_cast<unsigned long long>(start_kib),
              static_cast<unsigned long long>(rest_kib), static_cast<unsigned long long>(intact));
  return intact == files.count ? 0 : 1;
}

struct PassFigures {
  double resolve = 0;  // wall seconds of resolving the paths, before the check
  double wall = 0;
  double user = 0;
  double system = 0;
  double faults = 0;
  double left_kib = 0;  // resident after the pass beside the start
};

// Runs one pass in a new process of this program; false when it failed.
bool run_small_files_pass(const SmallFiles& files, bool launcher_settings, PassFigures& out) {
  auto child =
      platform::spawn_process({.program = std::filesystem::read_symlink("/proc/self/exe"),
                               .args = {"small-pass", files.dir.string(), std::to_string(files.count),
                                        std::to_string(files.bytes), launcher_settings ? "launcher" : "default"},
                               .output = platform::OutputStreams::Pipes});
  if (!child) return false;
  const std::string text = platform::read_until_closed(child->take_stdout().get());
  const auto status = child->wait();
  if (!status || !status->has_code || status->code != 0) return false;
  std::istringstream line(text);
  double start_kib = 0;
  double rest_kib = 0;
  line >> out.resolve >> out.wall >> out.user >> out.system >> out.faults >> start_kib >> rest_kib;
  out.left_kib = rest_kib - start_kib;
  return !line.fail();
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int small_files_check(std::uint64_t count, std::uint64_t bytes, int rounds) {
  const auto dir = std::filesystem::temp_directory_path() / ("vantor-bench-verify-small-" + std::to_string(::getpid()));
  const SmallFiles files{.dir = dir, .count = count, .bytes = bytes};
  const std::string content = small_file_content(bytes);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::filesystem::path path = small_file_path(files, i);
    if (i % 500 == 0) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  const unsigned processors = platform::processor_count();
  std::printf("verify_files, %llu page-cached files of %llu bytes, %llu workers, %u processors, load %s\n",
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(bytes),
              static_cast<unsigned long long>(verify_workers_for(processors)), processors,
              bench::load_average().c_str());
  // A pass that isn't counted reads the files into the page cache.
  PassFigures warm;
  bool ok = run_small_files_pass(files, true, warm);
  std::vector<PassFigures> with_settings;
  std::vector<PassFigures> without;
  // In turn, each round starting with the other one, so that a drift of the machine's speed
  // meets both alike.
  for (int round = 0; ok && round < rounds; ++round) {
    for (const bool launcher_settings : {round % 2 == 0, round % 2 != 0}) {
      PassFigures figures;
      ok = ok && run_small_files_pass(files, launcher_settings, figures);
      (launcher_settings ? with_settings : without).push_back(figures);
    }
  }
  std::filesystem::remove_all(dir);
  if (!ok) {
    std::printf("a pass failed\n");
    return 1;
  }
  const auto column = [](const std::vector<PassFigures>& runs, double PassFigures::*field) {
    std::vector<double> values;
    for (const PassFigures& f : runs) values.push_back(f.*field);
    return values;
  };
  std::printf("  median (min) of %d passes each\n", rounds);
  std::printf("  %-29s %17s %17s %17s %17s %19s %9s\n", "", "resolve wall s", "check wall s", "cpu s", "system s",
              "page faults", "left KiB");
  for (const auto& [name, runs] :
       {std::pair{"launcher's allocator settings", &with_settings}, std::pair{"glibc's defaults", &without}}) {
    const auto resolve = column(*runs, &PassFigures::resolve);
    const auto wall = column(*runs, &PassFigures::wall);
    const auto sys = column(*runs, &PassFigures::system);
    const auto faults = column(*runs, &PassFigures::faults);
    std::vector<double> cpu;
    for (const PassFigures& f : *runs) cpu.push_back(f.user + f.system);
    std::printf("  %-29s %8.2f (%6.2f) %8.2f (%6.2f) %8.2f (%6.2f) %8.2f (%6.2f) %9.0f (%7.0f) %9.0f\n", name,
                median_of(resolve), std::ranges::min(resolve), median_of(wall), std::ranges::min(wall), median_of(cpu),
                std::ranges::min(cpu), median_of(sys), std::ranges::min(sys), median_of(faults),
                std::ranges::min(faults), median_of(column(*runs, &PassFigures::left_kib)));
  }
  const auto whole = [&](const std::vector<PassFigures>& runs) {
    std::vector<double> values;
    for (const PassFigures& f : runs) values.push_back(f.resolve + f.wall);
    return median_of(values);
  };
  const double ratio = whole(with_settings) / whole(without);
  std::printf("  wall time with the settings / without: %.2f   goal <= 1.10  %s   (load %s)\n", ratio,
              ratio <= 1.10 ? "met" : "MISSED", bench::load_average().c_str());
  return ratio <= 1.10 ? 0 : 1;
}

int large_files(std::uint64_t file_mib) {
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

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  const auto number = [&](int i, std::uint64_t otherwise) {
    return argc > i ? std::strtoull(argv[i], nullptr, 10) : otherwise;
  };
  if (mode == "small-pass" && argc > 5) {
    return small_files_pass({.dir = argv[2], .count = number(3, 0), .bytes = number(4, 0)},
                            std::string_view(argv[5]) == "launcher");
  }
  if (mode == "small") {
    return small_files_check(number(2, 100'000), number(3, 1024), static_cast<int>(number(4, 5)));
  }
  return large_files(number(1, 64));
}
