/*
 * Tests the runtime from the outside: pool sizes, thread names, how values and exceptions travel
 * back from tasks and blocking jobs, and how tasks end when they are aborted, dropped or shut
 * down. Many test bodies are coroutines run through block_on, with their shared state in locals of
 * the test function. Tasks capture those locals by reference, so they have to finish or be
 * cancelled before the locals go away. State that several threads touch is atomic or guarded by a
 * mutex.
 */
#include "runtime/runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "brookwend/thread_name.hpp"
#include "error/testing/result_assertions.hpp"
#include "error/testing/result_matchers.hpp"
#include "runtime/async_handler.hpp"
#include "runtime/failure_sink.hpp"
#include "runtime/testing/coroutine_asserts.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/testing/test_runtime.hpp"
#include "runtime/thread_name.hpp"
#include "runtime/time.hpp"

namespace runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::make_runtime;
using testing::UnwindFlag;
using boost::asio::experimental::awaitable_operators::operator||;

TEST(RuntimeTest, WorkerCountFollowsProcessorsUpToFour) {
  struct Case {
    std::optional<unsigned> processors;
    unsigned workers;
  };
  // The count is held between 1 and 4: 16 processors give 4 workers, while an unknown count and 0
  // both give 1, so neither leaves the runtime without a worker.
  for (auto [processors, workers] :
       {Case{1, 1}, Case{2, 2}, Case{4, 4}, Case{16, 4}, Case{std::nullopt, 1}, Case{0, 1}}) {
    EXPECT_EQ(worker_threads_for(processors), workers);
  }
  auto rt = make_runtime(16);
  EXPECT_EQ(rt.worker_threads(), 4u);
  // The blocking limit follows the workers, not the processors: 16 processors give 4 workers and 8
  // blocking threads, and 1 processor gives 1 and 2.
  EXPECT_EQ(rt.max_blocking_threads(), 8u);
  auto single = make_runtime(1);
  EXPECT_EQ(single.worker_threads(), 1u);
  EXPECT_EQ(single.max_blocking_threads(), 2u);
}

TEST(RuntimeTest, BlockOnReturnsValueAndRethrows) {
  auto rt = make_runtime(2);
  auto handle = rt.handle();
  EXPECT_EQ(handle.block_on([]() -> Task<int> {
    co_await sleep(1ms);
    co_return 42;
  }()),
            42);
  EXPECT_THROW(handle.block_on([]() -> Task<void> {
    co_await yield_now();
    throw std::runtime_error("boom");
  }()),
               std::runtime_error);
}

TEST(RuntimeTest, TasksRunOnNamedWorkerThreads) {
  auto rt = make_runtime(2);
  std::string name = rt.handle().block_on([]() -> Task<std::string> { co_return current_thread_name(); }());
  EXPECT_THAT(name, ::testing::StartsWith("tarnwell-runtime-"));
  // The calling thread has no runtime name, so the name above can only come from a worker:
  // block_on waits here while the task runs there.
  EXPECT_EQ(current_thread_name(), "");
}

TEST(RuntimeTest, LogLinesShowTheFullRuntimeThreadName) {
  auto rt = make_runtime(1);
  auto [runtime_name, log_name] = rt.handle().block_on([]() -> Task<std::pair<std::string, std::string>> {
    co_return std::pair{current_thread_name(), std::string(brookwend::current_thread_name())};
  }());
  // Linux keeps at most 15 characters of a thread name, and "tarnwell-runtime-0" already has 18. A
  // log name read back from the system would be cut short and fail the next check.
  EXPECT_GT(runtime_name.size(), 15u);
  EXPECT_EQ(log_name, runtime_name);
}

