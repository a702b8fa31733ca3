#include <gtest/gtest.h>

#include "utils/network/body_text.hpp"

namespace network {
namespace {

TEST(BodyTextTest, CharsetAndByteOrderMarkChooseTheDecoder) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> content_type;
    std::string text;
  };
  const Case cases[] = {
      {"no type is UTF-8", "h\xC3\xA9", std::nullopt, "h\xC3\xA9"},
      {"gbk", "\xC4\xE3\xBA\xC3", "text/plain; charset=gbk", "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"quoted label", "\xC4\xE3", "text/plain; charset=\"GB2312\"", "\xE4\xBD\xA0"},
      {"unknown label is UTF-8", "h\xC3\xA9", "text/plain; charset=klingon", "h\xC3\xA9"},
      {"latin1 is windows-1252", "\x80", "text/plain; charset=latin1", "\xE2\x82\xAC"},
      {"UTF-8 mark beats the charset", "\xEF\xBB\xBFh\xC3\xA9", "text/plain; charset=gbk", "h\xC3\xA9"},
      {"UTF-16LE mark", std::string("\xFF\xFEh\0i\0", 6), std::nullopt, "hi"},
      {"UTF-16BE mark", std::string("\xFE\xFF\0h\0i", 6), "text/plain; charset=utf-8", "hi"},
      {"malformed bytes",
       "a\xFF"
       "b",
       std::nullopt,
       "a\xEF\xBF\xBD"
       "b"},
      {"cut sequence at the end", "a\xE4\xBD", "text/plain; charset=utf-8", "a\xEF\xBF\xBD"},
      {"no media type, charset ignored", "\xC4\xE3", "charset=gbk", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"replacement encoding", "anything", "text/plain; charset=iso-2022-kr", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_body(c.bytes, c.content_type), c.text) << c.name;
  }
}

TEST(BodyTextTest, LabelsAreTrimmedAndCaseFolded) {
  EXPECT_EQ(encoding_for_label("  UTF8 "), "UTF-8");
  EXPECT_EQ(encoding_for_label("Shift_JIS"), "Shift_JIS");
  EXPECT_EQ(encoding_for_label("x-user-defined"), "x-user-defined");
  EXPECT_EQ(encoding_for_label("utf-32"), std::nullopt);
  EXPECT_EQ(charset_of("text/yaml;charset=GBK"), "GBK");
  EXPECT_EQ(charset_of("text yaml; charset=gbk"), std::nullopt);
  EXPECT_EQ(charset_of("text/yaml"), std::nullopt);
}

}  // namespace
}  // namespace network
