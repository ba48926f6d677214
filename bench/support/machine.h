#pragma once

// What the benchmarks tell about the machine they ran on, printed beside their figures.

#include <fstream>
#include <string>

namespace vantor::bench {

// The machine's load average over the last minute, five and fifteen minutes.
inline std::string load_average() {
  std::string line;
  std::getline(std::ifstream("/proc/loadavg"), line);
  return line.substr(0, line.find(' ', line.find(' ', line.find(' ') + 1) + 1));
}

}  // namespace vantor::bench
