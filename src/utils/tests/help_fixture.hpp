#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "error/testing/result_assertions.hpp"
#include "platform/tests/test_support.hpp"
#include "runtime/runtime.hpp"

// A temporary folder and a runtime to drive the file operations with.
class HelpFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace();
    dir = temp_->path();
    auto built = runtime::Runtime::build(runtime::RuntimeOptions{2});
    QN_ASSERT_OK(built);
    rt.emplace(std::move(built).value());
  }
  void TearDown() override {
    rt.reset();
    temp_.reset();
  }

 public:
  template <class F>
  auto run(F make_task) {
    return rt->handle().block_on(std::move(make_task));
  }

 protected:
  static void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

  std::filesystem::path dir;
  std::optional<runtime::Runtime> rt;

 private:
  std::optional<platform::testing::TempDir> temp_;
};