// The counter is process-wide, so the numbering from zero is checked in a
// fresh process.
TEST(RuntimeDeathTest, ThreadNamesCountFromZeroAcrossWorkersAndBlockingThreads) {
  // This style runs the test binary again for the child, so threads started by earlier tests have
  // not advanced the counter there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto rt = make_runtime(2);
        auto handle = rt.handle();
        std::set<std::string> workers;
        for (int i = 0; i < 50; ++i) {
          // Which worker takes a task is not fixed; fifty rounds give both a chance to appear, and
          // the set drops repeats.
          workers.insert(handle.block_on([]() -> Task<std::string> { co_return current_thread_name(); }()));
        }
        std::string blocking = handle.block_on(handle.spawn_blocking([] { return current_thread_name(); }));
        bool ok = blocking == "tarnwell-runtime-2" &&
                  std::includes(std::set<std::string>{"tarnwell-runtime-0", "tarnwell-runtime-1"}.begin(),
                                std::set<std::string>{"tarnwell-runtime-0", "tarnwell-runtime-1"}.end(),
                                workers.begin(), workers.end());
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RuntimeTest, NewThreadsTakeTheNextNumberOfTheSharedCounter) {
  auto first = make_runtime(1);
  auto second = make_runtime(1);
  // Searches from the back because the prefix contains a dash too: "tarnwell-runtime-12" gives 12.
  auto number = [](const std::string& name) { return std::stoul(name.substr(name.rfind('-') + 1)); };
  auto worker_of = [&](Runtime& rt) {
    return number(rt.handle().block_on([]() -> Task<std::string> { co_return current_thread_name(); }()));
  };
  auto first_worker = worker_of(first);
  // Each runtime has a single worker. If the first one's is number 7, the second one's must be 8
  // and its blocking thread 9, which holds only if both runtimes draw from one counter.
  EXPECT_EQ(worker_of(second), first_worker + 1);
  auto blocking =
      number(second.handle().block_on(second.handle().spawn_blocking([] { return current_thread_name(); })));
  EXPECT_EQ(blocking, first_worker + 2);
}

TEST(RuntimeTest, BlockingPoolIsSeparateFromWorkers) {
  // One worker: if the blocking job ran on it, the task that releases the
  // job could never run.
  auto rt = make_runtime(1);
  auto handle = rt.handle();
  std::promise<void> release;
  auto released = release.get_future();
  std::string worker;
  auto job_thread = handle.block_on([&]() -> Task<std::string> {
    worker = current_thread_name();
    // The job gets a task of its own so that this coroutine can go on and release it. Awaiting the
    // job directly would never end, because set_value comes after it.
    auto waiting = spawn_owned(spawn_blocking([&] {
      released.wait();
      return current_thread_name();
    }));
    co_await sleep(5ms);
    release.set_value();
    auto name = co_await waiting.join();
    co_return name.value();
  }());
  EXPECT_THAT(job_thread, ::testing::StartsWith("tarnwell-runtime-"));
  EXPECT_NE(job_thread, worker);
}

TEST(RuntimeTest, BlockingPoolStaysWithinItsLimit) {
  auto rt = make_runtime(1);  // at most 2 blocking threads
  auto handle = rt.handle();
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::mutex names_mutex;
  std::set<std::string> names;
  auto job = [&] {
    int now = ++running;
    int seen = peak.load();
    // Raises peak to now unless it is already as high. A failed exchange reloads seen with the
    // current peak, so the loop tries again only while now is still larger: with now 2 and peak 1
    // it stores 2, and a job with now 1 then skips the loop.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    // Holds the thread so that jobs overlap; with instant jobs one thread might do them all and
    // the peak would stay at 1.
    std::this_thread::sleep_for(20ms);
    --running;
    std::lock_guard lock(names_mutex);
    names.insert(current_thread_name());
  };
  handle.block_on([&]() -> Task<void> {
    std::vector<TaskHandle<void>> jobs;
    for (int i = 0; i < 5; ++i) jobs.push_back(spawn_owned(spawn_blocking(job)));
    for (auto& j : jobs) QN_EXPECT_OK((co_await j.join()));
  }());
  // Checks both directions: 3 would break the limit, and 1 would mean the second thread was never
  // used.
  EXPECT_EQ(peak.load(), 2);
  EXPECT_EQ(names.size(), 2u);
}

