// A large map is written in pieces on several threads; the text must be the
// one a single pass writes, whatever stands at the cuts.
#include <gtest/gtest.h>

#include <string>

#include "error/testing/result_assertions.hpp"
#include "yaml/reader.hpp"
#include "yaml/testing/subscription_generator.hpp"
#include "yaml/writer.hpp"

namespace yaml {
namespace {

// Wrapping the map in a YamlValue selects the other emit() overload, which writes in one pass and
// so provides the reference text. A failed write is recorded as a test failure and gives an empty
// string.
std::string single_pass(const Mapping& map) {
  auto text = emit(YamlValue(map));
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : std::string();
}

// Items that end a run or open the next one: keep-chomped and plain
// literals, nested maps and lists, empty ones, quoted and tagged text.
YamlValue awkward_item(std::size_t i) {
  // Seven kinds in turn. Since 4096 % 7 is 1, items 4096, 8192 and 12288 are of kinds 1, 2 and 3,
  // so cuts at multiples of 4096 would each meet a different kind.
  switch (i % 7) {
    case 0:
      // Two line breaks at the end need keep chomping, where the blank line belongs to the text;
      // one line break more or less at a join would change the value.
      return YamlValue(std::string("ends kept\n\n"));
    case 1: {
      Mapping nested;
      nested.insert(YamlValue(std::string("name")), YamlValue(std::string("n") + std::to_string(i)));
      nested.insert(YamlValue(std::string("list")), YamlValue(Sequence{}));
      nested.insert(YamlValue(std::string("map")), YamlValue(Mapping{}));
      return YamlValue(std::move(nested));
    }
    case 2:
      return YamlValue(Sequence{YamlValue(std::int64_t(i)), YamlValue(std::string("yes"))});
    case 3:
      return YamlValue(std::string("two\nlines"));
    case 4:
      return YamlValue(Tagged{"custom", YamlValue(std::string("t"))});
    case 5:
      // Starts like a list item, so it has to be quoted to remain one string.
      return YamlValue(std::string("- looks: like yaml"));
    default:
      return YamlValue(std::string("DOMAIN-SUFFIX,example") + std::to_string(i) + ".com,DIRECT");
  }
}

Sequence awkward_items(std::size_t count) {
  Sequence items;
  for (std::size_t i = 0; i < count; ++i) items.push_back(awkward_item(i));
  return items;
}

TEST(WriterPiecesTest, GeneratedSubscriptionIsWrittenAsInOnePass) {
  auto value = parse(testing::scaled_subscription(3000));
  QN_ASSERT_OK(value);
  const Mapping& map = value->as_mapping();
  auto pieces = emit(map);
  QN_ASSERT_OK(pieces);
  EXPECT_EQ(*pieces, single_pass(map));
}

TEST(WriterPiecesTest, CutsFallAnywhereInAwkwardSequences) {
  // 8193 is 2*4096+1 and 20481 is 5*4096+1: cutting by 4096 would leave a single item over.
  for (std::size_t count : {8192u, 8193u, 10000u, 20481u}) {
    Mapping map;
    // The entries vary what surrounds a long sequence: a text with trailing blank lines before it,
    // then keys that need quotes, are 80 characters long or are integers, and a tag between key
    // and items.
    map.insert(YamlValue(std::string("first")), YamlValue(std::string("kept at the end\n\n")));
    map.insert(YamlValue(std::string("rules")), YamlValue(awkward_items(count)));
    map.insert(YamlValue(std::string("needs: quotes")), YamlValue(awkward_items(count / 2)));
    map.insert(YamlValue(std::string(80, 'k')), YamlValue(awkward_items(3000)));
    map.insert(YamlValue(std::string("tagged")), YamlValue(Tagged{"list", YamlValue(awkward_items(5000))}));
    map.insert(YamlValue(std::int64_t(7)), YamlValue(awkward_items(4097)));
    map.insert(YamlValue(std::string("last")), YamlValue(awkward_items(4100)));
    auto pieces = emit(map);
    QN_ASSERT_OK(pieces);
    EXPECT_EQ(*pieces, single_pass(map)) << count << " items";
  }
}

TEST(WriterPiecesTest, TextThatIsNotUtf8FailsTheWholeWrite) {
  Sequence items = awkward_items(9000);
  // The byte 0xFF never occurs in UTF-8. It sits far into the list, so many valid items come
  // before it.
  items[8500] = YamlValue(std::string("bad \xff byte"));
  Mapping map;
  map.insert(YamlValue(std::string("rules")), YamlValue(std::move(items)));
  auto pieces = emit(map);
  ASSERT_FALSE(pieces.ok());
  // The error must read the same as in a single pass, with no trace of the piece it came from.
  EXPECT_EQ(pieces.error().message(), emit(YamlValue(map)).error().message());
}

}  // namespace
}  // namespace yaml
