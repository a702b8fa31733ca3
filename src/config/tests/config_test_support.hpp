#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error/testing/result_assertions.hpp"
#include "logging/testing/app_log.hpp"
#include "runtime/runtime.hpp"
#include "utils/testing/temp_home.hpp"

namespace config_testing {

// A data home in a temporary folder, the English interface language, a
// runtime, and the application log of the test binary.
class ConfigTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    keep_env("LANGUAGE", "en_US");
    std::filesystem::create_directories(home);
    auto built = runtime::Runtime::build(runtime::RuntimeOptions{2});
    QN_ASSERT_OK(built);
    rt.emplace(std::move(built).value());
    app_log.emplace();
  }
  void TearDown() override {
    rt.reset();
    TempHomeTest::TearDown();
  }

 public:
  using TempHomeTest::read_file;
  using TempHomeTest::write_file;

  template <class F>
  auto run(F make_task) {
    return rt->handle().block_on(std::move(make_task));
  }

  // The log lines written since the test began, without their time prefix,
  // such as "ERROR [Config] failed to read kestrin config: ...".
  std::vector<std::string> log_lines() const { return app_log->lines(); }

  std::vector<std::string> home_names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(home)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 protected:
  std::optional<runtime::Runtime> rt;
  std::optional<logging::testing::AppLog> app_log;
};

}  // namespace config_testing
