/*
 * Feeds spans and events to a trace recorder and compares the JSON it writes. A hand-moved clock
 * makes times and durations exact, and the process id is filled in at run time. A span becomes an
 * entry when it is closed, whereas an event is added at once, so the order of calls decides the
 * order in the file.
 */
#include "brookwend/trace_recorder.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "brookwend/tests/support.hpp"

namespace brookwend::chrome {
namespace {

using testing::at;

class TraceRecorderTest : public ::testing::Test {
 protected:
  std::string written() {
    recorder_.write_file();
    return testing::read_file(path_);
  }
  // The message field becomes the entry's name in the trace; "event name" would show up only if
  // that field were absent.
  void event(std::string_view message, Level level = Level::Info) {
    Metadata meta{"event name", "app", level, std::nullopt, std::nullopt, std::nullopt};
    const Field fields[] = {{"message", message}};
    recorder_.on_event(Event{meta, fields});
  }
  std::string pid() { return std::to_string(::getpid()); }

  testing::TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "trace.json";
  testing::FixedClock clock_{at(2025, 6, 1, 0, 0, 0, 0)};
  // Members are initialised in declaration order, so the path and the clock must stay above the
  // recorder built from them.
  TraceRecorder recorder_{path_, clock_};
  // The clock's starting time in microseconds since the epoch, the unit of the trace's "ts" and
  // "dur".
  const std::int64_t t0_ = 1748736000000000;
};

TEST_F(TraceRecorderTest, EmptyTrace) { EXPECT_EQ(written(), "{\"traceEvents\":[]}"); }

TEST_F(TraceRecorderTest, SpansAndEventsInTheOrderAdded) {
  recorder_.on_new_span(1, "ipc::request::handler", "mihomo_control");
  clock_.advance(std::chrono::microseconds(250));
  event("hello");
  Metadata bare{"bare event", "app", Level::Warn, std::nullopt, std::nullopt, std::nullopt};
  recorder_.on_event(Event{bare, {}});
  recorder_.on_close(1);
  recorder_.on_close(7);  // never started: ignored
  // The span opened first but is listed last, since it was added on closing. Its "ts" is still its
  // start, t0_, with a duration of 250, while both events carry t0_ + 250. Doubled braces are
  // literal ones for fmt.
  EXPECT_EQ(written(),
            fmt::format("{{\"traceEvents\":["
                        "{{\"ph\":\"i\",\"scope\":\"t\",\"name\":\"hello\",\"cat\":\"app\",\"level\":\"info\","
                        "\"ts\":{1},\"pid\":{0},\"tid\":1,\"args\":{{}}}},"
                        "{{\"ph\":\"i\",\"scope\":\"t\",\"name\":\"bare event\",\"cat\":\"app\",\"level\":\"warn\","
                        "\"ts\":{1},\"pid\":{0},\"tid\":1,\"args\":{{}}}},"
                        "{{\"ph\":\"X\",\"name\":\"ipc::request::handler\",\"cat\":\"mihomo_control\","
                        "\"ts\":{2},\"dur\":250,\"pid\":{0},\"tid\":1,\"args\":{{}}}}]}}",
                        pid(), t0_ + 250, t0_));
}

TEST_F(TraceRecorderTest, SpanKeepsTheCreatingThreadAndClockGoingBackGivesZero) {
  // Threads are numbered in the order the recorder first sees them; the join makes sure this one
  // comes first.
  std::thread([&] { event("other thread"); }).join();  // takes number 1
  recorder_.on_new_span(3, "span", "app");             // this thread: 2
  clock_.advance(std::chrono::microseconds(-10));
  // Closed from another thread and 10 microseconds before its start: the entry keeps thread 2 and
  // the original start, and the duration is 0 instead of -10.
  std::thread([&] { recorder_.on_close(3); }).join();
  std::string text = written();
  EXPECT_NE(text.find("\"ph\":\"X\",\"name\":\"span\",\"cat\":\"app\",\"ts\":" + std::to_string(t0_) +
                      ",\"dur\":0,\"pid\":" + pid() + ",\"tid\":2,"),
            std::string::npos)
      << text;
}

TEST_F(TraceRecorderTest, RecordedFieldsAreTheSpansArgsInTheOrderFirstSet) {
  recorder_.on_new_span(4, "perform_profile_update", "app");
  recorder_.on_record(4, "uid", "R1");
  recorder_.on_record(4, "strategy", "configured");
  // Setting a field again replaces its value but keeps its place, so "configured" disappears and
  // "strategy" stays after "uid".
  recorder_.on_record(4, "strategy", "cl\"ash");
  recorder_.on_record(9, "uid", "never opened");
  recorder_.on_close(4);
  recorder_.on_record(4, "uid", "after close");
  std::string text = written();
  // The two records for a span that is not open, number 9 and number 4 after its close, leave no
  // trace in the output.
  EXPECT_NE(text.find(R"("args":{"uid":"R1","strategy":"cl\"ash"}})"), std::string::npos) << text;
  EXPECT_EQ(text.find("never opened"), std::string::npos);
  EXPECT_EQ(text.find("after close"), std::string::npos);
}

TEST_F(TraceRecorderTest, NamesAreEscaped) {
  event("a\"b\\c\td\x01");
  // The tab has a short escape; byte 0x01 has none and takes the four-digit form.
  EXPECT_NE(written().find(R"("name":"a\"b\\c\td\u0001")"), std::string::npos);
}

TEST_F(TraceRecorderTest, EventsBeyondTheCapAreDroppedWithANote) {
  // The bound is inclusive, so exactly one event more than the cap is sent.
  for (std::size_t i = 0; i <= kEventCap; ++i) event("e");
  std::string text = written();
  std::size_t held = 0;
  // Each entry has one "ph" key, so counting the keys counts the entries.
  for (std::size_t at = text.find("\"ph\""); at != std::string::npos; at = text.find("\"ph\"", at + 1)) ++held;
  EXPECT_EQ(held, kEventCap);
  EXPECT_TRUE(text.ends_with("],\"metadata\":{\"note\":\"brookwend: event cap reached, trace truncated\"}}"));
}

TEST_F(TraceRecorderTest, FailedWriteIsReportedAndTheDataKept) {
  TraceRecorder lost(dir_.path() / "missing" / "trace.json", clock_);
  Metadata meta{"e", "app", Level::Info, std::nullopt, std::nullopt, std::nullopt};
  lost.on_event(Event{meta, {}});
  ::testing::internal::CaptureStderr();
  lost.write_file();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "brookwend: failed to write chrome trace to " + (dir_.path() / "missing" / "trace.json").string() +
                     ": No such file or directory\n");
  std::filesystem::create_directories(dir_.path() / "missing");
  // The second attempt succeeds with the same event, so a failed write must not clear what was
  // recorded.
  lost.write_file();
  EXPECT_NE(testing::read_file(dir_.path() / "missing" / "trace.json").find("\"name\":\"e\""), std::string::npos);
}

}  // namespace
}  // namespace brookwend::chrome
