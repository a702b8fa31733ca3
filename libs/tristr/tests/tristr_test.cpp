/*
 * Pins down how TriStr chooses between its inline, owned and shared forms, and that the choice
 * does not show in comparison, hashing or output. Form and holder count are read through form()
 * and shared_count(), and the tag byte straight from the object. The holder counts also show when
 * a copy shares a block, when a write has to split from it and when a holder lets go.
 */
#include "tristr/tristr.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_set>

namespace {

using Form = TriStr::Form;

// Reads the last of the 24 bytes: the high bit marks the inline form and the low seven bits then
// hold the length, so "abc" gives 0x80 + 3 = 0x83.
unsigned char tag_byte(const TriStr& s) { return reinterpret_cast<const unsigned char*>(&s)[23]; }

TEST(TriStrTest, EmptyValueIsInline) {
  TriStr empty;
  EXPECT_EQ(empty.form(), Form::kInline);
  EXPECT_EQ(tag_byte(empty), 0x80);
  EXPECT_EQ(empty, std::string_view());
}

TEST(TriStrTest, FormFollowsSourceAndLength) {
  struct Case {
    std::size_t length;
    Form borrowed;
    Form from_reader;
  };
  // The lengths sit on both sides of each limit: 23 is the last inline length, and 1008 the last
  // for which from_reader makes an owned buffer.
  for (const Case& c : {Case{0, Form::kInline, Form::kInline}, Case{23, Form::kInline, Form::kInline},
                        Case{24, Form::kShared, Form::kOwned}, Case{1008, Form::kShared, Form::kOwned},
                        Case{1009, Form::kShared, Form::kShared}}) {
    std::string text(c.length, 'x');
    EXPECT_EQ(TriStr(text).form(), c.borrowed) << c.length;
    EXPECT_EQ(TriStr::from_reader(text).form(), c.from_reader) << c.length;
    EXPECT_EQ(TriStr(text), text);
  }
  EXPECT_EQ(tag_byte(TriStr("abc")), 0x83);
}

TEST(TriStrTest, OwnedStringBufferDecidesForm) {
  std::string exact(30, 'a');
  exact.shrink_to_fit();
  // shrink_to_fit is only a request, so the owned form is checked only where the library really
  // left no spare capacity.
  if (exact.capacity() == exact.size()) {
    EXPECT_EQ(TriStr(std::move(exact)).form(), Form::kOwned);
  }
  std::string spare(30, 'b');
  spare.reserve(100);
  EXPECT_EQ(TriStr(std::move(spare)).form(), Form::kShared);
  EXPECT_EQ(TriStr(std::string("short")).form(), Form::kInline);
}

TEST(TriStrTest, CopyOfOwnedIsSharedAndCountsHolders) {
  TriStr owned = TriStr::from_reader(std::string(30, 'o'));
  ASSERT_EQ(owned.form(), Form::kOwned);
  {
    TriStr copy = owned;
    EXPECT_EQ(owned.form(), Form::kOwned);
    EXPECT_EQ(copy.form(), Form::kShared);
    // The copy got a new block and the owned source is not a holder of it, so the count is 1 and
    // not 2.
    EXPECT_EQ(copy.shared_count(), 1u);
    {
      TriStr second = copy;
      EXPECT_EQ(copy.shared_count(), 2u);
      EXPECT_EQ(second.data(), copy.data());
    }
    EXPECT_EQ(copy.shared_count(), 1u);
    EXPECT_EQ(copy, owned);
  }
}

TEST(TriStrTest, LowercasingSharedValueLeavesOtherHolders) {
  // The text must end up in the shared form for the counts below to hold; an owned value would
  // report 0 holders.
  TriStr a(std::string(40, 'Q') + "Ünï");
  TriStr b = a;
  ASSERT_EQ(a.shared_count(), 2u);
  b.make_ascii_lowercase();
  EXPECT_EQ(a, std::string(40, 'Q') + "Ünï");
  EXPECT_EQ(b, std::string(40, 'q') + "Ünï");
  // Lowercasing moved b to a block of its own, which leaves each of the two blocks with one
  // holder.
  EXPECT_EQ(a.shared_count(), 1u);
  EXPECT_EQ(b.shared_count(), 1u);
  TriStr inline_text("MiXeD-123");
  inline_text.make_ascii_lowercase();
  EXPECT_EQ(inline_text, "mixed-123");
}

TEST(TriStrTest, EqualityAndOrderIgnoreForm) {
  TriStr inline_abc("abc");
  // A block keeps even three bytes in the shared form, which gives the same text in two forms to
  // compare.
  TriStr block_abc(TriStr::Block::make("abc"));
  EXPECT_EQ(block_abc.form(), Form::kShared);
  EXPECT_EQ(inline_abc, block_abc);
  EXPECT_EQ(block_abc, "abc");
  EXPECT_FALSE(inline_abc < block_abc);
  EXPECT_FALSE(block_abc < inline_abc);
  std::string thirty(30, 'z');
  EXPECT_EQ(TriStr::from_reader(thirty), TriStr(thirty));
  EXPECT_EQ(TriStrHash{}(TriStr::from_reader(thirty)), TriStrHash{}(std::string_view(thirty)));
}

TEST(TriStrTest, OrdersByUnsignedBytesShorterFirst) {
  EXPECT_LT(TriStr("DIRECT"), TriStr("GLOBAL"));
  EXPECT_LT(TriStr("GLOBAL"), TriStr("REJECT"));
  EXPECT_LT(TriStr("Zebra"), TriStr("zebra"));
  EXPECT_LT(TriStr("a"), TriStr("ab"));
  EXPECT_LT(TriStr("ab"), TriStr("b"));
  // 0xC3 sorts after 'z' (0x7A) only when bytes compare as unsigned; as a signed char it would be
  // negative and come first.
  EXPECT_LT(TriStr("z"), TriStr("\xC3\xA9"));
  std::map<TriStr, int, std::less<>> names{{"b", 2}, {"a", 1}};
  EXPECT_EQ(names.find(std::string_view("a"))->second, 1);
}

TEST(TriStrTest, SetsSearchWithPlainText) {
  // Lookup by string_view needs both the transparent hash and std::equal_to<>; with either
  // missing, contains would not accept a plain view.
  std::unordered_set<TriStr, TriStrHash, std::equal_to<>> names{TriStr("proxy-a"), TriStr(std::string(50, 'p'))};
  EXPECT_TRUE(names.contains(std::string_view("proxy-a")));
  EXPECT_TRUE(names.contains(std::string_view(std::string(50, 'p'))));
}

TEST(TriStrTest, OutputIsTextAlone) {
  EXPECT_EQ(fmt::format("[{}]", TriStr(std::string(30, 'x'))), "[" + std::string(30, 'x') + "]");
  EXPECT_EQ(std::move(TriStr::from_reader(std::string(30, 'y'))).into_string(), std::string(30, 'y'));
  std::optional<TriStr> none;
  EXPECT_FALSE(TriStr::clone_option(none).has_value());
  EXPECT_EQ(*TriStr::clone_option(std::optional<TriStr>("x")), "x");
}

TEST(TriStrTest, MovedFromValueIsEmpty) {
  TriStr a(std::string_view(std::string(30, 'm')));
  TriStr b = std::move(a);
  EXPECT_TRUE(a.empty());  // NOLINT: checking the moved-from state on purpose
  EXPECT_EQ(b.size(), 30u);
  // Assigning to the moved-from value makes it a second holder of b's block; the next assignment
  // gives that hold up again.
  a = b;
  EXPECT_EQ(b.shared_count(), 2u);
  a = TriStr("x");
  EXPECT_EQ(b.shared_count(), 1u);
}

}  // namespace
