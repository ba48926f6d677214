#pragma once

// What the download benchmarks share: a scratch folder, a generated build with its signed file
// list, nginx serving it over HTTPS on 127.0.0.1 with a certificate made for the run, and the
// launcher's install run against it.
//
// The list is signed with the build's first test key, so these benchmarks need a build
// configured with -DVANTOR_TEST_KEYS=ON (as the test builds are).

#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "core/files/verify.h"
#include "core/install/install.h"
#include "core/launcher/launcher_env.h"
#include "platform/process.h"
#include "support/signing.h"

namespace vantor::bench {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

inline double seconds_since(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
}

inline double mib(std::uint64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// A benchmark's main: runs `run`, and reports an exception as "<name>: <what>" with exit status 1.
inline int run_main(const char* name, int argc, char** argv, int (*run)(int, char**)) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
    return 1;
  }
}

// A fresh folder under the system's temporary folder, readable by nginx's worker, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "vantor-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("can't make a scratch folder");
    path_ = pattern;
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs a program to its end; throws when it can't start or fails.
inline void run_program(const std::string& name, const std::vector<std::string>& args,
                        platform::OutputStreams output = platform::OutputStreams::Discard) {
  const auto program = platform::find_program(name);
  if (!program) throw std::runtime_error(name + " isn't installed (scripts/install-deps.sh installs it)");
  auto child = platform::spawn_process({.program = *program, .args = args, .output = output});
  if (!child) throw std::runtime_error(name + " didn't start: " + child.error().message());
  const auto status = child->wait();
  if (!status || !status->has_code || status->code != 0) {
    throw std::runtime_error(name + " failed (" + (status ? status->describe() : status.error().message()) + ")");
  }
}

// Fills `out` with fast pseudo-random bytes (xorshift), so files don't compress or repeat.
inline void fill_bytes(std::span<char> out, std::uint64_t seed) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  std::size_t i = 0;
  for (; i + 8 <= out.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(out.data() + i, &x, 8);
  }
  for (; i < out.size(); ++i) out[i] = static_cast<char>(x >> (8 * (i % 8)));
}

struct GeneratedFile {
  std::string path;
  std::uint64_t size = 0;
  FileDigests digests;
};

// A build on disk under `root` with its list entries.
struct GeneratedBuild {
  fs::path root;
  std::vector<GeneratedFile> files;
  std::uint64_t total_bytes = 0;

  // Writes a file of `size` pseudo-random bytes at `path` (relative to root) and lists it.
  void add(const std::string& path, std::uint64_t size, std::uint64_t seed) {
    files.push_back(write_file(path, size, seed));
    total_bytes += size;
  }

  // Writes `count` files of `size` pseudo-random bytes each, "data/NNN/fNNNNNN.bin" with 500 to a
  // folder, seeded from `first_seed` on.
  void add_numbered(std::uint64_t count, std::uint64_t size, std::uint64_t first_seed) {
    for (std::uint64_t f = 0; f < count; ++f) {
      char name[64];
      std::snprintf(name, sizeof name, "data/%03llu/f%06llu.bin", static_cast<unsigned long long>(f / 500),
                    static_cast<unsigned long long>(f));
      add(name, size, first_seed + f);
    }
  }

  // Writes other pseudo-random bytes (from `seed`) of the same size over the listed file `i`.
  void rewrite(std::size_t i, std::uint64_t seed) { files[i] = write_file(files[i].path, files[i].size, seed); }

  // Writes the signed list of these files ("list.json" and "list.json.sig" under root) with
  // `base_url` as the files' address, as build `version`, signed by `signer` (the build's first
  // test key when not given).
  void write_list(const std::string& base_url, const std::string& version = "1.0.0",
                  const std::optional<test::TestSigner>& signer = std::nullopt) const {
    json::Value entries = json::Value::array();
    for (const auto& f : files) {
      entries.push_back({{"path", f.path}, {"size", f.size}, {"md5", f.digests.md5}, {"sha256", f.digests.sha256}});
    }
    const json::Value list{{"format", 1},          {"channel", "live"}, {"version", version},
                           {"base_url", base_url}, {"files", entries},  {"launch", {{"linux", files.front().path}}}};
    const std::string text = json::dump_compact(list);
    std::ofstream(root / "list.json", std::ios::binary) << text;
    std::ofstream(root / "list.json.sig", std::ios::binary)
        << (signer ? *signer : test::TestSigner::built_in(1)).sign_base64(text);
  }

 private:
  // Writes a file of `size` pseudo-random bytes at `path` (relative to root); its list entry.
  GeneratedFile write_file(const std::string& path, std::uint64_t size, std::uint64_t seed) const {
    const fs::path full = root / path;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    // No larger than the file: a build of a hundred thousand small files would clear 4 MiB for each.
    std::vector<char> block(std::clamp<std::uint64_t>(size, 1, 4 * 1024 * 1024));
    FileHasher hasher;
    for (std::uint64_t at = 0; at < size; at += block.size()) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at));
      fill_bytes(std::span(block.data(), n), seed * 1'000'003 + at);
      file_hasher_update(hasher, std::as_bytes(std::span(block.data(), n)));
      out.write(block.data(), static_cast<std::streamsize>(n));
    }
    if (!out) throw std::runtime_error("can't write " + full.string());
    return {.path = path, .size = size, .digests = file_hasher_finish(hasher)};
  }
};

