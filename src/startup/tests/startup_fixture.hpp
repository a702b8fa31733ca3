#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "runtime/runtime.hpp"

namespace startup::testing {

// A temporary home for one test: XDG_DATA_HOME, XDG_CONFIG_HOME and
// QUENOR_PLATFORM_ROOT point into it; `home` is the client's data home.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/qn-startup-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    keep("XDG_DATA_HOME", root / "data");
    keep("XDG_CONFIG_HOME", root / "config");
    keep("QUENOR_PLATFORM_ROOT", root / "platform");
    home = root / "data" / "app.quenor.desktop";
    auto built = runtime::Runtime::build(runtime::RuntimeOptions{2});
    ASSERT_TRUE(built.ok());
    rt.emplace(std::move(built).value());
  }
  void TearDown() override {
    rt.reset();
    for (auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  template <class F>
  auto run(F make_task) {
    return rt->handle().block_on(std::move(make_task));
  }

  static void write_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root;
  std::filesystem::path home;
  std::optional<runtime::Runtime> rt;

 private:
  void keep(const std::string& name, const std::filesystem::path& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace startup::testing
