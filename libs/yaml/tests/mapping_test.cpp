/*
 * Checks Mapping as an ordered table: what insertion, the two removals and take_exact() do to
 * order and to lookup, at small sizes and at sizes with a hash index. Several tests build a map
 * with letters() and read its order back through keys_of() or joined(). A long run of random edits
 * is compared with a plain vector, and the last test covers the number forms and the size of
 * YamlValue.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "yaml/value.hpp"

namespace yaml {
namespace {

std::vector<std::string> keys_of(const Mapping& map) {
  std::vector<std::string> out;
  for (const auto& entry : map) out.emplace_back(entry.key().as_str());
  return out;
}

// Values are the positions: "abc" gives a 0, b 1 and c 2. The letters should differ, as a repeat
// would replace the earlier value instead of adding an entry.
Mapping letters(std::string_view keys) {
  Mapping map;
  int n = 0;
  for (char c : keys) map.insert(std::string(1, c), n++);
  return map;
}

// Small and indexed sizes, and one taken whole: the taken mapping finds
// every key, the source is empty and fills again from scratch.
TEST(MappingTest, TakeExactMovesEveryEntryAndLeavesTheSourceReusable) {
  for (std::size_t count : {std::size_t{3}, std::size_t{20}, Mapping::kTakenWhole + 5}) {
    Mapping source;
    for (std::size_t i = 0; i < count; ++i) source.insert("k" + std::to_string(i), i);
    Mapping taken = source.take_exact();
    ASSERT_EQ(taken.size(), count);
    EXPECT_TRUE(source.empty());
    for (std::size_t i = 0; i < count; ++i) {
      const YamlValue* value = taken.find(YamlValue("k" + std::to_string(i)));
      ASSERT_NE(value, nullptr) << count << " " << i;
      EXPECT_EQ(*value, YamlValue(i));
    }
    EXPECT_EQ(taken.at(count - 1).key().as_str(), "k" + std::to_string(count - 1));
    // The refill uses n names, so finding k0 afterwards would mean that old lookup data survived
    // the take.
    for (std::size_t i = 0; i < 12; ++i) source.insert("n" + std::to_string(i), i);
    EXPECT_EQ(source.size(), 12u);
    EXPECT_EQ(source.find(YamlValue("k0")), nullptr);
    EXPECT_NE(source.find(YamlValue("n11")), nullptr);
  }
}

TEST(MappingTest, SettingExistingKeyReplacesInPlace) {
  Mapping map = letters("abc");
  // insert() hands back the value it replaced, here the 1 that letters() gave b; b keeps second
  // place.
  auto old = map.insert("b", "new");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(*old, YamlValue(1));
  map.insert("d", 3);
  EXPECT_EQ(keys_of(map), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(map.find("b")->as_str(), "new");
}

// Each case: keys in order, the key removed, the order left behind.
struct RemovalCase {
  std::string keys;
  std::string removed;
  std::string plain_removal;
  std::string order_keeping;
};

class MappingRemovalTest : public ::testing::TestWithParam<RemovalCase> {};

std::string joined(const Mapping& map) {
  std::string out;
  for (const auto& key : keys_of(map)) out += key;
  return out;
}

TEST_P(MappingRemovalTest, PlainRemovalMovesLastEntryIntoGap) {
  const RemovalCase& c = GetParam();
  // Two equal maps, as each removal changes its own. From abcde without b, remove() puts e in the
  // gap for aecd, while shift_remove() closes up to acde.
  Mapping plain = letters(c.keys);
  Mapping ordered = letters(c.keys);
  EXPECT_TRUE(plain.remove(c.removed).has_value());
  EXPECT_TRUE(ordered.shift_remove(c.removed).has_value());
  EXPECT_EQ(joined(plain), c.plain_removal);
  EXPECT_EQ(joined(ordered), c.order_keeping);
  // The moved entry must still be found at its new place, which a stale index would miss.
  for (char k : c.plain_removal) EXPECT_TRUE(plain.contains(std::string(1, k)));
  EXPECT_FALSE(plain.contains(c.removed));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, MappingRemovalTest,
    ::testing::Values(RemovalCase{"abcde", "b", "aecd", "acde"}, RemovalCase{"abcde", "a", "ebcd", "bcde"},
                      RemovalCase{"abcde", "e", "abcd", "abcd"}, RemovalCase{"a", "a", "", ""},
                      // Large enough for the hash index.
                      RemovalCase{"abcdefghijklmnopqrst", "c", "abtdefghijklmnopqrs", "abdefghijklmnopqrst"}));

TEST(MappingTest, MissingKeyRemovesNothing) {
  Mapping map = letters("ab");
  EXPECT_FALSE(map.remove("z").has_value());
  EXPECT_FALSE(map.shift_remove("z").has_value());
  EXPECT_EQ(joined(map), "ab");
}

TEST(MappingTest, KeysOfAnyKindAndTextLookup) {
  Mapping map;
  map.insert(1, "one");
  map.insert("1", "text one");
  map.insert(YamlValue(), "null");
  map.insert(true, "yes");
  EXPECT_EQ(map.size(), 4u);
  EXPECT_EQ(map.find(YamlValue(1))->as_str(), "one");
  EXPECT_EQ(map.find("1")->as_str(), "text one");
  // 1u has the same form as 1, so it finds the integer's entry and not the text "1".
  EXPECT_EQ(map.find(YamlValue(1u))->as_str(), "one");
  EXPECT_FALSE(map.try_insert(YamlValue(1), YamlValue("again")));
  EXPECT_EQ(map.find(YamlValue(1))->as_str(), "one");
}

TEST(MappingTest, EqualityIgnoresOrderIdenticalDoesNot) {
  Mapping ab = letters("ab");
  Mapping ba;
  ba.insert("b", 1);
  ba.insert("a", 0);
  EXPECT_EQ(YamlValue(ab), YamlValue(ba));
  EXPECT_FALSE(identical(YamlValue(ab), YamlValue(ba)));
  // Equal values need equal hashes to work as keys, so the hash cannot depend on entry order.
  EXPECT_EQ(YamlValue(ab).hash(), YamlValue(ba).hash());
}

// Random edits of a large mapping agree with a plain list kept beside it.
TEST(MappingTest, LargeMappingStaysConsistentUnderEdits) {
  // The fixed seed repeats the same edits on each run. About half the steps insert and half remove
  // over 300 keys, so roughly 150 are present at a time, and both hits and misses are common.
  std::mt19937 rng(7);
  Mapping map;
  std::vector<std::pair<std::string, int>> model;
  auto model_find = [&](const std::string& key) {
    for (std::size_t i = 0; i < model.size(); ++i) {
      if (model[i].first == key) return std::optional<std::size_t>(i);
    }
    return std::optional<std::size_t>();
  };
  for (int step = 0; step < 20000; ++step) {
    std::string key = "key-" + std::to_string(rng() % 300);
    int op = int(rng() % 4);
    auto at = model_find(key);
    if (op < 2) {
      map.insert(key, step);
      if (at) {
        model[*at].second = step;
      } else {
        model.emplace_back(key, step);
      }
    } else if (op == 2) {
      EXPECT_EQ(map.remove(key).has_value(), at.has_value());
      if (at) {
        // Mirrors remove(): the last pair goes into the gap. If the gap is the last place, the
        // pair is assigned to itself and then popped.
        model[*at] = model.back();
        model.pop_back();
      }
    } else {
      EXPECT_EQ(map.shift_remove(key).has_value(), at.has_value());
      if (at) model.erase(model.begin() + std::ptrdiff_t(*at));
    }
  }
  ASSERT_EQ(map.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(map.at(i).key().as_str(), model[i].first);
    EXPECT_EQ(*map.find(model[i].first), YamlValue(model[i].second));
  }
  Mapping copy = map;
  EXPECT_TRUE(identical(YamlValue(copy), YamlValue(map)));
}

TEST(ValueTest, IntegersHaveOneForm) {
  EXPECT_EQ(YamlValue(5), YamlValue(5u));
  EXPECT_EQ(YamlValue(-5).kind(), Kind::kInt);
  // Zero and above take the unsigned kind even from a signed type, so 5 and 5u are one value.
  EXPECT_EQ(YamlValue(std::int64_t(0)).kind(), Kind::kUInt);
  // 2^64 - 1 is past the signed range and -3 below the unsigned one; both conversions give nothing
  // rather than wrap.
  EXPECT_EQ(YamlValue(18446744073709551615ull).to_i64(), std::nullopt);
  EXPECT_EQ(YamlValue(-3).to_u64(), std::nullopt);
  EXPECT_NE(YamlValue(1), YamlValue(1.0));
  EXPECT_EQ(sizeof(YamlValue), 16u);
}

}  // namespace
}  // namespace yaml
