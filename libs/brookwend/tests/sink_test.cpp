/*
 * Tests the log sink from end to end: lines offered to a layer pass through a bounded queue to a
 * writer thread, while a handle sends flush and reset requests to the same thread. The fixture's
 * line format runs through a gate, which lets a test stop the writer in the middle of a line and
 * so build up a full queue or a late answer without relying on timing. A test flushes before it
 * reads the file, since offering a line does not wait for it to be written.
 */
#include "brookwend/sink.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "brookwend/tests/support.hpp"
#include "error/testing/result_assertions.hpp"

namespace brookwend::sink {
namespace {

using brookwend::testing::read_file;

// A line format that can hold the writer thread inside a write.
class Gate {
 public:
  // No notification is needed, because closing cannot satisfy either of the two wait conditions.
  void close() {
    std::lock_guard lock(m_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard lock(m_);
      open_ = true;
    }
    // One condition variable serves both the held writer and the waiting test, so waking a single
    // waiter could pick the wrong one.
    cv_.notify_all();
  }
  void pass() {
    std::unique_lock lock(m_);
    // Counted before the wait, so that wait_until_held returns once the writer has arrived here.
    // With the gate open the count goes up and down again without blocking.
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    --waiting_;
  }
  void wait_until_held() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return waiting_ > 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = true;
  int waiting_ = 0;
};

class SinkTest : public ::testing::Test {
 protected:
  FileWriterSettings settings(std::uint64_t max_bytes = 1 << 20) {
    FileWriterSettings s;
    s.directory = dir_.path();
    s.max_bytes = max_bytes;
    // The format owns a share of the gate, so the gate lives as long as any settings that still
    // use it. The output has no time stamp, which keeps expected lines short.
    s.format = [gate = gate_](LineBuffer& out, Now&, const LogRecord& r) {
      gate->pass();
      fmt::format_to(std::back_inserter(out), "{} {}", upper_name(r.level), r.message);
    };
    return s;
  }
  std::vector<std::string> lines() { return brookwend::testing::lines_of(read_file(dir_.path() / "latest.log")); }

