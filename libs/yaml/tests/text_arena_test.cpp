#include "yaml/text_arena.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error/testing/result_assertions.hpp"
#include "yaml/reader.hpp"

namespace yaml {
namespace {

std::string text_of(std::size_t size, char fill) {
  std::string out(size, fill);
  if (size > 0) out.back() = '!';
  return out;
}

// Inline, chunked and long texts; enough of them to fill several chunks.
// Every copy reads back its text after the arena and the other holders of
// its chunk are gone.
TEST(TextArenaTest, StringsOutliveTheArenaAndEachOther) {
  const std::vector<std::size_t> sizes = {0, 1, 14, 15, 23, 24, 700, 2048, 2049, 70000};
  std::vector<YamlValue> kept;
  {
    TextArena arena;
    std::vector<YamlValue> made;
    for (int round = 0; round < 60; ++round) {
      for (std::size_t size : sizes) made.push_back(arena.string(text_of(size, char('a' + round % 26))));
    }
    for (std::size_t i = 0; i < made.size(); i += 7) kept.push_back(made[i]);
  }
  ASSERT_FALSE(kept.empty());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    std::size_t i = k * 7;
    EXPECT_EQ(kept[k].as_str(), text_of(sizes[i % sizes.size()], char('a' + (i / sizes.size()) % 26))) << i;
  }
}

TEST(TextArenaTest, ReadStringsOutliveTheDocumentTree) {
  std::string doc = "items:\n";
  for (int i = 0; i < 5000; ++i) doc += "  - 'item number " + std::to_string(i) + " with a longer text'\n";
  std::vector<YamlValue> kept;
  {
    Result<YamlValue> parsed = parse(doc);
    QN_ASSERT_OK(parsed);
    YamlValue root = std::move(*parsed);
    const Sequence& items = root.get("items")->as_sequence();
    ASSERT_EQ(items.size(), 5000u);
    kept = {items[0], items[2500], items[4999]};
  }
  EXPECT_EQ(kept[0].as_str(), "item number 0 with a longer text");
  EXPECT_EQ(kept[1].as_str(), "item number 2500 with a longer text");
  EXPECT_EQ(kept[2].as_str(), "item number 4999 with a longer text");
  EXPECT_EQ(kept[2].as_string(), "item number 4999 with a longer text");
}

// A value replaced by one of its own parts: the part is taken before the
// old content goes.
TEST(TextArenaTest, AssigningAPartOfAValueToItKeepsThePart) {
  Result<YamlValue> parsed = parse("[{name: 'a name longer than fourteen', port: 1}]");
  QN_ASSERT_OK(parsed);
  YamlValue root = std::move(*parsed);
  root = std::move(root.as_sequence()[0]);
  ASSERT_TRUE(root.is_mapping());
  EXPECT_EQ(root.get("name")->as_str(), "a name longer than fourteen");
  root = std::move(*root.get("name"));
  EXPECT_EQ(root.as_str(), "a name longer than fourteen");
}

}  // namespace
}  // namespace yaml
