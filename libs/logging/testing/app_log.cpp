/*
 * Gives tests the real application log as text. The first call installs the global pipeline in a
 * fresh folder; later calls flush it and read the files back. AppLog remembers a line count and
 * returns what lies beyond it.
 */
#include "logging/testing/app_log.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "brookwend/tests/support.hpp"
#include "logging/logger.hpp"

namespace logging::testing {
namespace {

// Each line opens with a time stamp of this width.
constexpr std::size_t kTimeStampWidth = 26;

// A folder of its own in the temporary folder, as mkdtemp makes one.
std::filesystem::path fresh_dir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto path = std::filesystem::temp_directory_path() / ("quenor-test-log-" + std::to_string(random()));
    std::error_code ec;
    // create_directory gives false for a name already taken as well as on an error, and either way
    // another name is tried.
    if (std::filesystem::create_directory(path, ec)) return path;
  }
  std::abort();
}

class InstalledLog {
 public:
  InstalledLog() {
    dir_ = fresh_dir();
    // A bare level name in this variable would override the Debug level set below.
    brookwend::testing::unset_env("QUENOR_LOG");
    LoggerConfig config;
    config.level = brookwend::FilterLevel::Debug;
    config.app_dir = dir_;
    config.sidecar_dir = dir_ / "sidecar";
    if (!init(global(), config).ok()) std::abort();
  }
  ~InstalledLog() {
    // With an error code, a failed removal at exit doesn't throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  InstalledLog(const InstalledLog&) = delete;
  InstalledLog& operator=(const InstalledLog&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

const InstalledLog& installed_log() {
  static const InstalledLog installed;
  return installed;
}

}  // namespace

std::vector<std::string> app_log_lines() {
  const InstalledLog& installed = installed_log();
  flush(global());
  std::ifstream in(installed.dir() / "latest.log", std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    // The stamp "[YYYY-MM-DD HH:MM:SS.mmm] " is 1 + 23 + 2 = 26 characters; a line no longer than
    // that is left out.
    if (line.size() > kTimeStampWidth) out.push_back(line.substr(kTimeStampWidth));
  }
  return out;
}

std::string app_trace_text() {
  // Calling installed_log() first ensures there is a pipeline to take the recorder.
  const std::filesystem::path path = installed_log().dir() / "trace.json";
  static const bool placed = [&path] {
    place_trace_recorder(global(), std::make_shared<brookwend::chrome::TraceRecorder>(path));
    return true;
  }();
  (void)placed;
  flush(global());
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> AppLog::lines() const {
  auto all = app_log_lines();
  // After a rotation latest.log can hold fewer lines than at the start: with start_ 40 and 10
  // lines, from becomes 10 and the result is empty.
  const auto from = static_cast<std::ptrdiff_t>(std::min(start_, all.size()));
  return std::vector<std::string>(all.begin() + from, all.end());
}

}  // namespace logging::testing
