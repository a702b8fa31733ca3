/*
 * Gives the profile tests a fresh home with a profiles folder and a runtime to run coroutines on.
 * Tests pass run a callable that makes a task and get the finished result back.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/profiles/profile_records.hpp"
#include "draft/draft.hpp"
#include "error/testing/result_assertions.hpp"
#include "runtime/runtime.hpp"
#include "utils/testing/temp_home.hpp"

// A temporary data home with its profiles folder, and a runtime.
class ProfilesHomeTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    std::filesystem::create_directories(home / "profiles");
    auto built = runtime::Runtime::build({.logical_processors = 2});
    QN_ASSERT_OK(built);
    rt.emplace(std::move(built).value());
  }
  void TearDown() override {
    // The runtime goes before the base class's TearDown, in reverse order of SetUp.
    rt.reset();
    TempHomeTest::TearDown();
  }

  template <class F>
  auto run(F make_task) {
    return rt->handle().block_on(std::move(make_task));
  }

  std::vector<std::string> profile_files() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(home / "profiles")) {
      out.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, so tests can compare lists only after sorting.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::optional<runtime::Runtime> rt;
};
