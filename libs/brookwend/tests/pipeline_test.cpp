/*
 * Drives whole pipelines from dispatch to their outputs: the console, the sink's log file and the
 * trace recorder's file. The fixture's helpers build a pipeline on a fixed clock and a captured
 * console, so that complete lines can be compared. Console text is checked straight after a
 * dispatch, while the files are read after a flush through the handle. The last test installs its
 * pipeline for the process instead, because a Span looks it up through installed().
 */
#include "brookwend/pipeline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "brookwend/span.hpp"
#include "brookwend/tests/support.hpp"
#include "error/testing/result_assertions.hpp"

namespace brookwend {
namespace {

using testing::at;

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_utc(); }

  // `level` is only the default: a bare level in `env_value` replaces it, and directives in it add
  // to it.
  Built make(std::optional<std::string> env_value, FilterLevel level = FilterLevel::Info) {
    Environment env;
    env.env_value = std::move(env_value);
    env.console_fd = out_.fd();
    // The environment holds a plain pointer, so the clock has to outlive the pipeline; as a
    // fixture member it outlives the locals of a test body.
    env.clock = &clock_;
    Options options;
    options.default_level = level;
    auto built = build(std::move(options), env);
    QN_EXPECT_OK(built);
    return std::move(built).value();
  }

  // With the sink writing into `dir`, its file writer's clock fixed at `file_time`.
  Result<Built> make_with_sink(const testing::TempDir& dir, TimePoint file_time) {
    FileWriterSettings s;
    s.directory = dir.path();
    // The sink gets a clock separate from the console's, which lets a test tell whether a file
    // line shows the time of the call or of the writer.
    s.clock = std::make_shared<testing::FixedClock>(file_time);
    Environment env;
    env.console_fd = out_.fd();
    env.clock = &clock_;
    return build(Options{}.with_sink(s), env);
  }

  // A record as the facade bridges it, with the bridge's own call site.
  static void bridged(Pipeline& p, Level level, std::string_view target, std::string_view message) {
    static const Metadata meta{"log event", "log", Level::Info, "brookwend::bridge", "bridge.cpp", 99};
    Metadata m = meta;
    m.level = level;
    m.target = target;
    const Field fields[] = {{"message", message},
                            {"log.target", target},
                            {"log.module_path", std::string_view("app_lib::core::manager")},
                            {"log.file", std::string_view("manager.cpp")},
                            {"log.line", std::uint64_t{42}}};
    p.dispatch(Event{m, fields});
  }

  testing::FixedClock clock_{at(2025, 6, 1, 14, 3, 7, 5)};
  testing::CapturedOutput out_;
};

TEST_F(PipelineTest, ConsoleShowsTheBridgedRecordsOwnSourcePosition) {
  Built b = make(std::nullopt);
  bridged(*b.pipeline, Level::Info, "app", "[Core] core started");
  EXPECT_EQ(out_.text(), "14:03:07.005 INFO  app_lib::core::manager:42 T{main} [Core] core started\n");
}

TEST_F(PipelineTest, EventWithoutFieldsEndsWithTheThreadPieceAndABlank) {
  Built b = make(std::nullopt);
  Metadata meta{"tick", "app", Level::Warn, "app_lib::timer", "timer.cpp", 7};
  b.pipeline->dispatch(Event{meta, {}});
  Metadata too_long{"x", "app", Level::Warn, std::nullopt, std::nullopt, std::nullopt};
  // 2^32 does not fit a line number, so the line counts as absent and prints as 0; the field does
  // not slip into the message either.
  const Field line[] = {{"log.line", std::uint64_t{4294967296}}};
  b.pipeline->dispatch(Event{too_long, line});
  EXPECT_EQ(out_.text(), "14:03:07.005 WARN  app_lib::timer:7 T{main} \n14:03:07.005 WARN  <unnamed>:0 T{main} \n");
}

TEST_F(PipelineTest, FilterDecidesForEveryLayer) {
  // Each hidden record fails for another reason: Debug is below the default Info, Warn is below
  // the directive's error, and webview is forced off even for Error.
  Built b = make("app::quiet=error");
  bridged(*b.pipeline, Level::Debug, "app", "hidden by the default");
  bridged(*b.pipeline, Level::Warn, "app::quiet", "hidden by the directive");
  bridged(*b.pipeline, Level::Error, "webview", "libraries stay silent");
  bridged(*b.pipeline, Level::Info, "app", "shown");
  EXPECT_EQ(out_.text(), "14:03:07.005 INFO  app_lib::core::manager:42 T{main} shown\n");
}

