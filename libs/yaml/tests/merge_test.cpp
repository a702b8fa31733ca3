/*
 * Parses short texts, applies merge keys and compares the emitted YAML, so key order counts as
 * well as values. merged() returns the error message when a merge is refused, which lets both
 * outcomes be checked as strings.
 */
#include "yaml/merge.hpp"

#include <gtest/gtest.h>

#include <string>

#include "error/testing/result_assertions.hpp"
#include "yaml/reader.hpp"
#include "yaml/writer.hpp"

namespace yaml {
namespace {

std::string merged(std::string_view text) {
  auto value = parse(text);
  QN_EXPECT_OK(value);
  if (auto status = apply_merge(*value); !status.ok()) return status.error().message();
  return *emit(*value);
}

TEST(MergeTest, MergesAnchorsAtEveryDepth) {
  // port: 2 comes first, as if the last entry filled the gap that << left; type is added at the
  // end, and the base's port is passed over.
  EXPECT_EQ(merged("base: &b {type: ss, port: 1}\n"
                   "proxies:\n"
                   "- <<: *b\n"
                   "  name: a\n"
                   "  port: 2\n"),
            "base:\n  type: ss\n  port: 1\nproxies:\n- port: 2\n  name: a\n  type: ss\n");
}

TEST(MergeTest, ListOfMappingsFirstWins) {
  // q stays 1 from a, the first in the list; b adds just r.
  EXPECT_EQ(merged("a: &a {p: 1, q: 1}\nb: &b {q: 2, r: 2}\nc:\n  <<: [*a, *b]\n  w: 0\n"),
            "a:\n  p: 1\n  q: 1\nb:\n  q: 2\n  r: 2\nc:\n  w: 0\n  p: 1\n  q: 1\n  r: 2\n");
}

TEST(MergeTest, RefusesWhatCannotMerge) {
  EXPECT_EQ(merged("a:\n  <<: 1\n"), "expected a mapping or list of mappings for merging, but found scalar");
  EXPECT_EQ(merged("a:\n  <<: [1]\n"), "expected a mapping for merging, but found scalar");
  EXPECT_EQ(merged("a:\n  <<: [[]]\n"), "expected a mapping for merging, but found sequence");
  EXPECT_EQ(merged("a:\n  <<: !t {}\n"), "unexpected tagged value in merge");
}

}  // namespace
}  // namespace yaml
