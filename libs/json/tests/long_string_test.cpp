#include <gtest/gtest.h>

#include <string>

#include "json/decode.hpp"

namespace json {
namespace {

// Long texts are scanned many bytes at a time; whatever stands at any offset
// must still be seen.
TEST(LongStringTest, EveryOffsetOfASpecialByteIsSeen) {
  for (std::size_t at = 0; at < 40; ++at) {
    std::string plain(40, 'a');
    auto read = [](const std::string& body) { return from_text<std::string>("\"" + body + "\""); };
    EXPECT_EQ(read(plain).value(), plain);

    std::string escaped = plain;
    escaped.replace(at, 1, "\\n");
    std::string expected = plain;
    expected[at] = '\n';
    EXPECT_EQ(read(escaped).value(), expected) << at;

    std::string control = plain;
    control[at] = '\x01';
    EXPECT_FALSE(read(control).ok()) << at;

    std::string utf8 = plain;
    utf8.replace(at, 1, "\xC3\xA9");
    EXPECT_EQ(read(utf8).value(), utf8) << at;

    std::string broken = plain;
    broken[at] = '\xFF';
    EXPECT_FALSE(read(broken).ok()) << at;

    std::string early = plain.substr(0, at);
    auto cut = from_text<std::string>("\"" + early + "\"" + std::string(20, ' '));
    EXPECT_EQ(cut.value(), early) << at;
  }
}

}  // namespace
}  // namespace json
