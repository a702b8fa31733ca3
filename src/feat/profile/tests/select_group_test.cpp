/*
 * Table-driven checks of find_select_group and match_group_member. One suite parses a YAML
 * sequence of groups and compares the name of the group found, or none; the other builds one fixed
 * set of records, turns the case's targets into rules and checks whether a name is reached from
 * them. The generated test names carry just the case's index, so a mismatch prints the label to
 * tell which case it was.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "feat/profile/select_group.hpp"
#include "yaml/reader.hpp"

namespace feat::profile {
namespace {

struct FindCase {
  std::string label;
  std::string groups;  // the `proxy-groups` list as YAML
  std::string node;
  // Empty when no group may be found; YAML that fails to parse is a broken case, not an expected
  // outcome.
  std::optional<std::string> expected;
};

class FindSelectGroupTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindSelectGroupTest, FirstSelectGroupListingTheNode) {
  auto parsed = yaml::parse(GetParam().groups);
  // Stops the case here, since the next line reads the parsed value.
  ASSERT_TRUE(parsed.ok()) << parsed.error().chain();
  std::optional<TriStr> found = find_select_group(parsed->as_sequence(), GetParam().node);
  // Both sides become an optional std::string, so finding no group differs from finding one with
  // an empty name.
  EXPECT_EQ(found ? std::optional(found->str()) : std::nullopt, GetParam().expected) << GetParam().label;
}

// The quoted ' select' keeps its leading space in YAML, so it is another spelling, while a bare 1
// or true is no text: node "1" must not match the item 1. In the last mixed case the plain entry,
// the scalar `hk` and the mapping {hk: 1} are stepped over, and C is found.
INSTANTIATE_TEST_SUITE_P(
    Groups, FindSelectGroupTest,
    ::testing::Values(
        FindCase{"the first of two",
                 "[{name: A, type: select, proxies: [x, hk]}, {name: B, type: select, proxies: [hk]}]", "hk", "A"},
        FindCase{"GLOBAL is passed over",
                 "[{name: GLOBAL, type: select, proxies: [hk]}, {name: B, type: select, proxies: [hk]}]", "hk", "B"},
        FindCase{"GLOBAL alone", "[{name: GLOBAL, type: select, proxies: [hk]}]", "hk", std::nullopt},
        FindCase{"other types and spellings never",
                 "[{name: A, type: Select, proxies: [hk]}, {name: B, type: url-test, proxies: [hk]},"
                 " {name: C, type: ' select', proxies: [hk]}]",
                 "hk", std::nullopt},
        FindCase{"listed twice", "[{name: A, type: select, proxies: [hk, hk]}]", "hk", "A"},
        FindCase{"names compared exactly", "[{name: A, type: select, proxies: [HK, hk1, 1]}]", "hk", std::nullopt},
        FindCase{"non-text items never match", "[{name: A, type: select, proxies: [1, true]}]", "1", std::nullopt},
        FindCase{"a group without a text name is passed over",
                 "[{type: select, proxies: [hk]}, {name: 7, type: select, proxies: [hk]},"
                 " {name: Z, type: select, proxies: [hk]}]",
                 "hk", "Z"},
        FindCase{"entries of other shapes",
                 "[plain, {name: A, type: select, proxies: hk}, {name: B, type: select, proxies: {hk: 1}},"
                 " {name: C, type: select, proxies: [hk]}]",
                 "hk", "C"},
        FindCase{"no group lists it", "[{name: A, type: select, proxies: [jp]}]", "hk", std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Without `now` the record has no selection, so a chain ends at it, as at "hk" below.
mihomo::Proxy record(std::string name, std::optional<std::string> now = std::nullopt) {
  mihomo::Proxy p;
  p.name = std::move(name);
  p.now = std::move(now);
  return p;
}

mihomo::Rule rule(std::string target) {
  mihomo::Rule r;
  r.proxy = std::move(target);
  return r;
}

struct MatchCase {
  std::string label;
  std::vector<std::string> rule_targets;
  std::string name;
  bool expected;
};

class MatchGroupMemberTest : public ::testing::TestWithParam<MatchCase> {};

// Proxy -> Auto -> hk; A <-> B (a cycle); C selects "ghost", which has no record.
TEST_P(MatchGroupMemberTest, FollowsSelectionsFromTheRules) {
  // Lonely selects hk but no record selects Lonely, so a rule has to name it: {"Proxy"} gives
  // false for it, {"Proxy", "Lonely"} true.
  std::vector<mihomo::Proxy> records = {record("Proxy", "Auto"), record("Auto", "hk"), record("hk"),
                                        record("A", "B"),        record("B", "A"),     record("C", "ghost"),
                                        record("Lonely", "hk")};
  std::vector<mihomo::Rule> rules;
  for (const auto& target : GetParam().rule_targets) rules.push_back(rule(target));
  EXPECT_EQ(match_group_member(records, rules, GetParam().name), GetParam().expected) << GetParam().label;
}

// For {"A", "Proxy"} and hk, the first walk goes A, B and back to A, and must end there without
// deciding the answer; the second goes Proxy, Auto, hk. Being named is not enough: ghost is
// selected and DIRECT is a rule's target, yet both give false for want of a record.
INSTANTIATE_TEST_SUITE_P(
    Chains, MatchGroupMemberTest,
    ::testing::Values(MatchCase{"through two selections", {"Proxy"}, "hk", true},
                      MatchCase{"the rule's own target", {"Proxy"}, "Proxy", true},
                      MatchCase{"not reached", {"Proxy"}, "Lonely", false},
                      MatchCase{"a cycle ends, later rules still count", {"A", "Proxy"}, "hk", true},
                      MatchCase{"a cycle without the name", {"A"}, "hk", false},
                      MatchCase{"a selection without a record of its own", {"C"}, "ghost", false},
                      MatchCase{"a target without a record", {"DIRECT", "REJECT"}, "DIRECT", false},
                      MatchCase{"no rules", {}, "hk", false},
                      MatchCase{"a later rule's own target", {"Proxy", "Lonely"}, "Lonely", true},
                      MatchCase{"names compared exactly", {"Proxy"}, "HK", false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace feat::profile
