/*
 * Runs read_group_sources over whole configurations and compares a multi-line description of the
 * result. Each parameter pairs a YAML text with its expected description; read() parses and
 * extracts, describe() prints the order first and then each group's sources.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proxy-view/runtime_group_sources.hpp"
#include "proxy-view/tests/view_fixtures.hpp"
#include "yaml/reader.hpp"

namespace proxy_view {
namespace {

using testing::texts;

RuntimeGroupSources read(const std::string& text) {
  auto parsed = yaml::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  // The parsed document dies when this function returns, so the result must not refer back into
  // it.
  return read_group_sources(&parsed->as_mapping());
}

std::string describe(const RuntimeGroupSources& sources) {
  std::string out = "order:";
  for (const auto& name : sources.group_order) out += " " + name.str();
  for (const auto& [name, source] : sources.groups) {
    out += "\n[" + name.str() + "] use:";
    for (const auto& p : source.providers) out += " " + p.str();
    out += " exclude:";
    // Angle brackets make an empty type visible as <>.
    for (const auto& t : source.exclude_types) out += " <" + t.str() + ">";
  }
  return out;
}

struct SourcesCase {
  std::string config;
  std::string expected;
};

// The leading :: is needed: inside proxy_view, plain testing means the fixtures' namespace, not
// GoogleTest's.
class RuntimeGroupSourcesTest : public ::testing::TestWithParam<SourcesCase> {};

TEST_P(RuntimeGroupSourcesTest, ReadsOrderAndSources) {
  EXPECT_EQ(describe(read(GetParam().config)), GetParam().expected);
}

// In the large case the second B replaces the first one's sources entirely, so ss and vmess are
// gone, yet B keeps its place ahead of A. A includes all providers and loses x. C's quoted 'true'
// includes none, and its '|' splits into two empty types. The empty name sorts first among the
// sources but is missing from the order. In the last case the providers are a list instead of a
// mapping, so including all of them finds none.
INSTANTIATE_TEST_SUITE_P(
    Configs, RuntimeGroupSourcesTest,
    ::testing::Values(SourcesCase{"mode: rule\n", "order:"}, SourcesCase{"proxy-groups: {a: 1}\n", "order:"},
                      SourcesCase{"proxy-groups:\n"
                                  "  - {name: B, use: [p2, 3, p1, p2], exclude-type: ss|vmess}\n"
                                  "  - {name: GLOBAL, use: [p1]}\n"
                                  "  - {name: '', use: [p1]}\n"
                                  "  - {name: A, include-all: true, use: [x], exclude-type: 'a||b|'}\n"
                                  "  - {name: B, include-all-providers: true, exclude-type: ''}\n"
                                  "  - {name: C, include-all: 'true', exclude-type: '|'}\n"
                                  "  - just-a-string\n"
                                  "  - {use: [p1]}\n"
                                  "  - {name: 7, use: [p1]}\n"
                                  "proxy-providers: {zeta: {}, Alpha: {}, beta: {}}\n",
                                  "order: B A C\n"
                                  "[] use: p1 exclude:\n"
                                  "[A] use: Alpha beta zeta exclude: <a> <> <b> <>\n"
                                  "[B] use: Alpha beta zeta exclude:\n"
                                  "[C] use: exclude: <> <>\n"
                                  "[GLOBAL] use: p1 exclude:"},
                      SourcesCase{"proxy-groups:\n  - {name: G, include-all: true}\nproxy-providers: [a, b]\n",
                                  "order: G\n[G] use: exclude:"}));

// A null configuration is valid input and yields an empty order and no sources.
TEST(RuntimeGroupSourcesTest, NoConfigurationGivesNothing) {
  RuntimeGroupSources sources = read_group_sources(nullptr);
  EXPECT_TRUE(sources.group_order.empty());
  EXPECT_TRUE(sources.groups.empty());
}

}  // namespace
}  // namespace proxy_view
