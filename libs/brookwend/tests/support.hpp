#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brookwend/clock.hpp"

namespace brookwend::testing {

// Sets or removes a variable of the test's own environment, as getenv and
// the C library's time zone then read it. These tests sit below the
// platform layer, so they reach the two C libraries' calls themselves.
inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}
inline void unset_env(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");  // an empty value removes it there
#else
  unsetenv(name);
#endif
}

// A descriptor of the null device, open for writing.
inline int open_null_device() {
#ifdef _WIN32
  return ::open("NUL", O_WRONLY);
#else
  return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
#endif
}

// Local time is UTC in these tests so expected time stamps are literal.
inline void use_utc() {
  set_env("TZ", "UTC");
  tzset();
}

inline TimePoint at(int year, int month, int day, int h, int m, int s, int ms) {
  using namespace std::chrono;
  auto days = sys_days(std::chrono::year(year) / month / day);
  return TimePoint(duration_cast<system_clock::duration>(days.time_since_epoch() + hours(h) + minutes(m) + seconds(s) +
                                                         milliseconds(ms)));
}

class FixedClock final : public Clock {
 public:
  explicit FixedClock(TimePoint t)
      : micros_(std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count()) {}
  TimePoint now() const override { return TimePoint(std::chrono::microseconds(micros_.load())); }
  void set(TimePoint t) {
    micros_ = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  }
  void advance(std::chrono::microseconds d) { micros_ += d.count(); }

 private:
  std::atomic<std::int64_t> micros_;
};

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("brookwend-test-" + std::to_string(rd()) + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

inline std::vector<std::string> file_names(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Bytes as written: Windows would turn each "\n" into "\r\n" by default.
#ifdef _WIN32
inline constexpr int kBinaryWrite = O_CREAT | O_WRONLY | O_TRUNC | O_BINARY;
#else
inline constexpr int kBinaryWrite = O_CREAT | O_WRONLY | O_TRUNC;
#endif

// A file standing in for standard output.
class CapturedOutput {
 public:
  CapturedOutput() : path_(dir_.path() / "out") { fd_ = ::open(path_.string().c_str(), kBinaryWrite, 0600); }
  ~CapturedOutput() { ::close(fd_); }
  int fd() const { return fd_; }
  std::string text() const { return read_file(path_); }

 private:
  TempDir dir_;
  std::filesystem::path path_;
  int fd_;
};

}  // namespace brookwend::testing