TEST_F(PipelineTest, BareLevelInTheVariableReplacesTheDefault) {
  // Blanks and case do not matter. The level is used up as the default, which is why no directives
  // remain.
  Built b = make(" Debug ", FilterLevel::Warn);
  EXPECT_TRUE(b.pipeline->enabled("app", Level::Debug));
  EXPECT_TRUE(b.handle.env_directives()->empty());
  // In a list the piece "info" is not a bare level and is skipped: the default stays Warn, so Info
  // is refused for app, while app::x follows its directive.
  Built list = make("info,app::x=trace", FilterLevel::Warn);
  EXPECT_FALSE(list.pipeline->enabled("app", Level::Info));
  EXPECT_TRUE(list.pipeline->enabled("app::x", Level::Trace));
}

TEST_F(PipelineTest, SetLevelKeepsTheEnvironmentDirectives) {
  Built b = make("app::core=trace");
  QN_ASSERT_OK(b.handle.set_level(FilterLevel::Debug));
  EXPECT_TRUE(b.pipeline->enabled("app", Level::Debug));
  EXPECT_TRUE(b.pipeline->enabled("app::core", Level::Trace));
  // Off replaces only the default. The directive for app::core survives it, whereas mihomo_control
  // follows the default and falls silent.
  QN_ASSERT_OK(b.handle.set_level(FilterLevel::Off));
  EXPECT_FALSE(b.pipeline->enabled("app", Level::Error));
  EXPECT_TRUE(b.pipeline->enabled("app::core", Level::Trace));
  EXPECT_FALSE(b.pipeline->enabled("mihomo_control", Level::Error));
}

TEST_F(PipelineTest, RejectedDirectivesAreReportedAgainAtEachLevelChange) {
  ::testing::internal::CaptureStderr();
  Built b = make("app=loud");
  QN_ASSERT_OK(b.handle.set_level(FilterLevel::Warn));
  std::string err = ::testing::internal::GetCapturedStderr();
  // One line comes from the build and one from set_level, which succeeds all the same and puts
  // Warn in force.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  EXPECT_TRUE(b.pipeline->enabled("app", Level::Warn));
  EXPECT_FALSE(b.pipeline->enabled("app", Level::Info));
}

TEST_F(PipelineTest, SetLevelFailsOnceThePipelineIsGone) {
  Built b = make(std::nullopt);
  // The copy is all that is left after the next two lines, which drop the pipeline and then the
  // rest of the Built. A handle alone therefore does not keep a pipeline alive.
  Handle handle = b.handle;
  b.pipeline.reset();
  b = Built{};
  Status s = handle.set_level(FilterLevel::Debug);
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().message().starts_with("failed to reload tracing filter: ")) << s.error().message();
}

TEST_F(PipelineTest, SinkReceivesFilteredLinesAndFlushWritesThem) {
  testing::TempDir dir;
  auto built = make_with_sink(dir, at(2025, 6, 1, 14, 3, 7, 5));
  QN_ASSERT_OK(built);
  bridged(*built->pipeline, Level::Debug, "app", "[Core] filtered");
  bridged(*built->pipeline, Level::Info, "app", "[Core] kept");
  // The writer thread may not have reached the line yet; flush waits for its answer, so the file
  // can be read right after.
  built->handle.flush();
  // The settings name no base, so the current file is simply latest.log.
  EXPECT_EQ(testing::read_file(dir.path() / "latest.log"), "[2025-06-01 14:03:07.005] INFO [Core] kept\n");
}

// The writer formats its lines later, on its own thread: a line still
// carries the time it was logged at.
TEST_F(PipelineTest, FileLinesCarryTheTimeOfTheCallNotOfTheirWrite) {
  testing::TempDir dir;
  // The writer's clock stands almost three seconds after the console's. Had the writer stamped the
  // lines, both would read 14:03:09.900.
  auto built = make_with_sink(dir, at(2025, 6, 1, 14, 3, 9, 900));
  QN_ASSERT_OK(built);
  bridged(*built->pipeline, Level::Info, "app", "[Core] first");
  // Moves the call time from .005 to .025, which must show in the second line only.
  clock_.advance(std::chrono::milliseconds(20));
  bridged(*built->pipeline, Level::Info, "app", "[Core] second");
  built->handle.flush();
  EXPECT_EQ(testing::read_file(dir.path() / "latest.log"),
            "[2025-06-01 14:03:07.005] INFO [Core] first\n[2025-06-01 14:03:07.025] INFO [Core] second\n");
}

