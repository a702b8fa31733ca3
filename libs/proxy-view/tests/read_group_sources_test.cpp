/*
 * Feeds small YAML configurations to read_group_sources and compares a one-line summary of the
 * group order and each group's sources.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "proxy-view/runtime_group_sources.hpp"
#include "yaml/reader.hpp"

namespace proxy_view {
namespace {

// "order | name: providers / excludes ; ..." of the configuration text.
std::string summary(const char* config_text) {
  const yaml::YamlValue config = yaml::parse(config_text).value();
  const RuntimeGroupSources sources = read_group_sources(config.if_mapping());
  std::ostringstream out;
  for (const TriStr& name : sources.group_order) out << name << ",";
  out << " |";
  // The groups come out sorted by name, not in configuration order: Auto is printed before GLOBAL.
  for (const auto& [name, source] : sources.groups) {
    out << " " << name << ":";
    for (const TriStr& p : source.providers) out << p << ",";
    out << "/";
    // Brackets keep empty types visible: "a||b|" splits into four parts, printed as [a][][b][].
    for (const TriStr& e : source.exclude_types) out << "[" << e << "]";
    out << ";";
  }
  return out.str();
}

// GLOBAL keeps its sources but gets no place in the order, and so does an empty name. A repeated
// name keeps its first place with the later entry's sources. Including all providers replaces the
// use list with the provider names in byte order, while the quoted "true" does not count. Entries
// without a text name are skipped, as are non-text or repeated providers.
TEST(ReadGroupSourcesTest, ReadsGroupsAsTheCoreWould) {
  struct Case {
    const char* config;
    const char* expected;
  };
  for (
      const Case& c : std::vector<Case>{
          {"{}", " |"},
          {"proxy-groups: {a: 1}", " |"},
          {"proxy-groups:\n- {name: GLOBAL, use: [p1]}\n- {name: Auto, use: [p2]}\n",
           "Auto, | Auto:p2,/; GLOBAL:p1,/;"},
          {"proxy-groups:\n- {name: A, use: [one]}\n- {name: B}\n- {name: A, use: [two]}\n", "A,B, | A:two,/; B:/;"},
          {"proxy-providers: {zeta: {}, Alpha: {}, beta: {}}\n"
           "proxy-groups:\n- {name: All, include-all-providers: true, use: [x]}\n- {name: Some, include-all: \"true\", "
           "use: [x, 5, y, x]}\n",
           "All,Some, | All:Alpha,beta,zeta,/; Some:x,y,x,/;"},
          {"proxy-groups:\n- {name: Ex, exclude-type: \"ss|vmess\"}\n- {name: Two, exclude-type: \"a||b|\"}\n"
           "- {name: Bar, exclude-type: \"|\"}\n- {name: None, exclude-type: \"\"}\n",
           "Ex,Two,Bar,None, | Bar:/[][]; Ex:/[ss][vmess]; None:/; Two:/[a][][b][];"},
          {"proxy-groups:\n- plain\n- {type: select}\n- {name: 7}\n- {name: \"\", use: [p]}\n", " | :p,/;"},
      }) {
    EXPECT_EQ(summary(c.config), c.expected) << c.config;
  }
  EXPECT_TRUE(read_group_sources(nullptr).groups.empty());
}

}  // namespace
}  // namespace proxy_view
