// Peers and fixtures shared by the benchmarks: a scratch folder, peer programs run through the
// engine's child-process helper (output captured or dropped, input fed), a stopwatch, a count from
// the environment and a median.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/process.hpp"

namespace korvel::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// "load " and the contents of /proc/loadavg, for a row's label.
inline std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return "load " + line;
}

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The number in the environment variable `name`, `fallback` when it is unset or empty.
inline size_t env_count(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::stoul(v) : fallback;
}

// The median of `v` (0 when empty).
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A fresh folder under KORVEL_BENCH_DIR (default: the temporary folder), removed at the end.
class Scratch {
 public:
  explicit Scratch(std::string_view name) {
    const char* dir = std::getenv("KORVEL_BENCH_DIR");
    const fs::path base = dir ? fs::path(dir) : fs::temp_directory_path();
    std::string tmpl = (base / (std::string(name) + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create " + tmpl);
    root_ = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  fs::path operator/(std::string_view name) const { return root_ / name; }

 private:
  fs::path root_;
};

// Runs `program` with `args`, feeding `input` (when given) and returning its standard output
// (dropped unless `capture`); throws when it cannot start or fails.
inline std::string run_peer(const std::string& program, const std::vector<std::string>& args,
                            bool capture = false, const std::string* input = nullptr) {
  process::Options o;
  o.in = input ? process::Stdio::Pipe : process::Stdio::Null;
  o.out = capture ? process::Stdio::Pipe : process::Stdio::Null;
  o.err = process::Stdio::Null;
  auto child = process::spawn(program, args, o);
  if (!child) throw std::runtime_error("cannot start " + program + ": " + child.error().text());
  if (input) {
    process::Fd in = child->take_stdin();
    if (!process::write_all(in.get(), *input)) throw std::runtime_error(program + ": write failed");
  }
  std::string out;
  if (capture) {
    process::Fd fd = child->take_stdout();
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  auto st = child->wait();
  if (!st || !st->success()) throw std::runtime_error(program + " failed");
  return out;
}

}  // namespace korvel::bench
