/*
 * Checks that a TaskMark is seen by the body run under it and by the steps that body awaits, but
 * not by code before or after it, by a task it spawns, or under another tag. The first test
 * records each observation as a "0" or "1" in a string, so the order of the appends is part of the
 * expected result. The others cover nested runs, values passed out through run, and cancellation
 * passed in.
 */
#include "runtime/task_mark.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "error/result.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/testing/test_runtime.hpp"
#include "runtime/time.hpp"
#include "runtime/timeout.hpp"

namespace runtime {
namespace {

using namespace std::chrono_literals;
using testing::make_runtime;

// Empty types that serve only as keys: each tag names a separate mark.
struct QuietTag {};
using Quiet = TaskMark<QuietTag>;
struct OtherTag {};

// What a nested step sees after it has been suspended a few times.
Task<bool> seen_after_suspending() {
  // Three ways to suspend: a timer, a yield and a job on another thread. The task may resume on a
  // different worker, so a mark tied to the thread instead of the task would get lost.
  co_await sleep(1ms);
  co_await yield_now();
  auto value = co_await spawn_blocking([] { return 1; });
  (void)value;
  co_return co_await Quiet::is_set();
}

TEST(TaskMarkTest, TheBodyAndItsStepsSeeTheMarkAndNothingElseDoes) {
  auto rt = make_runtime(4);
  auto seen = rt.handle().block_on([]() -> Task<std::string> {
    std::string out;
    const bool before = co_await Quiet::is_set();
    out += before ? "1" : "0";
    auto [sender, receiver] = oneshot::channel<bool>();
    auto body = [](oneshot::Sender<bool> sender) -> Task<std::string> {
      std::string inner;
      const bool in_body = co_await seen_after_suspending();
      inner += in_body ? "1" : "0";
      auto raced = co_await timeout(5s, seen_after_suspending());
      inner += raced.ok() && *raced ? "1" : "0";
      const bool other = co_await TaskMark<OtherTag>::is_set();
      inner += other ? "1" : "0";
      // A task spawned on the runtime is a task of its own.
      spawn([sender = std::move(sender)]() mutable -> Task<void> {
        bool marked = co_await Quiet::is_set();
        (void)std::move(sender).send(marked);
      });
      co_return inner;
    };
    out += co_await Quiet::run(body(std::move(sender)));
    auto spawned = co_await receiver.receive();
    out += spawned.ok() && *spawned ? "1" : "0";
    const bool after = co_await Quiet::is_set();
    out += after ? "1" : "0";
    // Suspends again after the run, in case a worker still carries the mark left by the body.
    const bool after_suspending = co_await seen_after_suspending();
    out += after_suspending ? "1" : "0";
    co_return out;
  });
  // before, body, body after a timeout's race, another mark, spawned, after, after suspending
  EXPECT_EQ(seen, "0110000");
}

TEST(TaskMarkTest, AMarkedBodyRunsNestedMarksInPlaceAndPassesItsValue) {
  auto rt = make_runtime(2);
  auto value = rt.handle().block_on([]() -> Task<Result<int>> {
    co_return co_await Quiet::run([]() -> Task<Result<int>> {
      // is_set() is itself the nested body, so this reads the mark from two runs deep.
      bool inner = co_await Quiet::run(Quiet::is_set());
      if (!inner) co_return Error("the nested body lost the mark");
      co_return 7;
    }());
  });
  ASSERT_TRUE(value.ok()) << value.error().chain();
  EXPECT_EQ(*value, 7);
}

TEST(TaskMarkTest, CancellingTheTaskCancelsItsMarkedBody) {
  auto rt = make_runtime(2);
  std::atomic<bool> unwound{false};
  auto raced = rt.handle().block_on([&unwound]() -> Task<Result<void>> {
    // The body sleeps far longer than the limit, so only a cancellation passed through run can set
    // the flag in time.
    co_return co_await timeout(50ms, Quiet::run([&unwound]() -> Task<void> {
                                 testing::UnwindFlag flag{&unwound};
                                 co_await sleep(20s);
                               }()));
  });
  ASSERT_FALSE(raced.ok());
  EXPECT_TRUE(raced.error().is<TimedOut>()) << raced.error().chain();
  EXPECT_TRUE(unwound.load());
}

}  // namespace
}  // namespace runtime
