#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "error/testing/result_assertions.hpp"
#include "runtime/runtime.hpp"
#include "utils/testing/temp_home.hpp"

namespace startup::testing {

// A temporary home and a runtime for one test.
class StartupTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    auto built = runtime::Runtime::build(runtime::RuntimeOptions{2});
    QN_ASSERT_OK(built);
    rt.emplace(std::move(built).value());
  }
  void TearDown() override {
    rt.reset();
    TempHomeTest::TearDown();
  }

  template <class F>
  auto run(F make_task) {
    return rt->handle().block_on(std::move(make_task));
  }

  std::optional<runtime::Runtime> rt;
};

}  // namespace startup::testing
