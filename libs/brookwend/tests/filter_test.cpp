/*
 * Follows a filter setting from text to decision: bare_level recognises a lone level,
 * parse_directives splits a list, directive_string joins the user's entries with the default and
 * the forced ones, and build_filter turns the result into a filter. The intermediate forms are
 * compared exactly, the finished filter by asking it about targets and levels.
 */
#include "brookwend/filter.hpp"

#include <gtest/gtest.h>

namespace brookwend::filter {
namespace {

// The forced entries follow the default level; mihomo_control repeats that level, while the others
// are off whatever it is.
constexpr std::string_view kForcedInfo =
    "info,webview=off,websocket_stream=off,websocket=off,shell=off,mihomo_control=info";

TEST(FilterBareLevelTest, OnlyOneLevelNameCounts) {
  struct Case {
    std::optional<std::string_view> value;
    std::optional<FilterLevel> expected;
  };
  // Blanks around the name are trimmed, the wide U+3000 included, and case is ignored. Numbers do
  // not count here, though a directive such as "app::core=2" takes them.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {" Debug ", FilterLevel::Debug},
      {"\u3000TRACE\t", FilterLevel::Trace},
      {"off", FilterLevel::Off},
      {"4", std::nullopt},
      {"", std::nullopt},
      {"info,app=debug", std::nullopt},
      {"app=debug", std::nullopt},
      {"verbose", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bare_level(c.value), c.expected) << (c.value ? *c.value : "<unset>");
}

TEST(FilterDirectivesTest, PiecesBecomeDirectivesInOrder) {
  // Ten pieces go in and eight directives come out: "info" and "bare" have no "=" and are skipped.
  auto d = parse_directives(" info , app=debug,app::core=2, x=, y=+003, z=7, w=Loud, bare , a=b=c,app=warn");
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(d[0].target, "app");
  EXPECT_EQ(d[0].level, FilterLevel::Debug);
  EXPECT_EQ(d[1].target, "app::core");
  EXPECT_EQ(d[1].level, FilterLevel::Warn);
  EXPECT_EQ(d[2].level, FilterLevel::Trace);  // empty level text
  EXPECT_EQ(d[3].level, FilterLevel::Info);   // "+003"
  // An unknown level is not refused while parsing; its text is kept as written, and build_filter
  // reports it later.
  EXPECT_EQ(d[4].raw_level, "7");
  EXPECT_EQ(d[5].raw_level, "Loud");
  EXPECT_EQ(d[6].target, "a");
  // Only the first "=" separates, so the rest belongs to the level text.
  EXPECT_EQ(d[6].raw_level, "b=c");
  EXPECT_EQ(d[7].target, "app");  // duplicates stay
  EXPECT_TRUE(parse_directives(std::nullopt).empty());
}

TEST(FilterDirectiveStringTest, UnsetVariableGivesDefaultAndForcedEntries) {
  EXPECT_EQ(directive_string(FilterLevel::Info, {}), kForcedInfo);
}

TEST(FilterDirectiveStringTest, UserDirectivesComeFirstAndQuietTargetsAreDropped) {
  // shell::window and mihomo_control are quiet and disappear, but shell_extra stays because it
  // merely shares a prefix. app=1 is rewritten as app=error, while the unknown 7 passes through
  // unchanged.
  auto d = parse_directives("app=1,shell::window=trace,mihomo_control=trace,shell_extra=debug,z=7");
  EXPECT_EQ(directive_string(FilterLevel::Warn, d),
            "app=error,shell_extra=debug,z=7,warn,webview=off,websocket_stream=off,websocket=off,shell=off,"
            "mihomo_control=warn");
}

TEST(FilterQuietTest, OnlyTheTargetAndItsSubTargetsAreQuiet) {
  EXPECT_TRUE(is_quiet_target("shell"));
  EXPECT_TRUE(is_quiet_target("shell::window::events"));
  EXPECT_TRUE(is_quiet_target("mihomo_control"));
  EXPECT_FALSE(is_quiet_target("shell_extra"));
  EXPECT_FALSE(is_quiet_target("shel"));
  EXPECT_FALSE(is_quiet_target("app"));
}

TEST(FilterBuildTest, AcceptedDirectivesApplyToTargetsAndSubTargets) {
  auto f = build_filter(FilterLevel::Info, parse_directives("app=warn,app::core=trace"));
  EXPECT_FALSE(f.enabled("app", Level::Info));
  EXPECT_TRUE(f.enabled("app", Level::Warn));
  // The longer target wins: app::core=trace applies here although app=warn matches too.
  EXPECT_TRUE(f.enabled("app::core::manager", Level::Trace));
  // app_x is no sub-target of app, so the default Info applies to it.
  EXPECT_FALSE(f.enabled("app_x", Level::Debug));
  EXPECT_TRUE(f.enabled("app_x", Level::Info));
  EXPECT_FALSE(f.enabled("shell::window", Level::Error));
  EXPECT_TRUE(f.enabled("mihomo_control", Level::Info));
  EXPECT_FALSE(f.enabled("mihomo_control", Level::Debug));
}

TEST(FilterBuildTest, RejectedDirectivesAreReportedOnceAndAllDropped) {
  ::testing::internal::CaptureStderr();
  // One bad level, "loud", is enough to discard the whole list, app=trace included.
  auto f = build_filter(FilterLevel::Info, parse_directives("app=trace,other=loud"));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("brookwend: ignoring invalid QUENOR_LOG directives: ")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_TRUE(err.ends_with("\n"));
  EXPECT_FALSE(f.enabled("app", Level::Debug));  // the good directive went too
  EXPECT_TRUE(f.enabled("app", Level::Info));
  // The forced entries are not part of the discarded list and still hold.
  EXPECT_FALSE(f.enabled("webview", Level::Error));
}

}  // namespace
}  // namespace brookwend::filter
