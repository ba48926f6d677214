#pragma once

// What the benchmarks tell about the machine they ran on, printed beside their figures.

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vantor::bench {

// The machine's load average over the last minute, five and fifteen minutes.
inline std::string load_average() {
  std::string line;
  std::getline(std::ifstream("/proc/loadavg"), line);
  return line.substr(0, line.find(' ', line.find(' ', line.find(' ') + 1) + 1));
}

// `count` threads that keep a core each busy until the holder is dropped or `stop` is called: the
// busy machine the voice benchmarks measure beside a quiet one.
class BusyCores {
 public:
  explicit BusyCores(int count) {
    for (int i = 0; i < count; ++i) {
      spinners_.emplace_back([this] {
        volatile std::uint64_t n = 0;
        while (!stop_.load(std::memory_order_relaxed)) {
          n = n + 1;
        }
      });
    }
  }
  ~BusyCores() { stop(); }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

  void stop() {
    stop_ = true;
    spinners_.clear();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::jthread> spinners_;
};

}  // namespace vantor::bench
