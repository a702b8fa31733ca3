#include "platform/sized_thread.hpp"

#include <pthread.h>

#include <thread>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"

namespace platform {
namespace {

TEST(SizedThreadTest, BodyRunsOnAThreadWithTheGivenStack) {
  constexpr std::size_t kStack = std::size_t{8} << 20;
  std::size_t stack = 0;
  std::thread::id runner;
  QN_ASSERT_OK(run_on_sized_thread(kStack, [&] {
    runner = std::this_thread::get_id();
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  }));
  EXPECT_NE(runner, std::this_thread::get_id());
  EXPECT_GE(stack, kStack);
}

TEST(SizedThreadTest, StackTooSmallToMakeRunsNothing) {
  bool ran = false;
  Status status = run_on_sized_thread(1, [&] { ran = true; });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "failed to start a thread");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace platform