// nginx serving `root` over HTTPS on 127.0.0.1, with a certificate for 127.0.0.1 and localhost
// made for this run. The launcher's agent and aria2c trust it through `certificate()`.
class Nginx {
 public:
  Nginx(const fs::path& work, const fs::path& root) : work_(work) {
    fs::create_directories(work_ / "logs");
    fs::create_directories(work_ / "temp");
    run_program("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                            (work_ / "key.pem").string(), "-out", certificate().string(), "-days", "1", "-subj",
                            "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    port_ = free_port();
    std::ofstream conf(work_ / "nginx.conf");
    // Started by root, nginx would hand its workers to `nobody`, which may not reach the run's
    // files, so root keeps them. Started by anyone else (a player's account, as the launcher runs),
    // the workers stay that account's, which may write only its own folders: every file nginx
    // writes (its pid, its log and the temporary folders it makes at its start, which by default
    // lie in a folder only root may write) lies in the work folder.
    if (::geteuid() == 0) conf << "user root;\n";
    conf << "worker_processes 2;\n"
            "pid "
         << (work_ / "nginx.pid").string() << ";\nerror_log " << (work_ / "logs/error.log").string()
         << " warn;\n"
            "events { worker_connections 256; }\n"
            "http {\n"
            "  access_log off;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      conf << "  " << temp << "_temp_path " << (work_ / "temp" / temp).string() << ";\n";
    }
    conf << "  sendfile on;\n"
            "  keepalive_requests 100000;\n"
            "  default_type application/octet-stream;\n"
            "  server {\n"
            "    listen 127.0.0.1:"
         << port_ << " ssl;\n    ssl_certificate " << certificate().string() << ";\n    ssl_certificate_key "
         << (work_ / "key.pem").string() << ";\n    root " << root.string()
         << ";\n"
            "  }\n"
            "}\n";
    conf.close();
    const auto nginx = platform::find_program("nginx");
    const fs::path program = nginx ? *nginx : fs::path("/usr/sbin/nginx");
    auto child = platform::spawn_process({.program = program,
                                          .args = {"-p", work_.string(), "-c", (work_ / "nginx.conf").string(), "-e",
                                                   (work_ / "logs/error.log").string(), "-g", "daemon off;"},
                                          .output = platform::OutputStreams::Discard});
    if (!child) throw std::runtime_error("nginx didn't start: " + child.error().message());
    process_ = std::move(*child);
    wait_until_listening();
  }
  ~Nginx() {
    ::kill(process_.pid(), SIGQUIT);
    (void)process_.wait();
  }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  [[nodiscard]] std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  [[nodiscard]] fs::path certificate() const { return work_ / "cert.pem"; }

 private:
  static std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
  }

  void wait_until_listening() const {
    const auto deadline = Steady::now() + std::chrono::seconds(10);
    while (Steady::now() < deadline) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(port_);
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("nginx isn't answering; see " + (work_ / "logs/error.log").string());
  }

  fs::path work_;
  std::uint16_t port_ = 0;
  platform::Process process_;
};

// aria2c fetching what `input` lists into `out` from `nginx`, with as many connections as the
// launcher's `workers`, one each, the same bearer token, nothing preallocated.
inline void run_aria2c(const Nginx& nginx, const fs::path& input, const fs::path& out, std::uint64_t workers) {
  run_program("aria2c",
              {"--input-file=" + input.string(), "--dir=" + out.string(),
               "--max-concurrent-downloads=" + std::to_string(workers), "--max-connection-per-server=1", "--split=1",
               "--ca-certificate=" + nginx.certificate().string(), "--header=Authorization: Bearer bench-token",
               "--file-allocation=none", "--allow-overwrite=true", "--auto-file-renaming=false", "--quiet=true"});
}

// The launcher's install run (or, in `mode` verify, VERIFY FILES) of the list at `list_url` into
// `install_dir`, with `workers` download workers and the speed limit `limiter`, trusting lists signed
// by `trusted_keys`. Returns how it ended.
inline InstallOutcome install_build(const std::string& list_url, const fs::path& install_dir, std::uint64_t workers,
                                    SpeedLimiter& limiter, InstallMode mode = InstallMode::Install,
                                    std::vector<Ed25519PublicKey> trusted_keys = built_in_trusted_keys()) {
  using namespace std::chrono_literals;
  std::atomic<bool> cancel{false};
  std::atomic<bool> pause{false};
  std::atomic<bool> recheck{false};
  Guarded<JobProgress> job;
  Platform platform = new_platform();
  platform.download_workers = workers;
  const InstallRequest request{
      .manifest_url = list_url,
      .signature_url = list_url + ".sig",
      .agent = build_http_agent(LoopbackHttp::Refused, 10s, 20s, IpFamily::Any),
      .trust = SigningTrust{.trusted_keys = std::move(trusted_keys)},
      .platform = platform,
      .install_dir = install_dir,
      .expected_channel = std::nullopt,
      .token_source = []() -> std::expected<DownloadToken, RenewalError> {
        return DownloadToken{.token = "bench-token"};
      },
      .game_running = [] { return false; },
      .controls = InstallControls{.limiter = limiter, .cancel = cancel, .pause = pause, .recheck = recheck},
      .job = job,
  };
  return run_install(request, mode);
}

// Bytes this process has handed to write() so far, and bytes it caused to reach the storage
// layer (from /proc/self/io; 0 where the kernel doesn't count them).
struct WriteCounts {
  std::uint64_t written = 0;  // wchar
  std::uint64_t stored = 0;   // write_bytes
};

inline WriteCounts write_counts() {
  WriteCounts out;
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") out.written = value;
    if (key == "write_bytes:") out.stored = value;
  }
  return out;
}

}  // namespace vantor::bench
