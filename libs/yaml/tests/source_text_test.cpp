// Strings read from a SourceText point into it where it holds their bytes
// as written, and are copied wherever the reader changed them; either way
// the value is the one parse(text) reads, and it outlives the caller's
// handle on the source.
#include "yaml/source_text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "error/testing/result_assertions.hpp"
#include "yaml/reader.hpp"
#include "yaml/testing/subscription_generator.hpp"

namespace yaml {
namespace {

// Uses std::less_equal because comparing pointers into different buffers with `<=` has no
// specified result, and a copied string lies in another buffer. Both ends are checked, so a string
// that starts inside the source but runs past its end does not count.
bool points_into(std::string_view s, const SourceText& source) {
  std::less_equal<const char*> at_or_before;
  return at_or_before(source.data(), s.data()) && at_or_before(s.data() + s.size(), source.data() + source.size());
}

// Gathers string values depth first, a mapping key before its value. Nulls, bools and numbers are
// dropped, and for a tagged value only the inner value is searched, not the tag name.
void strings_of(const YamlValue& v, std::vector<YamlValue>& out) {
  switch (v.kind()) {
    case Kind::kString:
      // Stores a copy of the value. The pointer checks run on these copies, so copying a string
      // value that points into the source must leave it pointing there.
      out.push_back(v);
      return;
    case Kind::kSequence:
      for (const YamlValue& item : v.as_sequence()) strings_of(item, out);
      return;
    case Kind::kMapping:
      for (const Mapping::Entry& entry : v.as_mapping()) {
        strings_of(entry.key(), out);
        strings_of(entry.value, out);
      }
      return;
    case Kind::kTagged:
      strings_of(v.as_tagged().value, out);
      return;
    default:
      return;
  }
}

// Where the bytes of the expected string must lie: inside the source buffer, or in storage of
// their own.
enum class Form { kSlice, kCopy };

struct Case {
  const char* name;
  std::string text;
  std::string expected;  // a string of the document
  Form form;
};

// The handle given to parse goes before the strings are looked at.
TEST(SourceTextTest, StringsSliceTheSourceOnlyWhereItHoldsThemAsRead) {
  // 70000 bytes is more than 64 KiB (65536). The last row expects such a text to be copied,
  // although the source holds it unchanged.
  const std::string long_text(70000, 'x');
  // A string is copied when its value differs from the bytes in the source: a doubled quote, an
  // escape, folded lines. Literal blocks are expected as copies too, even a single line. The rows
  // with 德国 or with escapes ahead of the expected text catch wrong offsets: 德国 is 2 characters but
  // 6 bytes, so a position counted in characters would fall 4 bytes short.
  const Case cases[] = {
      {"plain", "key: a plain text longer than inline\n", "a plain text longer than inline", Form::kSlice},
      {"plain before a comment", "key: text before a comment   # note\n", "text before a comment", Form::kSlice},
      {"single quoted", "key: 'single quoted text'\n", "single quoted text", Form::kSlice},
      {"single quoted with a quote", "key: 'it''s quoted text here'\n", "it's quoted text here", Form::kCopy},
      {"double quoted", "key: \"double quoted: text\"\n", "double quoted: text", Form::kSlice},
      {"double quoted with escapes", "key: \"tab\\there and \\\"quotes\\\"\"\n", "tab\there and \"quotes\"",
       Form::kCopy},
      {"unicode escape", "key: \"\\u5fb7\\u56fd escaped text\"\n", "德国 escaped text", Form::kCopy},
      {"literal block", "key: |\n  literal block text\n", "literal block text\n", Form::kCopy},
      {"folded block", "key: >\n  folded block\n  text here\n", "folded block text here\n", Form::kCopy},
      {"multi-line plain", "key: multi line\n  plain scalar text\n", "multi line plain scalar text", Form::kCopy},
      {"multi-line quoted", "key: 'two quoted\n  lines of text'\n", "two quoted lines of text", Form::kCopy},
      {"multi-byte before and inside", "德国: 分组\n名字: 'é'\nkey: 德国 分组 15 some text\n", "德国 分组 15 some text",
       Form::kSlice},
      {"multi-byte key", "德国 分组 15 long key: v\n", "德国 分组 15 long key", Form::kSlice},
      {"quoted key", "'a quoted key text': 1\n", "a quoted key text", Form::kSlice},
      {"after escapes that shortened a scalar", "a: \"\\u5fb7\\u56fd\\t\\t\"\nb: 德国 text after escapes\n",
       "德国 text after escapes", Form::kSlice},
      {"after a folded block", "a: >\n  folded\n  德国 lines\nb: 'text after a block'\n", "text after a block",
       Form::kSlice},
      {"core tag", "key: !!str 12345678901234567\n", "12345678901234567", Form::kSlice},
      {"own tag", "key: !custom tagged custom text\n", "tagged custom text", Form::kSlice},
      {"anchored and aliased", "a: &x anchored text value\nb: [*x, *x]\n", "anchored text value", Form::kSlice},
      {"anchored quoted", "c: &y 'a quoted anchored text'\nd: *y\n", "a quoted anchored text", Form::kSlice},
      {"byte order mark", "\xEF\xBB\xBFkey: text after a byte order mark\n", "text after a byte order mark",
       Form::kSlice},
      {"byte order mark after a document marker", "---\n\xEF\xBB\xBFkey: 德国 text after a second mark\n",
       "德国 text after a second mark", Form::kSlice},
      {"CRLF lines", "a: first text of the line\r\nb: 德国 second text of the line\r\n", "德国 second text of the line",
       Form::kSlice},
      {"flow collections", "{a: flow mapping text value, b: [\"flow sequence item text\", x]}",
       "flow sequence item text", Form::kSlice},
      {"64 KiB and longer", "key: " + long_text + "\n", long_text, Form::kCopy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto handle = std::make_unique<SourceText>(SourceText::copy_of(c.text));
    // Shares its bytes with the handle, so its data() is the address the slices are measured
    // against. It also keeps the buffer alive through the checks; the next test covers strings
    // that are the last holders.
    const SourceText source_copy = *handle;  // to tell where the strings point
    Result<YamlValue> read = parse(*handle);
    QN_ASSERT_OK(read);
    handle.reset();
    // The same text read without a SourceText, as the reference value.
    Result<YamlValue> copied = parse(c.text);
    QN_ASSERT_OK(copied);
    EXPECT_TRUE(identical(*read, *copied));

    std::vector<YamlValue> strings;
    strings_of(*read, strings);
    std::size_t found = 0;
    for (const YamlValue& s : strings) {
      // The text can occur more than once: the anchored row finds it three times, once at the
      // anchor and twice through aliases, and each occurrence has to have the expected form.
      if (s.as_str() != c.expected) continue;
      ++found;
      EXPECT_EQ(points_into(s.as_str(), source_copy), c.form == Form::kSlice);
    }
    // Without this check a row whose expected text is never found would pass with nothing tested.
    EXPECT_GT(found, 0u);
  }
}

// When the inner block ends, both the source handle and the parsed tree are gone, and the kept
// values alone must hold on to the bytes.
TEST(SourceTextTest, StringsOutliveTheSourceAndTheTree) {
  std::vector<YamlValue> kept;
  {
    SourceText source = SourceText::with_size(200);
    std::string doc = "name: 'first text in the source'\nlist: [second text in the source, third one here]\n";
    std::memcpy(source.data(), doc.data(), doc.size());
    // The buffer is allocated larger than the document, filled, and then cut to the length used,
    // so that the unused tail is not parsed as YAML.
    source.shrink(doc.size());
    ASSERT_EQ(source.view(), doc);
    Result<YamlValue> read = parse(source);
    QN_ASSERT_OK(read);
    kept = {*read->get("name"), read->get("list")->as_sequence()[1]};
  }
  EXPECT_EQ(kept[0].as_str(), "first text in the source");
  // Once `kept` is cleared, this copy is the last holder of its text.
  YamlValue copy = kept[1];
  kept.clear();
  EXPECT_EQ(copy.as_str(), "third one here");
}

TEST(SourceTextTest, CopiesShareTheBytes) {
  SourceText a = SourceText::copy_of("shared bytes");
  SourceText b = a;
  EXPECT_EQ(a.data(), b.data());
  SourceText c;
  c = std::move(a);
  EXPECT_EQ(c.view(), "shared bytes");
  // A source that has been moved from reports size 0.
  EXPECT_EQ(a.size(), 0u);
  // Both sides already share the same bytes here, so dropping the old hold of `b` must not free
  // them.
  b = c;
  EXPECT_EQ(b.data(), c.data());
}

// A subscription large enough to be read in pieces on several threads:
// strings of later pieces point into the source at their own place.
TEST(SourceTextTest, PiecesOnOtherThreadsSliceTheWholeSource) {
  const std::string& text = testing::scaled_subscription(3000);
  YamlValue read;
  // Outlives the source handle and serves only to compare addresses; nothing is read through it.
  const char* source_start = nullptr;
  {
    SourceText source = SourceText::copy_of(text);
    source_start = source.data();
    Result<YamlValue> parsed = parse(source);
    QN_ASSERT_OK(parsed);
    read = std::move(*parsed);
  }
  Result<YamlValue> copied = parse(text);
  QN_ASSERT_OK(copied);
  EXPECT_TRUE(identical(read, *copied));
  const Sequence& rules = read.get("rules")->as_sequence();
  // Guards the premise of the test: a generator that produced a much shorter list would no longer
  // exercise reading in pieces.
  ASSERT_GT(rules.size(), 40000u);
  std::string_view last = rules.back().as_str();
  EXPECT_EQ(last, "MATCH,🚀 节点选择");
  // rfind() takes the last occurrence, and the +2 skips the dash and the space in front of the
  // text.
  const std::size_t at = text.rfind("- MATCH,🚀 节点选择") + 2;
  // Compares the exact address. An offset counted from the start of a piece instead of the whole
  // source would give the right text in a comparison by value only if it were copied.
  EXPECT_EQ(last.data(), source_start + at);
}

}  // namespace
}  // namespace yaml
