#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "logging/logger.hpp"
#include "runtime/runtime.hpp"

namespace config_testing {

// A data home in a temporary folder ($XDG_DATA_HOME, the platform root), the
// English interface language, a runtime, and the application log of the test
// binary, installed once per process.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quenor-config-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    setenv("QUENOR_PLATFORM_ROOT", (root / "platform").c_str(), 1);
    setenv("LANGUAGE", "en_US", 1);
    home = root / "data" / "app.quenor.desktop";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    auto built = runtime::Runtime::build(runtime::RuntimeOptions{2});
    ASSERT_TRUE(built.ok());
    rt.emplace(std::move(built).value());
    log_start = all_log_lines().size();
  }
  void TearDown() override {
    rt.reset();
    std::error_code ec;
    std::filesystem::permissions(home, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root, ec);
  }

 public:
  template <class F>
  auto run(F make_task) {
    return rt->handle().block_on(std::move(make_task));
  }

  // The log lines written since the test began, without their time prefix,
  // such as "ERROR [Config] failed to read kestrin config: ...".
  std::vector<std::string> log_lines() const {
    auto lines = all_log_lines();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(std::min(log_start, lines.size())),
                                    lines.end());
  }

  static void write_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> home_names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(home)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 protected:
  static std::vector<std::string> all_log_lines() {
    static const std::filesystem::path dir = install_log();
    logging::flush(logging::global());
    std::ifstream in(dir / "latest.log", std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      if (line.size() > 26) out.push_back(line.substr(26));
    }
    return out;
  }

  std::filesystem::path root;
  std::filesystem::path home;
  std::optional<runtime::Runtime> rt;
  std::size_t log_start = 0;

 private:
  static std::filesystem::path install_log() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quenor-config-log-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    unsetenv("QUENOR_LOG");
    logging::LoggerConfig config;
    config.level = brookwend::FilterLevel::Debug;
    config.app_dir = pattern;
    config.sidecar_dir = std::filesystem::path(pattern) / "sidecar";
    if (!logging::init(logging::global(), config).ok()) std::abort();
    return pattern;
  }
};

}  // namespace config_testing