  brookwend::testing::TempDir dir_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  // Short limits for the tests in which a control call is meant to give up.
  Timing quick_{std::chrono::milliseconds(100), std::chrono::milliseconds(5)};
};

TEST_F(SinkTest, FlushConfirmsEveryEarlierLineIsInTheFile) {
  auto started = start(settings());
  QN_ASSERT_OK(started);
  for (int i = 0; i < 50; ++i) started->layer.offer_line(Level::Info, fmt::format("line {}", i), "app");
  ASSERT_TRUE(started->handle.flush());
  auto got = lines();
  ASSERT_EQ(got.size(), 50u);
  EXPECT_EQ(got.front(), "INFO line 0");
  EXPECT_EQ(got.back(), "INFO line 49");
}

TEST_F(SinkTest, FullQueueDropsLinesWithoutWaitingAndControlGivesUp) {
  auto started = start(settings(), quick_);
  QN_ASSERT_OK(started);
  gate_->close();
  started->layer.offer_line(Level::Info, "held", "app");
  // The held line must have left the queue before the filling starts; otherwise it would still
  // take a slot and one of the "queued" lines would be dropped.
  gate_->wait_until_held();
  for (std::size_t i = 0; i < kQueueCapacity; ++i) started->layer.offer_line(Level::Info, "queued", "app");
  EXPECT_EQ(started->layer.dropped(), 0u);
  started->layer.offer_line(Level::Info, "dropped", "app");
  EXPECT_EQ(started->layer.dropped(), 1u);
  // The queue has no room for a control request either, so flush returns false and reset fails
  // with its own message.
  EXPECT_FALSE(started->handle.flush());
  EXPECT_EQ(started->handle.reset(settings()).error().message(), "log writer channel unavailable for reset");
  gate_->open();
  ASSERT_TRUE(started->handle.flush());
  // The full queue plus the held line; the dropped one never reaches the file.
  EXPECT_EQ(lines().size(), kQueueCapacity + 1);
}

TEST_F(SinkTest, ResetAppliesToLinesAfterItOnly) {
  auto started = start(settings());
  QN_ASSERT_OK(started);
  started->layer.offer_line(Level::Info, "old settings", "app");
  brookwend::testing::TempDir other;
  FileWriterSettings moved = settings();
  moved.directory = other.path();
  // The request waits its turn behind the line offered before it, so that line still goes to the
  // old directory.
  QN_ASSERT_OK(started->handle.reset(moved));
  started->layer.offer_line(Level::Info, "new settings", "app");
  ASSERT_TRUE(started->handle.flush());
  EXPECT_EQ(lines(), std::vector<std::string>{"INFO old settings"});
  EXPECT_EQ(read_file(other.path() / "latest.log"), "INFO new settings\n");
}

TEST_F(SinkTest, FailedResetReportsTheWriterErrorAndKeepsLogging) {
  auto started = start(settings());
  QN_ASSERT_OK(started);
  std::ofstream(dir_.path() / "blocker") << "x";
  FileWriterSettings bad = settings();
  bad.directory = dir_.path() / "blocker";
  Status reset = started->handle.reset(bad);
  ASSERT_FALSE(reset.ok());
  EXPECT_TRUE(reset.error().message().starts_with("failed to open log file ")) << reset.error().message();
  started->layer.offer_line(Level::Warn, "still here", "app");
  ASSERT_TRUE(started->handle.flush());
  // The same file goes on receiving lines after the writer refused the new settings.
  EXPECT_EQ(lines(), std::vector<std::string>{"WARN still here"});
}

TEST_F(SinkTest, SlowResetAnswerTimesOutButStillTakesEffect) {
  auto started = start(settings(), quick_);
  QN_ASSERT_OK(started);
  gate_->close();
  started->layer.offer_line(Level::Info, "held", "app");
  gate_->wait_until_held();
  brookwend::testing::TempDir other;
  FileWriterSettings moved = settings();
  moved.directory = other.path();
  // Here the queue has room, so the request gets in and only the answer is late. That gives a
  // different error from the full queue, and the request stays pending.
  EXPECT_EQ(started->handle.reset(moved).error().message(), "timed out waiting for log writer reset");
  gate_->open();
  started->layer.offer_line(Level::Info, "after", "app");
  ASSERT_TRUE(started->handle.flush());
  // Once the gate opens, the writer handles the pending reset before "after", which therefore
  // lands in the new directory.
  EXPECT_EQ(read_file(other.path() / "latest.log"), "INFO after\n");
}

TEST_F(SinkTest, LinesAboveTheWritersLevelAreNotWritten) {
  FileWriterSettings s = settings();
  s.max_level = FilterLevel::Info;
  auto started = start(s);
  QN_ASSERT_OK(started);
  started->layer.offer_line(Level::Debug, "too chatty", "app");
  started->layer.offer_line(Level::Info, "", "app");
  ASSERT_TRUE(started->handle.flush());
  // Debug is filtered out, while an empty message still makes a line: the level and the space
  // after it.
  EXPECT_EQ(lines(), std::vector<std::string>{"INFO "});
}

TEST_F(SinkTest, LayerUsesTheBridgedTargetAndEmptyTextForEventsWithoutFields) {
  FileWriterSettings s = settings();
  s.format = [](LineBuffer& out, Now&, const LogRecord& r) {
    fmt::format_to(std::back_inserter(out), "{}|{}", r.target, r.message);
  };
  auto started = start(s);
  QN_ASSERT_OK(started);
  SinkLayer layer(started->layer);
  Metadata meta{"log event", "log", Level::Info, std::nullopt, std::nullopt, std::nullopt};
  const Field fields[] = {{"message", std::string_view("hi")}, {"log.target", std::string_view("app")}};
  layer.on_event(Event{meta, fields});
  layer.on_event(Event{meta, {}});
  ASSERT_TRUE(started->handle.flush());
  // The "log.target" field replaces the metadata target "log" in the first event. The second has
  // no fields, so it keeps "log" and gets an empty message.
  EXPECT_EQ(lines(), (std::vector<std::string>{"app|hi", "log|"}));
}

TEST_F(SinkTest, StartFailsWhenTheFileCannotBeOpened) {
  std::ofstream(dir_.path() / "blocker") << "x";
  FileWriterSettings s = settings();
  s.directory = dir_.path() / "blocker";
  // The file is opened as part of starting, so the failure comes back from this call and not from
  // a later flush.
  auto started = start(s);
  ASSERT_FALSE(started.ok());
  EXPECT_TRUE(started.error().message().starts_with("failed to open log file "));
}

}  // namespace
}  // namespace brookwend::sink