TEST(RuntimeTest, BlockingJobExceptionReachesTheCaller) {
  auto rt = make_runtime(1);
  // The int return type is spelled out because a body that only throws would be deduced as void.
  EXPECT_THROW(rt.handle().block_on(rt.handle().spawn_blocking([]() -> int { throw std::runtime_error("disk"); })),
               std::runtime_error);
}

class FailureSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_failure_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  // The installed sink captures this, so it must be cleared before the fixture is destroyed.
  void TearDown() override { set_failure_sink(nullptr); }
  // Returns a copy made under the lock, so a test can inspect it while a worker reports another
  // line.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(FailureSinkTest, DetachedTaskFailureIsReportedAndOthersGoOn) {
  auto rt = make_runtime(2);
  auto handle = rt.handle();
  handle.spawn([]() -> Task<void> {
    co_await yield_now();
    throw std::runtime_error("boom");
  });
  // A detached task leaves no handle to join, so the test polls for its line.
  handle.block_on([&]() -> Task<void> { co_await eventually([&] { return !lines().empty(); }); }());
  EXPECT_THAT(lines(), ::testing::ElementsAre("task failed: boom"));
  EXPECT_EQ(handle.block_on([]() -> Task<int> { co_return 7; }()), 7);
}

TEST_F(FailureSinkTest, CancelledTasksAreNotReported) {
  std::atomic<bool> unwound{false};
  {
    auto rt = make_runtime(2);
    rt.handle().spawn([&]() -> Task<void> {
      UnwindFlag flag{&unwound};
      co_await sleep(10s);
    });
    // Lets the task reach its sleep with the flag built. A task cancelled before it starts would
    // never build the flag, and unwound would stay false.
    rt.handle().block_on(sleep(5ms));
  }
  EXPECT_TRUE(unwound.load());
  EXPECT_TRUE(lines().empty());
}

TEST_F(FailureSinkTest, TaskCancelledWhileWaitingOnEitherOfTwoEndsAsCancelled) {
  // Both halves of `a || b` unwind on the cancel; the pair reports that as
  // one exception wrapping the first.
  auto rt = make_runtime(2);
  auto handle = rt.handle();
  handle.block_on([&]() -> Task<void> {
    auto waiting = spawn_owned([]() -> Task<void> {
      auto first = sleep(10s);
      auto second = sleep(20s);
      co_await (std::move(first) || std::move(second));
    });
    co_await sleep(5ms);
    waiting.abort();
    auto result = co_await waiting.join();
    CO_ASSERT_FALSE(result.ok());
    EXPECT_THAT(result, error_testing::FailsWith<Cancelled>()) << result.error().chain();
  }());
  // The same wait, now detached and ended by shutdown. With no joiner to receive the wrapped
  // exception, it would land in the sink if it were taken for a failure.
  handle.spawn([]() -> Task<void> {
    auto first = sleep(10s);
    auto second = sleep(20s);
    co_await (std::move(first) || std::move(second));
  });
  handle.block_on(sleep(5ms));
  rt.shutdown();
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(lines().empty()) << lines().front();
}

