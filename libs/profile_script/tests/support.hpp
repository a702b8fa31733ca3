#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/environment.hpp"
#include "error/testing/result_assertions.hpp"
#include "logging/logger.hpp"
#include "profile_script/json_value.hpp"
#include "profile_script/runner.hpp"
#include "yaml/reader.hpp"
#include "yaml/writer.hpp"

namespace profile_script::testing {

inline yaml::Mapping mapping_of(std::string_view text) {
  auto parsed = yaml::parse(text);
  QN_EXPECT_OK(parsed) << text;
  if (!parsed.ok() || !parsed->is_mapping()) return {};
  return std::move(parsed->as_mapping());
}

inline std::string yaml_text(const yaml::Mapping& mapping) {
  auto text = yaml::emit(yaml::YamlValue(mapping));
  QN_EXPECT_OK(text);
  return text.ok() ? *text : std::string();
}

inline JsonValue tree_of(std::string_view yaml) {
  auto tree = JsonValue::from_mapping(mapping_of(yaml));
  QN_EXPECT_OK(tree);
  return tree.ok() ? std::move(*tree) : JsonValue();
}

// One run on this thread with the configuration written as YAML.
inline ScriptRunOutput run(std::string_view script, std::string_view config = "{}", std::string_view name = "Work",
                           const ScriptLimits& limits = {}) {
  return execute_script(script, tree_of(config), name, limits);
}

// The engine module's file name as the build names it.
#ifdef _WIN32
inline constexpr std::string_view kEngineModuleFile = "libquenor-script.dll";
#else
inline constexpr std::string_view kEngineModuleFile = "libquenor-script.so";
#endif

// Whether a module whose file name holds `name` is loaded into this process.
inline bool mapped(std::string_view name) {
#ifdef _WIN32
  return ::GetModuleHandleA(std::string(name).c_str()) != nullptr;
#else
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
#endif
}

// The application log of this test process, in a temporary folder; the
// logger can be installed once per process.
class AppLog {
 public:
  static AppLog& get() {
    static AppLog log;
    return log;
  }

  // The lines written since the last call, without their time stamps.
  std::vector<std::string> take_lines() {
    logging::flush(logging::global());
    std::ifstream in(dir_ / "latest.log", std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    std::size_t index = 0;
    while (std::getline(in, line)) {
      if (index++ < seen_) continue;
      lines.push_back(line.size() > 26 ? line.substr(26) : line);
    }
    seen_ = index;
    return lines;
  }

 private:
  AppLog() {
    platform::unset_environment_variable("QUENOR_LOG");
    dir_ = std::filesystem::temp_directory_path() / ("profile-script-log-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
    logging::LoggerConfig config;
    config.app_dir = dir_;
    config.sidecar_dir = dir_ / "sidecar";
    QN_EXPECT_OK(logging::init(logging::global(), config));
  }
  ~AppLog() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path dir_;
  std::size_t seen_ = 0;
};

}  // namespace profile_script::testing