// With a sink every console line, whatever its level, is printed before its
// call returns; only the file's lines wait for the writer.
TEST_F(PipelineTest, WithASinkEveryConsoleLineIsPrintedBeforeItsCallReturns) {
  testing::TempDir dir;
  auto built = make_with_sink(dir, at(2025, 6, 1, 14, 3, 7, 5));
  QN_ASSERT_OK(built);
  const std::string origin = " app_lib::core::manager:42 T{main} [Core] ";
  std::string printed;
  for (auto [level, name, text] :
       {std::tuple{Level::Info, "INFO ", "first"}, std::tuple{Level::Warn, "WARN ", "second"},
        std::tuple{Level::Info, "INFO ", "third"}, std::tuple{Level::Error, "ERROR", "fourth"}}) {
    bridged(*built->pipeline, level, "app", std::string("[Core] ") + text);
    printed += std::string("14:03:07.005 ") + name + origin + text + "\n";
    // Compared after every call and before any flush, so a console line that was delayed or out of
    // order would fail at its own step.
    EXPECT_EQ(out_.text(), printed);
  }
  built->handle.flush();
  EXPECT_EQ(testing::read_file(dir.path() / "latest.log"),
            "[2025-06-01 14:03:07.005] INFO [Core] first\n[2025-06-01 14:03:07.005] WARN [Core] second\n"
            "[2025-06-01 14:03:07.005] INFO [Core] third\n[2025-06-01 14:03:07.005] ERROR [Core] fourth\n");
}

// Nothing is printed on a null-device console, but the file keeps every
// line the filter admits.
TEST_F(PipelineTest, ANullDeviceConsoleStillLeavesTheFileItsLines) {
  testing::TempDir dir;
  FileWriterSettings settings;
  settings.directory = dir.path();
  settings.clock = std::make_shared<testing::FixedClock>(at(2025, 6, 1, 14, 3, 7, 5));
  Environment env;
  // The capture is not used here, leaving the file as the only output to check.
  env.console_fd = testing::open_null_device();
  env.clock = &clock_;
  auto built = build(Options{}.with_sink(settings), env);
  QN_ASSERT_OK(built);
  bridged(*built->pipeline, Level::Info, "app", "[Core] kept");
  // Sent as well to show that the filter still applies when the console prints nothing.
  bridged(*built->pipeline, Level::Debug, "app", "[Core] filtered");
  built->handle.flush();
  EXPECT_EQ(testing::read_file(dir.path() / "latest.log"), "[2025-06-01 14:03:07.005] INFO [Core] kept\n");
  ::close(env.console_fd);
}

TEST_F(PipelineTest, FlushWritesThePlacedTraceRecorder) {
  testing::TempDir dir;
  Built b = make(std::nullopt);
  b.handle.flush();  // empty slot: nothing to write
  // The recorder is placed after the pipeline was built, so the handle must reach a slot the
  // running pipeline looks at.
  auto recorder = std::make_shared<chrome::TraceRecorder>(dir.path() / "trace.json", clock_);
  b.handle.place_trace_recorder(recorder);
  bridged(*b.pipeline, Level::Info, "app", "hello");
  bridged(*b.pipeline, Level::Debug, "app", "filtered out");
  b.handle.flush();
  std::string trace = testing::read_file(dir.path() / "trace.json");
  // In the trace, the event's message serves as its name and the target as its category.
  EXPECT_NE(trace.find("\"name\":\"hello\",\"cat\":\"app\",\"level\":\"info\""), std::string::npos) << trace;
  EXPECT_EQ(trace.find("filtered out"), std::string::npos);
}

}  // namespace
}  // namespace brookwend

namespace brookwend {
namespace {

// Installs a pipeline for the whole test process (console to the null device).
TEST(SpanTest, SpansReachThePlacedRecorderWhenTheFilterAdmitsThem) {
  // No fixture here, so the zone is set by hand; the environment also leaves the clock at its
  // default, and no time is compared below.
  testing::use_utc();
  Environment env;
  env.console_fd = testing::open_null_device();
  auto built = build(Options{}, env);
  QN_ASSERT_OK(built);
  auto handle = install(std::move(built).value());
  QN_ASSERT_OK(handle);
  // Only one pipeline can be installed. The refused second one leaves the first in place: the
  // spans below still reach the recorder placed through its handle.
  EXPECT_FALSE(install(std::move(build(Options{}, env)).value()).ok());
  testing::TempDir dir;
  handle->place_trace_recorder(std::make_shared<chrome::TraceRecorder>(dir.path() / "trace.json"));
  { Span admitted("ipc::request::handler", "app", Level::Info); }
  { Span filtered("ipc::request::run", "app", Level::Debug); }
  // Each span sat in its own braces and is closed by now; a span is reported as finished only by
  // its destructor.
  handle->flush();
  std::string trace = testing::read_file(dir.path() / "trace.json");
  // "X" is the trace format's complete event, a single entry holding both start and duration.
  EXPECT_NE(trace.find("\"ph\":\"X\",\"name\":\"ipc::request::handler\",\"cat\":\"app\""), std::string::npos) << trace;
  // Debug is below the default Info, so the constructor returned early and the recorder never
  // heard of this span.
  EXPECT_EQ(trace.find("ipc::request::run"), std::string::npos);
}

}  // namespace
}  // namespace brookwend
