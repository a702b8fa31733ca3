/*
 * Runs a body on a thread of a requested stack size and checks, from inside that thread, what it
 * really got. The second test asks for a size the system refuses, and expects an error with the
 * body not run.
 */
#include "platform/sized_thread.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <thread>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"

namespace platform {
namespace {

std::size_t own_stack_size() {
#ifdef _WIN32
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  return high - low;
#else
  std::size_t stack = 0;
  pthread_attr_t attributes;
  // Reads the running thread's actual attributes, not the defaults; they must be destroyed after
  // use.
  pthread_getattr_np(pthread_self(), &attributes);
  pthread_attr_getstacksize(&attributes, &stack);
  pthread_attr_destroy(&attributes);
  return stack;
#endif
}

TEST(SizedThreadTest, BodyRunsOnAThreadWithTheGivenStack) {
  constexpr std::size_t kStack = std::size_t{8} << 20;
  std::size_t stack = 0;
  std::thread::id runner;
  // The body writes to locals by reference and they are read right after, so the call must return
  // only once the body has ended.
  QN_ASSERT_OK(run_on_sized_thread(kStack, [&] {
    runner = std::this_thread::get_id();
    stack = own_stack_size();
  }));
  EXPECT_NE(runner, std::this_thread::get_id());
  EXPECT_GE(stack, kStack);
}

TEST(SizedThreadTest, StackThatCannotBeMadeRunsNothing) {
  bool ran = false;
#ifdef _WIN32
  // Windows rounds a small stack up; an address space too small for the
  // reservation refuses the thread.
  constexpr std::size_t kUnmakeable = std::size_t{1} << 47;
#else
  // One byte is below the smallest stack that pthreads accepts.
  constexpr std::size_t kUnmakeable = 1;
#endif
  Status status = run_on_sized_thread(kUnmakeable, [&] { ran = true; });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "failed to start a thread");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace platform
