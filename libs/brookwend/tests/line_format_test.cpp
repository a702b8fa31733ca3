/*
 * Formats single records with the console and file formats at a fixed time and compares the whole
 * line. The helpers return the text directly, without a pipeline or a file, so the thread shown is
 * the one that calls them.
 */
#include "brookwend/line_format.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "brookwend/tests/support.hpp"
#include "brookwend/thread_name.hpp"

namespace brookwend {
namespace {

using testing::at;
using testing::FixedClock;

class LineFormatTest : public ::testing::Test {
 protected:
  // The expected texts contain clock times, which would otherwise vary with the machine's time
  // zone.
  void SetUp() override { testing::use_utc(); }

  // Each call starts with an empty buffer and a new Now, so a clock moved between two calls shows
  // in the second line.
  std::string console(const LogRecord& record) {
    LineBuffer out;
    Now now(clock_);
    format_console_line(out, now, record);
    return fmt::to_string(out);
  }
  std::string file(const LogRecord& record, bool bare = false) {
    LineBuffer out;
    Now now(clock_);
    (bare ? format_bare_file_line : format_file_line)(out, now, record);
    return fmt::to_string(out);
  }

  FixedClock clock_{at(2025, 6, 1, 14, 3, 7, 123)};
};

TEST_F(LineFormatTest, ConsoleLineOnTheMainThread) {
  LogRecord r{Level::Info, "app", "app_lib::feat::clash", "clash.cpp", 120, "[Config] saved"};
  EXPECT_EQ(console(r), "14:03:07.123 INFO  app_lib::feat::clash:120 T{main} [Config] saved");
}

TEST_F(LineFormatTest, ConsoleLevelsAreFilledToFiveCharacters) {
  const std::pair<Level, std::string_view> cases[] = {{Level::Error, "ERROR"},
                                                      {Level::Warn, "WARN "},
                                                      {Level::Info, "INFO "},
                                                      {Level::Debug, "DEBUG"},
                                                      {Level::Trace, "TRACE"}};
  for (auto [level, name] : cases) {
    LogRecord r{level, "app", "m", std::nullopt, 1, "x"};
    // Doubled braces are fmt's escape for literal ones, so this expects T{main}.
    EXPECT_EQ(console(r), fmt::format("14:03:07.123 {} m:1 T{{main}} x", name));
  }
}

TEST_F(LineFormatTest, ConsoleLineWithoutSourceOnUnnamedAndNamedThreads) {
  // With no module path and no line, the console falls back to <unnamed> and 0; the empty message
  // leaves the blank after the thread piece.
  LogRecord r{Level::Warn, "app", std::nullopt, std::nullopt, std::nullopt, ""};
  std::string unnamed, named;
  // Each line is formatted on a thread of its own, because the thread's name is part of it; the
  // join makes the string ready to read.
  std::thread([&] { unnamed = console(r); }).join();
  std::thread([&] {
    set_thread_name("tarnwell-runtime-12");
    named = console(r);
  }).join();
  EXPECT_EQ(unnamed, "14:03:07.123 WARN  <unnamed>:0 T{unnamed} ");
  // Longer than the system's 15 bytes, shown in full.
  EXPECT_EQ(named, "14:03:07.123 WARN  <unnamed>:0 T{tarnwell-runtime-12} ");
}

TEST_F(LineFormatTest, FileLinesCarryTheDatePrefix) {
  LogRecord r{Level::Warn, "app", "m", std::nullopt, 3, "[Core] core stopped"};
  // Unlike the console, the file does not fill WARN up to five characters and leaves out the
  // source position and thread.
  EXPECT_EQ(file(r), "[2025-06-01 14:03:07.123] WARN [Core] core stopped");
  // The bare format omits the level as well: the text passes through as it is, here with a level
  // of its own.
  LogRecord core{Level::Error, "sidecar", std::nullopt, std::nullopt, std::nullopt, "time=x level=info msg=started"};
  EXPECT_EQ(file(core, true), "[2025-06-01 14:03:07.123] time=x level=info msg=started");
}

TEST_F(LineFormatTest, PrefixChangesWithTheMillisecondOnly) {
  LogRecord r{Level::Info, "app", std::nullopt, std::nullopt, std::nullopt, "x"};
  std::string first = file(r);
  clock_.advance(std::chrono::microseconds(500));  // same millisecond
  EXPECT_EQ(file(r), first);
  // Together 1100 µs have passed, so the time is .1241, cut to .124.
  clock_.advance(std::chrono::microseconds(600));
  EXPECT_EQ(file(r), "[2025-06-01 14:03:07.124] INFO x");
}

}  // namespace
}  // namespace brookwend