TEST(RuntimeTest, ShutdownCancelsRunningTasksPromptly) {
  std::atomic<bool> unwound{false};
  auto started = std::chrono::steady_clock::now();
  {
    auto rt = make_runtime(2);
    auto task = rt.handle().spawn_owned([&]() -> Task<void> {
      UnwindFlag flag{&unwound};
      co_await sleep(10s);
    });
    // Without this, the handle's own destructor would cancel the task at the end of the block,
    // before the runtime is torn down.
    task.detach();
    rt.handle().block_on(sleep(5ms));
  }
  EXPECT_TRUE(unwound.load());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(RuntimeTest, DroppingTaskHandleCancelsTheTask) {
  auto rt = make_runtime(2);
  std::atomic<bool> unwound{false};
  std::atomic<bool> finished{false};
  rt.handle().block_on([&]() -> Task<void> {
    {
      auto task = spawn_owned([&]() -> Task<void> {
        UnwindFlag flag{&unwound};
        co_await sleep(10s);
        finished = true;
      });
      co_await sleep(2ms);
    }
    // Dropping the handle need not wait for the task to unwind, so the flag is polled.
    co_await eventually([&] { return unwound.load(); });
  }());
  EXPECT_FALSE(finished.load());
}

TEST(RuntimeTest, JoinGivesValueOrCancellation) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    auto quick = spawn_owned([]() -> Task<int> { co_return 5; });
    auto value = co_await quick.join();
    CO_ASSERT_OK(value);
    EXPECT_EQ(*value, 5);

    auto slow = spawn_owned([]() -> Task<int> {
      co_await sleep(10s);
      co_return 1;
    });
    // The task may or may not have started by now; join must report Cancelled either way.
    slow.abort();
    auto stopped = co_await slow.join();
    CO_ASSERT_FALSE(stopped.ok());
    EXPECT_THAT(stopped, error_testing::FailsWith<Cancelled>());

    auto failing = spawn_owned([]() -> Task<void> {
      co_await yield_now();
      throw std::runtime_error("bad");
    });
    auto failed = co_await failing.join();
    CO_ASSERT_FALSE(failed.ok());
    // Unlike block_on, join does not rethrow: the exception comes back as an error whose chain
    // puts "task failed: " before its text.
    EXPECT_EQ(failed.error().chain(), "task failed: bad");
  }());
}

TEST(RuntimeTest, TaskCancelledBeforeItStartsNeverRuns) {
  // One worker makes the outcome certain: it is busy with the test coroutine, which does not
  // suspend between spawning and aborting, so the task has no chance to run.
  auto rt = make_runtime(1);
  std::atomic<bool> ran{false};
  rt.handle().block_on([&]() -> Task<void> {
    auto task = spawn_owned([&]() -> Task<void> {
      ran = true;
      co_return;
    });
    task.abort();
    auto result = co_await task.join();
    EXPECT_THAT(result, error_testing::FailsWith<Cancelled>());
  }());
  EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace runtime

namespace runtime {
namespace {

using namespace std::chrono_literals;

TEST(RuntimeTest, YieldNowLetsAnotherTaskRunOnTheSameWorker) {
  auto rt = testing::make_runtime(1);
  std::atomic<bool> other_ran{false};
  int turns = 0;
  rt.handle().block_on([&]() -> Task<void> {
    spawn([&]() -> Task<void> {
      other_ran = true;
      co_return;
    });
    // The spawned task needs the only worker, so it can run only when this loop yields. The bound
    // of 1000 turns a yield that never gives way into a failure instead of a hang.
    while (!other_ran && turns < 1000) {
      ++turns;
      co_await yield_now();
    }
  });
  EXPECT_TRUE(other_ran.load());
  EXPECT_LT(turns, 1000);
}

TEST(AsyncHandlerTest, SpawnsDetachedOnTheGlobalRuntimeAndKeepsTheCallableAlive) {
  auto rt = testing::make_runtime(2);
  // async_handler::spawn is given no runtime, so one has to be registered before the call.
  RuntimeHandle::set_global(rt.handle());
  std::promise<std::string> done;
  auto result = done.get_future();
  {
    // This pointer is gone when the block closes. After its sleep the coroutine still reads text
    // through the closure, so the spawner has to keep the callable alive until the task ends.
    auto text = std::make_shared<std::string>("kept");
    async_handler::spawn([text, &done]() -> Task<void> {
      co_await sleep(2ms);
      // Keeps the 17 characters of "tarnwell-runtime-" and drops the number, which depends on how
      // many threads earlier tests started.
      done.set_value(*text + " on " + current_thread_name().substr(0, 17));
    });
  }
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(result.get(), "kept on tarnwell-runtime-");
}

}  // namespace
}  // namespace runtime
