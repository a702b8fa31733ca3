/*
 * Feeds hand-made field lists through a FieldCollector and checks what ends up in the message and
 * what in the target and source slots.
 */
#include "brookwend/field_collector.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace brookwend {
namespace {

struct Collected {
  std::optional<std::string> message, target, module_path, file;
  std::optional<std::uint32_t> line;
};

// The metadata carries target "t" and no source position, so a value found in the result's
// optional slots came from the fields.
Collected collect(const std::vector<Field>& fields, bool capture_source) {
  Metadata meta{"event", "t", Level::Info, std::nullopt, std::nullopt, std::nullopt};
  FieldCollector c(capture_source);
  c.visit_all(Event{meta, fields});
  return {c.message, c.target, c.module_path, c.file, c.line};
}

TEST(FieldCollectorTest, OtherFieldsAppendTextsQuotedAndNumbersBare) {
  EXPECT_EQ(collect({{"a", std::uint64_t{1}}, {"b", std::string_view("x")}}, true).message, "a=1 b=\"x\"");
  // A whole double keeps its ".0", and quotes, backslashes and newlines inside a text are escaped,
  // which keeps the message on one line.
  EXPECT_EQ(
      collect({{"n", std::int64_t{-2}}, {"f", 1.0}, {"ok", true}, {"q", std::string_view("a\"b\\\n")}}, true).message,
      "n=-2 f=1.0 ok=true q=\"a\\\"b\\\\\\n\"");
}

TEST(FieldCollectorTest, MessageReplacesWhatCameBeforeAndLeadsWhatFollows) {
  EXPECT_EQ(collect({{"message", std::string_view("hello")}, {"a", std::uint64_t{1}}}, true).message, "hello a=1");
  // The order matters: "a=1" was already collected when the message arrived, and is thrown away
  // with it.
  EXPECT_EQ(collect({{"a", std::uint64_t{1}}, {"message", std::string_view("hello")}}, true).message, "hello");
  EXPECT_EQ(collect({{"message", std::uint64_t{42}}}, true).message, "42");
  EXPECT_EQ(collect({{"message", true}}, true).message, "true");
  EXPECT_FALSE(collect({}, true).message);
}

TEST(FieldCollectorTest, SourceFieldsAreTakenOnlyWhenCapturing) {
  std::vector<Field> fields{{"message", std::string_view("m")},
                            {"log.target", std::string_view("app")},
                            {"log.module_path", std::string_view("app_lib::core")},
                            {"log.file", std::string_view("core.cpp")},
                            {"log.line", std::uint64_t{7}}};
  Collected with = collect(fields, true);
  EXPECT_EQ(with.message, "m");
  EXPECT_EQ(with.target, "app");
  EXPECT_EQ(with.module_path, "app_lib::core");
  EXPECT_EQ(with.file, "core.cpp");
  EXPECT_EQ(with.line, 7u);
  // Without capturing, the target is still taken; module path, file and line are dropped and do
  // not turn up in the message either.
  Collected without = collect(fields, false);
  EXPECT_EQ(without.message, "m");
  EXPECT_EQ(without.target, "app");
  EXPECT_FALSE(without.module_path || without.file || without.line);
}

TEST(FieldCollectorTest, LineBeyond32BitsIsAbsentAndWrongKindsAreOrdinaryFields) {
  // 4294967296 is 2^32, one more than the 32-bit line slot holds; it is left out, not wrapped to
  // 0.
  EXPECT_FALSE(collect({{"log.line", std::uint64_t{4294967296}}}, true).line);
  EXPECT_EQ(collect({{"log.line", std::uint64_t{4294967295}}}, true).line, 4294967295u);
  // A text as line or a number as target does not fill its slot, but is appended to the message
  // under its full name.
  Collected odd = collect({{"log.line", std::string_view("7")}, {"log.target", std::uint64_t{3}}}, true);
  EXPECT_FALSE(odd.line);
  EXPECT_FALSE(odd.target);
  EXPECT_EQ(odd.message, "log.line=\"7\" log.target=3");
}

}  // namespace
}  // namespace brookwend
